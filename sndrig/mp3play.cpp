#include "mp3play.h"

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "playback.h"
#include "server.h"

namespace {

constexpr const char* mp3_node = "/dev/kvx_mp3";

// Module settings, reset by every "playmp3" command.
playback_settings mp3_settings = {8192, 8224, 1};

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

const gen1_codec mp3_gen1 = {
    "/dev/kvx_mp3",
    "playmp3: cannot open '%s'\n",
    -1,
    "tunnel mode open",
    "non tunnel mode open",
    "mp3_play: cannot open MP3 device",
    false,
    nullptr,
    " config_rec.pcm_feedback = %d,                         config_rec.buffer_count = %d ,                         "
    "config_rec.buffer_size=%d \n",
    0,
    "mp3_play: Unable to start driver",
    " mp3_play: instance=%d repeat_cont=%d cntW=%d\n",
    "Flush done\n",
    " File reached end or quit cmd issued, exit loop ",
    " fsync failed",
    900000,
    "end of mp3 play",
    " mp3_read Thread, recsize=%d \n",
    "Err while opening file decoder \t\t\toutput file: %s\n",
    false,
    mp3_write_forms,
};

const gen2_codec mp3_gen2 = {"mp3_play_gen2",        " selected non-tunnel part", "mp3_dec_event_gen2",
                             "mp3_write_thread_gen2", "mp3_read_thread_gen2",      "mp3test: unable to start driver", false, nullptr};

// gen2 path: shared-memory buffers submitted asynchronously.
int mp3_play_gen2_path(audio_instance* ai) {
    if (!gen2_sizes_fit(ai->settings)) return -1;
    return gen2_play(ai, mp3_node, mp3_gen2, "MP3", "mp3");
}

int mp3_play(audio_instance* ai) {
    return ai->slot->target == gen1_target ? gen1_play(ai, mp3_gen1) : mp3_play_gen2_path(ai);
}

}  // namespace

int mp3play_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return 0;
    copy_token(slot->file_path, "/data/data.mp3");
    slot->sample_rate = 44100;
    slot->channels = 2;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return 0;
    }
    std::printf(" Created audio instance 0x%8x \n", addr32(ai));
    copy_token(ai->out_path, default_pcm_out_path);
    ai->err_threshold = 1;
    slot->target = gen1_target;
    slot->context_type = 2;
    mp3_settings = {8192, 8224, 1};
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-rat", 4) == 0) {
            slot->sample_rate = std::atoi(value_after(tok, 6));
            ai->sample_rate = static_cast<uint32_t>(slot->sample_rate);
        } else if (std::strncmp(tok, "-id=", 4) == 0) {
            slot->id = std::atoi(tok + 4);
        } else if (std::strncmp(tok, "-mode=", 6) == 0) {
            ai->mode = std::atoi(tok + 6);
        } else if (std::strncmp(tok, "-cmode=", 7) == 0) {
            slot->channels = static_cast<uint16_t>(std::atoi(tok + 7));
            ai->channels = slot->channels;
        } else if (std::strncmp(tok, "-out=", 5) == 0) {
            copy_token(ai->out_path, tok + 5);
        } else if (std::strncmp(tok, "-err_thr=", 9) == 0) {
            ai->err_threshold = std::atoi(tok + 9);
        } else if (std::strncmp(tok, "-repeat=", 8) == 0) {
            ai->repeat = repeat_of(tok + 8);
        } else if (std::strncmp(tok, "-outsize=", 9) == 0) {
            mp3_settings.output_size = size_value(tok + 9) + 32;
        } else if (std::strncmp(tok, "-insize=", 8) == 0) {
            mp3_settings.input_chunk = size_value(tok + 8);
        } else if (std::strncmp(tok, "-tgt=", 5) == 0) {
            slot->target = static_cast<uint16_t>(std::atoi(tok + 5));
        } else if (std::strncmp(tok, "-wr=", 4) == 0) {
            mp3_settings.write_to_file = std::atoi(tok + 4);
        } else {
            copy_token(slot->file_path, tok);
        }
    }
    ai->settings = mp3_settings;
    slot->instance = ai;
    std::printf("%s : sample_rate=%d id=%d\n", "mp3play_read_params", slot->sample_rate, slot->id);
    std::printf("reading parameters tgt %d\n", slot->target);
    if (start_play_thread(slot, mp3_play, " Free audio instance 0x%8x \n") != 0) release_context(slot, audio_instance_free);
    return 0;
}

int mp3_play_control_handler(void* instance) {
    return playback_control(instance, "mp3_play_control_handler", nullptr);
}

void playmp3_help() {
    std::printf(
        "Play mp3 file: type \n"
        " echo \"playmp3 path_of_file -rate=sample_rate -id=xxx -mode=x -cmode=x -err_thr=x -repeat=x-ousize=x "
        "-insize=x -tgt=x -wr=filewrite on/off\" > %s \n"
        " Sample rate of MP3 file <= 48000 \n"
        "Channel mode 1 or 2 \n"
        " mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Error threshold value 0 to 0x7fff \n"
        " OutSize size of pcm buffer \n"
        " Inzise size for sending bitstrem \n"
        " tgt: 08 - for gen2 target, default gen1 target \n"
        " Supported control command : pause, resume, flush, volume, quit\n"
        " \n",
        command_pipe_path);
}
