#include "amrwb.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "amr_play.h"
#include "command.h"
#include "kvx_driver.h"
#include "server.h"

namespace {

// Module settings of "playamrwb", reset by every command.
playback_settings amrwb_settings = {320, 8224, 1};

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

const gen1_codec amrwb_gen1 = {
    "/dev/kvx_amrwb",
    nullptr,
    -1,
    nullptr,
    nullptr,
    "amrwb_play: cannot open AMRWB device",
    true,
    nullptr,
    pcm_config_line,
    0,
    "amrwb_play: Unable to start driver",
    " amrwb_play: instance=%d repeat_cont=%d cntW=%d\n",
    "",
    "File reached end or quit \t\t\t\t\t\t\tcmd issued, exit loop ",
    "fsync \t\t\t\t\t\t\t\t\tfailed",
    3000000,
    "end of amrwb play, stop audio",
    nullptr,
    nullptr,
    false,
    {14, false, nullptr, false, amr_read_thread, nullptr, false, true, nullptr, true, false, 0, true,
     "amrwb_play: continue with unconsumed \t\t\t\t\t\tdata", "amrwb_play: IO busy err#%d wait \t\t\t\t\t\t5 ms\n",
     "writing buffer\t\t\t\t\t\t\t\tfor EOS failed", "fill return NON NULL, \t\t\t\t\t\t\t\texit loop ",
     amr_fsync_line, 0},
};

const amr_codec amrwb_codec = {true, "/dev/kvx_amrwb", "amrwb_play: cannot open AMRWB device", "Cannot open AMRWB device",
                               " amrwb_read Thread ", &amrwb_gen1};

const gen2_codec amrwb_gen2 = {"initiate_play_gen2",
                               "selected non-tunnel part",
                               "amrwb_dec_event_gen2",
                               "amrwb_write_thread_gen2",
                               "amrwb_read_thread_gen2",
                               "amrwbtest: unable to start driver",
                               false,
                               nullptr};

int amrwb_play(audio_instance* ai) {
    context_slot* slot = ai->slot;
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::fprintf(stderr, "playamrwb: cannot open '%s'\n", slot->file_path);
        return -1;
    }
    int loaded = load_file(file, &ai->image, &ai->file_length);
    audio_close(file);
    if (loaded < 0) return -1;
    playback_rewind(ai);
    return slot->target == gen1_target ? amr_gen1(ai, amrwb_codec) : amr_gen2(ai, amrwb_codec, amrwb_gen2);
}

}  // namespace

int amrwbplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    copy_token(slot->file_path, "/data/data.amr");
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf("Created audio instance 0x%8x\n", addr32(ai));
    copy_token(ai->out_path, default_pcm_out_path);
    slot->sample_rate = 44100;
    slot->channels = 2;
    slot->target = gen1_target;
    slot->context_type = 12;
    amrwb_settings = {320, 8224, 1};
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-mode=", 6) == 0)
            ai->mode = std::atoi(tok + 6);
        else if (std::strncmp(tok, "-cmode=", 7) == 0)
            slot->channels = static_cast<uint16_t>(std::atoi(tok + 7));
        else if (std::strncmp(tok, "-rate=", 6) == 0)
            slot->sample_rate = std::atoi(tok + 6);
        else if (std::strncmp(tok, "-out=", 5) == 0)
            copy_token(ai->out_path, tok + 5);
        else if (std::strncmp(tok, "-repeat=", 8) == 0)
            ai->repeat = repeat_of(tok + 8);
        else if (std::strncmp(tok, "-tgt=", 5) == 0)
            slot->target = static_cast<uint16_t>(std::atoi(tok + 5));
        else if (std::strncmp(tok, "-wr=", 4) == 0)
            amrwb_settings.write_to_file = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-outsize=", 9) == 0)
            amrwb_settings.output_size = size_value(tok + 9) + 32;
        else if (std::strncmp(tok, "-insize=", 8) == 0)
            amrwb_settings.input_chunk = size_value(tok + 8);
        else
            copy_token(slot->file_path, tok);
    }
    ai->settings = amrwb_settings;
    slot->instance = ai;
    std::printf("%s : sample_rate=%d id=%d\n", "amrwbplay_read_params", slot->sample_rate, slot->id);
    if (start_play_thread(slot, amrwb_play, "Free audio instance 0x%8x\n") != 0) {
        release_context(slot, audio_instance_free);
        return -1;
    }
    return 0;
}

int amrwb_play_control_handler(void* instance) {
    return playback_control(instance, "amrwb_play_control_handler", "flush", true);
}

void playamrwb_help() {
    std::printf(
        "Play amrwb file: type \n"
        "echo \"playamrwb path_of_file -id=xxx -mode=x -cmode=x -out=<filename> -repeat=x \" > %s \n"
        "mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "cmode= 0(mono) or 1 (stereo) \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, volume, flush, quit\n"
        " ",
        command_pipe_path);
}
