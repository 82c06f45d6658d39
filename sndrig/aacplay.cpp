#include "aacplay.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "playback.h"
#include "server.h"

namespace {

constexpr uint32_t AUDIO_SET_AAC_CONFIG = kvx_iow(100, 4);
constexpr uint32_t AUDIO_GET_AAC_CONFIG = kvx_ior(101, 4);
constexpr uint16_t gen2_target = 8;

// Module settings, reset by every "playaac" command.
playback_settings aac_settings = {8192, 8224, 1};
uint16_t aac_channels = 2;

// The AAC configuration record: ten 16-bit fields.
struct aac_config {
    uint16_t format;
    uint16_t audio_object;
    uint16_t ep_config;
    uint16_t section_resilience;
    uint16_t scalefactor_resilience;
    uint16_t spectral_resilience;
    uint16_t sbr_on;
    uint16_t sbr_ps_on;
    uint16_t dual_mono;
    uint16_t channel_config;
};
static_assert(sizeof(aac_config) == 20);

// Slot codec parameters: mode (unused), format, object type, SBR, PS.
enum { param_format = 1, param_object = 2, param_sbr = 3, param_ps = 4 };

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

void fill_aac(aac_config& c, const context_slot* slot, uint16_t channels) {
    c.format = slot->codec_params[param_format];
    c.audio_object = slot->codec_params[param_object];
    c.sbr_on = slot->codec_params[param_sbr];
    c.sbr_ps_on = slot->codec_params[param_ps];
    c.channel_config = channels;
}

int gen1_aac_config(audio_instance* ai) {
    aac_config c{};
    if (audio_ioctl(ai->fd, AUDIO_GET_AAC_CONFIG, &c) < 0) {
        std::perror("could not get aac config");
        return -1;
    }
    fill_aac(c, ai->slot, ai->slot->channels);
    if (audio_ioctl(ai->fd, AUDIO_SET_AAC_CONFIG, &c) < 0) {
        std::perror("could not set aac config");
        return -1;
    }
    return 0;
}

int gen2_aac_config(audio_instance* ai) {
    aac_config c{};
    fill_aac(c, ai->slot, aac_channels);
    if (audio_ioctl(ai->fd, AUDIO_SET_AAC_CONFIG, &c) < 0) {
        std::perror("could not set AUDIO_SET_AAC_CONFIG_V2");
        return -1;
    }
    return 0;
}

const gen1_codec aac_gen1 = {
    "/dev/kvx_aac",
    "playaac: cannot open '%s'\n",
    0,
    "tunel mode",
    "non-tunel mode",
    "aac_play: cannot open AAC device",
    true,
    gen1_aac_config,
    " config_rec.pcm_feedback = %d, \t\t\tconfig_rec.buffer_count = %d , \t\t\tconfig_rec.buffer_size=%d \n",
    24,
    "aac_play: Unable to start driver",
    " aac_play: instance=%d repeat_cont=%d cntW=%d\n",
    "Flush done",
    " File reached end or quit issued, exit loop ",
    "fsync \t\t\t\t\t\t\t\tfailed",
    5000000,
    "end of aac play",
    " aac_read Thread, recsize=%d \n",
    "Err while opening file decoder \t\t\toutput file :%s\n",
    true,
    mp3_write_forms,
};

const gen2_codec aac_gen2 = {"aac_start_gen2",
                             " selected non-tunnel part",
                             "aac_dec_event_gen2",
                             "aac_write_thread_gen2",
                             "aac_read_thread_gen2",
                             "aactest: unable to start driver",
                             true,
                             gen2_aac_config};

// Tunnel: the session; non-tunnel: the slot's rate and channels.
int aac_gen2_prepare(audio_instance* ai, uint16_t* session) {
    if (!ai->mode) return gen2_prepare(ai, session);
    context_slot* slot = ai->slot;
    kvx_audio_config cfg{};
    if (audio_ioctl(ai->fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::perror("could not get config");
        return -1;
    }
    cfg.sample_rate = static_cast<uint32_t>(slot->sample_rate);
    cfg.channel_count = slot->channels;
    if (audio_ioctl(ai->fd, AUDIO_SET_CONFIG, &cfg) < 0) {
        std::perror("could not set config");
        return -1;
    }
    std::printf("%s:config sample_rate=%d channels=%d bitspersample=%d \n", "aac_start_gen2", cfg.sample_rate,
                cfg.channel_count, cfg.bits);
    return 0;
}

int aac_play_gen2(audio_instance* ai) {
    if (!gen2_sizes_fit(ai->settings)) return -1;
    const char* node;
    if (aac_channels == 1 || aac_channels == 2) {
        node = "/dev/kvx_aac";
    } else if (aac_channels == 6) {
        node = "/dev/kvx_multi_aac";
    } else {
        std::perror(" Invalid AAC Channels");
        return -1;
    }
    return gen2_play(ai, node, aac_gen2, "AAC", "aac", aac_gen2_prepare);
}

// One option of a fixed list of names; false for a value outside it.
bool pick(const char* value, const char* const* names, const uint16_t* values, int count, uint16_t* out) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(value, names[i]) == 0) {
            *out = values[i];
            return true;
        }
    }
    return false;
}

int aac_play(audio_instance* ai) {
    return ai->slot->target == gen2_target ? aac_play_gen2(ai) : gen1_play(ai, aac_gen1);
}

}  // namespace

int aacplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return 0;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return 0;
    }
    std::printf(" Created audio instance 0x%8x \n", addr32(ai));
    ai->err_threshold = 1;
    copy_token(ai->out_path, default_pcm_out_path);
    slot->sample_rate = 44100;
    slot->channels = 2;
    slot->codec_params[param_object] = 2;
    slot->codec_params[param_format] = 0;
    copy_token(slot->file_path, "/data/data.aac");
    slot->codec_params[param_sbr] = slot->codec_params[param_ps] = 0;
    slot->target = gen1_target;
    aac_settings = {8192, 8224, 1};
    aac_channels = 2;
    bool error = false;
    for (const char* tok; !error && (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-outsize=", 9) == 0) {
            aac_settings.output_size = size_value(tok + 9) + 32;
        } else if (std::strncmp(tok, "-insize=", 8) == 0) {
            aac_settings.input_chunk = size_value(tok + 8);
        } else if (std::strncmp(tok, "-wr=", 4) == 0) {
            aac_settings.write_to_file = std::atoi(tok + 4);
        } else if (std::strncmp(tok, "-rate=", 6) == 0) {
            slot->sample_rate = std::atoi(tok + 6);
            ai->sample_rate = static_cast<uint32_t>(slot->sample_rate);
            std::printf("-->SR %d\n", slot->sample_rate);
        } else if (std::strncmp(tok, "-cmode=", 7) == 0) {
            slot->channels = static_cast<uint16_t>(std::atoi(tok + 7));
            ai->channels = slot->channels;
            std::printf("-->ch %d\n", slot->channels);
        } else if (std::strncmp(tok, "-aac_channels=", 14) == 0) {
            aac_channels = static_cast<uint16_t>(std::atoi(tok + 14));
            std::printf("AAC-->ch %d\n", aac_channels);
        } else if (std::strncmp(tok, "-profile=", 9) == 0) {
            const char* v = tok + 9;
            std::printf("aac profile %s\n", v);
            static const char* const names[] = {"aac", "aac+", "eaac+"};
            static const uint16_t sbr[] = {0, 1, 1}, ps[] = {0, 0, 1};
            uint16_t k = 0;
            static const uint16_t index[] = {0, 1, 2};
            error = !pick(v, names, index, 3, &k);
            if (!error) {
                slot->codec_params[param_sbr] = sbr[k];
                slot->codec_params[param_ps] = ps[k];
            }
        } else if (std::strncmp(tok, "-type=", 6) == 0) {
            std::printf("aac format type %s\n", tok + 6);
            static const char* const names[] = {"adts", "raw", "loas", "praw", "adif"};
            static const uint16_t values[] = {0xffff, 0, 2, 1, 3};
            error = !pick(tok + 6, names, values, 5, &slot->codec_params[param_format]);
        } else if (std::strncmp(tok, "-bitstream=", 11) == 0) {
            std::printf("aac bitstream type %s\n", tok + 11);
            static const char* const names[] = {"lc", "ltp", "erlc", "bsac"};
            static const uint16_t values[] = {2, 4, 17, 22};
            error = !pick(tok + 11, names, values, 4, &slot->codec_params[param_object]);
        } else if (std::strncmp(tok, "-id=", 4) == 0) {
            slot->id = std::atoi(tok + 4);
        } else if (std::strncmp(tok, "-mode=", 6) == 0) {
            ai->mode = std::atoi(tok + 6);
        } else if (std::strncmp(tok, "-out=", 5) == 0) {
            copy_token(ai->out_path, tok + 5);
        } else if (std::strncmp(tok, "-err_thr=", 9) == 0) {
            ai->err_threshold = std::atoi(tok + 9);
        } else if (std::strncmp(tok, "-repeat=", 8) == 0) {
            ai->repeat = repeat_of(tok + 8);
        } else if (std::strncmp(tok, "-tgt=", 5) == 0) {
            slot->target = static_cast<uint16_t>(std::atoi(tok + 5));
            std::printf("-->TGT=%d\n", slot->target);
        } else {
            copy_token(slot->file_path, tok);
        }
    }
    if (!error && slot->target == gen1_target && slot->codec_params[param_format] == 3) {
        std::puts("adif contents not supported for gen1 targets");
        error = true;
    }
    ai->settings = aac_settings;
    if (!error) {
        slot->instance = ai;
        slot->context_type = 3;
        if (start_play_thread(slot, aac_play, " Free audio instance 0x%8x \n") == 0) return 0;
    }
    std::printf(" Free audio instance 0x%8x \n", addr32(ai));
    slot->instance = nullptr;
    audio_instance_free(ai);
    release_context(slot);
    return 0;
}

int aac_play_control_handler(void* instance) {
    return playback_control(instance, "aac_play_control_handler", nullptr);
}

void playaac_help() {
    const char* pipe = command_pipe_path;
    std::printf(
        "Play aac file: type \n"
        " echo \"playaac path_of_file -type=xxxx -repeat=x -rate=xxxx -cmode=x -aac_channels=x -profile=xxx -id=xxx "
        "-mode=x -bitstream=xxx -err_thr=x -tgt = x-out=path_of_outfile\" > %s \n"
        " Sample rate of AAC file <= 48000 \n"
        " tgt: 08 - for gen2 target, default gen1 target \n"
        " Type: adts, raw, loas, praw, adif  \n"
        "  Type needs to be set to praw when bitstream is converted to\n"
        "  psuedo raw format as required by DSP. adif only supported for gen2 and gen3 \n"
        " Channel mode(no. of channels for PCM) 1 or 2 \n"
        " aac_channels(no. of channels for AAC) 1 or 2 or 6(for AAC 5.1) \n"
        " Profile aac, aac+, eaac+ \n"
        " Mode 1 (Non-Tunneled) and 0 (Tunneled) \n"
        " Bitstream lc, ltp, erlc or bsac \n"
        " Error threshold value 0 to 0x7fff \n"
        " Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, flush, volume, quit \n"
        "examples: \n"
        "echo \"playaac path_of_file -id=xxx -mode=<0 or 1>\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=pause\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=resume\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=flush\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=volume -value=yyyy\" > %s \n",
        pipe, pipe, pipe, pipe, pipe, pipe);
}
