#include "amrnb.h"
#include "amr_play.h"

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
#include "recording.h"
#include "server.h"

namespace {

constexpr uint32_t AUDIO_GET_AMRNB_ENC_CONFIG = kvx_iow(100, 4);
constexpr uint32_t AUDIO_SET_AMRNB_ENC_CONFIG = kvx_ior(101, 4);
constexpr uint32_t rec_buffer_size = 8192;
constexpr uint32_t frame_unit = 36;
constexpr uint32_t input_header_size = 14;

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

struct amrnb_enc_config {
    uint16_t weight[4];
    uint16_t dtx_mode_enable;
    uint16_t test_mode_enable;
    uint16_t enc_mode;
};
static_assert(sizeof(amrnb_enc_config) == 14);

int amrnb_rec(context_slot* slot) {
    int out = audio_create_file(slot->file_path, O_RDWR);
    if (out < 0) {
        std::perror("cannot open output file");
        return -1;
    }
    int fd = audio_open("/dev/kvx_amrnb_in", O_RDONLY);
    if (fd < 0) {
        std::perror("cannot open kvx_amrnb_in");
        audio_close(out);
        return -1;
    }
    rec_set_instance(slot, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    uint8_t* buf = nullptr;
    const char* failure = nullptr;
    kvx_audio_config cfg{};
    amrnb_enc_config enc{};
    if (audio_ioctl(fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        failure = "cannot read audio config";
    } else {
        std::fprintf(stderr, "buffer size %d\n", cfg.buffer_size);
        if (cfg.buffer_size > rec_buffer_size) {
            std::fprintf(stderr, "buffer size %d too large\n", cfg.buffer_size);
            failure = "";
        } else if (audio_ioctl(fd, AUDIO_GET_AMRNB_ENC_CONFIG, &enc) < 0) {
            failure = "cannot read audio amrnb config";
        }
    }
    if (!failure) {
        enc.dtx_mode_enable = slot->channels;
        enc.enc_mode = static_cast<uint16_t>(slot->sample_rate);
        if (audio_ioctl(fd, AUDIO_SET_AMRNB_ENC_CONFIG, &enc) < 0) {
            failure = "cannot write audio amrnb config";
        } else {
            for (int i = 0; i < 4; ++i) std::fprintf(stderr, "voicememoencweight%d=0x%4x\n", i + 1, enc.weight[i]);
            std::fprintf(stderr, "dtx_mode_enable=0x%4x\n", enc.dtx_mode_enable);
            std::fprintf(stderr, "test_mode_enable=0x%4x\n", enc.test_mode_enable);
            std::fprintf(stderr, "enc_mode=0x%4x\n", enc.enc_mode);
            buf = static_cast<uint8_t*>(std::malloc(rec_buffer_size));
            if (!buf)
                failure = "cannot allocate buffer";
            else if (audio_ioctl(fd, AUDIO_START, nullptr) != 0)
                failure = "cannot start audio";
        }
    }
    if (!failure) {
        std::fputs("\n*** AMRNB PACKET RECORDING * HIT ENTER TO STOP ***\n", stderr);
        while (!enter_pressed() && !slot_stopping(slot)) {
            int ready = stop_wait_ready(slot, fd, false);
            if (ready == 0) break;
            if (ready < 0 || audio_read(fd, buf, cfg.buffer_size) != static_cast<ssize_t>(cfg.buffer_size)) {
                failure = "cannot read buffer";
                break;
            }
            if (audio_write(out, buf, cfg.buffer_size) != static_cast<ssize_t>(cfg.buffer_size)) {
                failure = "cannot write buffer";
                break;
            }
        }
        if (!failure && audio_ioctl(fd, AUDIO_STOP, nullptr) != 0) failure = "cannot stop audio";
    }
    std::free(buf);
    if (failure && *failure) std::perror(failure);
    rec_set_instance(slot, nullptr);
    audio_close(fd);
    audio_close(out);
    if (failure) {
        audio_unlink(slot->file_path);
        return -1;
    }
    return 0;
}

// Module settings of "playamrnb", reset by every command.
playback_settings amrnb_settings = {320, 8224, 1};

const gen2_codec amrnb_gen2_codec = {"initiate_play_gen2",
                                     "selected non-tunnel part",
                                     "amrnb_dec_event_gen2",
                                     "amrnb_write_thread_gen2",
                                     "amrnb_read_thread_gen2",
                                     "amrnbtest: unable to start driver",
                                     false,
                                     nullptr};

}  // namespace

int amr_gen1(audio_instance* ai, const amr_codec& c) {
    if (!c.wb) std::puts(ai->mode ? "non-tunnel mode" : "tunnel mode");
    ai->fd = audio_open(c.node, ai->mode ? O_RDWR : O_WRONLY);
    if (ai->fd < 0) {
        std::perror(c.open_node_error);
        return -1;
    }
    if (c.wb) {
        ai->frame_counter = 0;
    } else {
        // The decoded WAV is 8 kHz mono.
        ai->slot->sample_rate = 8000;
        ai->slot->channels = 1;
    }
    ai->amr_read_line = c.read_line;
    gen1_node node;
    if (gen1_node_start(ai, node, false, false) < 0) return -1;
    int result = gen1_stream(ai, *c.gen1, node);
    if (gen1_node_end(ai, node) < 0) result = -1;
    return result;
}

int amr_gen2(audio_instance* ai, const amr_codec& c, const gen2_codec& codec) {
    ai->sample_rate = c.wb ? 16000 : 8000;
    ai->channels = 1;
    ai->bits = 16;
    if (!gen2_sizes_fit(ai->settings)) return -1;
    ai->fd = audio_open(c.node, O_NONBLOCK | (ai->mode ? O_RDWR : O_WRONLY));
    if (ai->fd < 0) {
        std::perror(c.gen2_open_error);
        return -1;
    }
    playback_set_event_fd(ai, ai->fd);
    uint16_t session = 0;
    if (gen2_prepare(ai, &session) < 0) {
        playback_set_event_fd(ai, -1);
        audio_close(ai->fd);
        ai->fd = -1;
        return -1;
    }
    return gen2_stream(ai, codec, session);
}

namespace {

const gen1_codec amrnb_gen1 = {
    "/dev/kvx_amrnb",
    nullptr,
    -1,
    "tunnel mode",
    "non-tunnel mode",
    "amrnb_play: cannot open AMRNB device",
    false,
    nullptr,
    pcm_config_line,
    0,
    "amrnb_play: Unable to start driver",
    " amrnb_play: instance=%d repeat_cont=%d cntW=%d\n",
    "",
    " file reached end or quit cmd issued, exit loop ",
    "fsync \t\t\t\t\t\t\t\tfailed",
    3000000,
    "end of amrnb play, stop audio",
    nullptr,
    nullptr,
    false,
    {input_header_size, false, nullptr, false, amr_read_thread, nullptr, false, true, nullptr, true, true, frame_unit,
     true, "amrnb_play: continue with unconsumed data", "amrnb_play: IO busy err#%d wait 5 ms\n",
     " writing buffer\t\t\t\t\t\t\t\tfor EOS failed", nullptr, amr_fsync_line, 10000000},
};

const amr_codec amrnb_codec = {false, "/dev/kvx_amrnb", "amrnb_play: cannot open AMRNB device", "Cannot open AMRNB device",
                               " amrnb_read Thread ", &amrnb_gen1};

int amrnb_play(audio_instance* ai) {
    context_slot* slot = ai->slot;
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::fprintf(stderr, "playamrnb: cannot open '%s'\n", slot->file_path);
        return -1;
    }
    int loaded = load_file(file, &ai->image, &ai->file_length);
    audio_close(file);
    if (loaded < 0) return -1;
    std::printf(" play_file: count=%d,next=%p\n", ai->file_length, static_cast<void*>(ai->image));
    playback_rewind(ai);
    return slot->target == gen1_target ? amr_gen1(ai, amrnb_codec) : amr_gen2(ai, amrnb_codec, amrnb_gen2_codec);
}

}  // namespace

int amrnbrec_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    slot->channels = 0;
    slot->sample_rate = 7;
    copy_token(slot->file_path, "/data/record.raw");
    for (const char* tok; (tok = next_token()) != nullptr;) {
        std::printf("%s \n", tok);
        const option_row rows[] = {{"-id=", parse_int, &slot->id},
                                   {"-dtx=", parse_u16, &slot->channels},
                                   {"-rate=", parse_int, &slot->sample_rate}};
        if (take_option(tok, rows, 3) < 0) copy_token(slot->file_path, tok);
    }
    slot->context_type = 6;
    slot->instance = nullptr;
    if (start_context_thread(slot, amrnb_rec_thread) != 0) release_context(slot);
    return 0;
}

void* amrnb_rec_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = amrnb_rec(slot);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int amrnb_rec_control_handler(void* instance) {
    const char* tok = next_token();
    if (!tok || !instance) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "amrnb_rec_control_handler", tok + 5);
    return 0;
}

void recamrnb_help() {
    std::printf(
        "Record amrnb: type \n"
        "echo \"recamrnb path_of_file -rate=yyyy -dtx=zz -id=xxx\" > %s \n"
        "dtx= 0(off) or 65535(on) -repeat=x \n"
        "rate= 0(MR475),1(MR515),2(MR59),3(MR67),4(MR74),5(MR795),6(MR102),7(MR122) \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: N/A \n"
        " ",
        command_pipe_path);
}

int amrnbplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf("Created audio instance 0x%8x \n", addr32(ai));
    copy_token(ai->out_path, default_pcm_out_path);
    copy_token(slot->file_path, "/data/data.amr");
    slot->context_type = 5;
    slot->target = gen1_target;
    amrnb_settings = {320, 8224, 1};
    const option_row rows[] = {
        {"-id=", parse_int, &slot->id},
        {"-mode=", parse_int, &ai->mode},
        {"-out=", parse_path, ai->out_path},
        {"-tgt=", parse_u16, &slot->target},
        {"-wr=", parse_int, &amrnb_settings.write_to_file},
        {"-outsize=", parse_output_size, &amrnb_settings.output_size},
        {"-insize=", parse_input_size, &amrnb_settings.input_chunk},
        {"-repeat=", parse_repeat, &ai->repeat},
    };
    for (const char* tok; (tok = next_token()) != nullptr;)
        if (take_option(tok, rows, sizeof rows / sizeof rows[0]) < 0) copy_token(slot->file_path, tok);
    ai->settings = amrnb_settings;
    slot->instance = ai;
    if (start_play_thread(slot, amrnb_play, "Free audio instance 0x%8x \n") != 0) {
        release_context(slot, audio_instance_free);
        return -1;
    }
    return 0;
}

int amrnb_play_control_handler(void* instance) {
    return playback_control(instance, "amrnb_play_control_handler", "flush", true);
}

void playamrnb_help() {
    std::printf(
        "Play amrnb file: type \n"
        "echo \"playamrnb path_of_file -id=xxx -mode=x -out=path_of_outfile\" > %s \n"
        "mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "Supported control command: pause, resume, volume, flush, quit \n"
        " ",
        command_pipe_path);
}
