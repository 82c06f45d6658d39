#include "wma.h"

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "le_bytes.h"
#include "playback.h"
#include "server.h"

namespace {

constexpr uint32_t AUDIO_SET_WMA_CONFIG = kvx_iow(101, 4);
constexpr uint32_t AUDIO_SET_WMA_CONFIG_V2 = kvx_iow(103, 24);
constexpr uint32_t AUDIO_SET_WMAPRO_CONFIG = kvx_iow(101, 4);
constexpr uint16_t gen2_target = 8;
constexpr uint32_t wma_format_tag = 353;

// The stream description, in the order of the options.
enum {
    datareqthr, channels, bps, freq, encopt, ftag, cmask, bsample, balign, advopt, advopt2, stream_fields
};

const char* const wma_keys[stream_fields] = {"-datareqthr=", "-channels=", "-bps=",    "-freq=",
                                             "-encopt=",     "-ftag=",     "-cmask=",  "-bsample=",
                                             "-balign=",     "-advopt=",   "-advopt2="};
const char* const wmapro_keys[stream_fields] = {"-datareqthr=",      "-channels=",          "-bps=",
                                                "-freq=",            "-encopt=",            "-formattag=",
                                                "-channelmask=",     "-bitspersample=",     "-asfpacketlength=",
                                                "-advancedencodeopt=", "-advancedencodeopt2="};

// Module settings of the gen2 path, reset by every "playwma" command.
playback_settings wma_settings = {8192, 8224, 1};

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

using le::put16;
using le::put32;

// The WMA Pro record; gen2 sends no threshold and the bit rate in bytes.
void wmapro_record(const audio_instance* ai, bool gen2, uint8_t r[24]) {
    const uint32_t* s = ai->stream;
    std::memset(r, 0, 24);
    put16(r, gen2 ? 0 : s[datareqthr]);
    r[2] = static_cast<uint8_t>(s[bsample]);
    r[3] = static_cast<uint8_t>(s[channels]);
    put16(r + 4, s[ftag]);
    put16(r + 6, s[freq]);
    put16(r + 8, gen2 ? static_cast<uint32_t>(static_cast<int32_t>(s[bps]) / 8) : s[bps]);
    put16(r + 10, s[balign]);
    put16(r + 12, s[cmask]);
    put16(r + 14, s[encopt]);
    put16(r + 16, s[advopt]);
    put32(r + 20, s[advopt2]);
    if (!gen2) {
        std::printf("wmapro_config.armdatareqthr = %d\n", s[datareqthr] & 0xffff);
        std::printf("wmapro_config.validbitspersample = %d\n", r[2]);
        std::printf("wmapro_config.numchannels = %d\n", r[3]);
        std::printf("wmapro_config.formattag = %d\n", s[ftag] & 0xffff);
        std::printf("wmapro_config.samplingrate = %d\n", s[freq] & 0xffff);
        std::printf("wmapro_config.avgbytespersec = %d\n", s[bps] & 0xffff);
        std::printf("wmapro_config.asfpacketlength = %d\n", s[balign] & 0xffff);
        std::printf("wmapro_config.channelmask = %d\n", s[cmask] & 0xffff);
        std::printf("wmapro_config.encodeopts = %d\n", s[encopt] & 0xffff);
        std::printf("wmapro_config.advancedencodeopt = %d\n", s[advopt] & 0xffff);
        std::printf("wmapro_config.advancedencodeopt2 = %d\n", s[advopt2]);
    }
}

int send_wma_config(audio_instance* ai, bool pro) {
    const uint32_t* s = ai->stream;
    if (pro) {
        uint8_t r[24];
        wmapro_record(ai, false, r);
        if (audio_ioctl(ai->fd, AUDIO_SET_WMAPRO_CONFIG, r) < 0) {
            std::perror("could not set WMAPRO config");
            return -1;
        }
        return 0;
    }
    uint8_t r[10];
    put16(r, s[datareqthr]);
    put16(r + 2, s[channels]);
    put16(r + 4, s[bps]);
    put16(r + 6, s[freq]);
    put16(r + 8, s[encopt]);
    std::printf("wma_config.armdatareqthr = %d\n", s[datareqthr] & 0xffff);
    std::printf("wma_config.channelsdecoded = %d\n", s[channels] & 0xffff);
    std::printf("wma_config.wmabytespersec = %d\n", s[bps] & 0xffff);
    std::printf("wma_config.wmasamplingfreq = %d\n", s[freq] & 0xffff);
    std::printf("wma_config.wmaencoderopts = %d\n", s[encopt] & 0xffff);
    if (audio_ioctl(ai->fd, AUDIO_SET_WMA_CONFIG, r) < 0) {
        std::perror("could not set WMA config");
        return -1;
    }
    return 0;
}

// The gen1 player: the file read chunk by chunk, two buffers queued before
// the start.
int wma_gen1(audio_instance* ai, bool pro) {
    context_slot* slot = ai->slot;
    const uint32_t* s = ai->stream;
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::printf(pro ? "unable to open wmapro  file =%s\n" : "unable to open wma  file =%s\n", slot->file_path);
        return -1;
    }
    const char* node = pro ? "/dev/kvx_wmapro" : "/dev/kvx_wma";
    std::puts(ai->mode ? "non-tunnel mode" : "tunnel mode");
    ai->fd = audio_open(node, ai->mode ? O_RDWR : O_WRONLY);
    if (ai->fd < 0) {
        std::printf("Unable to open audio device = %s\n", node);
        audio_close(file);
        return -1;
    }
    int result = -1;
    const char* failure = nullptr;
    gen1_node g1;
    if (gen1_node_start(ai, g1, false, false) < 0) {
        audio_close(file);
        return -1;
    }
    kvx_audio_config cfg{};
    uint8_t* buf = nullptr;
    uint32_t header = ai->mode ? (pro ? 14 : meta_in_size) : 0;
    if (!failure && audio_ioctl(ai->fd, AUDIO_GET_CONFIG, &cfg) < 0) failure = "could not get config";
    if (!failure) {
        if (ai->mode) cfg.meta_field = 1;
        cfg.channel_count = s[channels];
        cfg.sample_rate = s[freq];
        if (audio_ioctl(ai->fd, AUDIO_SET_CONFIG, &cfg) < 0)
            failure = "could not set config";
        else if (send_wma_config(ai, pro) < 0)
            failure = "";
        else if (cfg.buffer_size <= header)
            failure = "could not allocate memory for store transcoded data";
        else if (!(buf = static_cast<uint8_t*>(std::calloc(1, cfg.buffer_size))))
            failure = "could not allocate memory for store transcoded data";
        else
            std::printf("transcodebuf = %d\n", addr32(buf));
    }
    uint32_t chunk_size = cfg.buffer_size - header;
    if (!failure && ai->mode) {
        std::puts(" selected non-tunnel part");
        ai->wav = {s[freq], s[channels], 0};
        failure = gen1_pcm_config(ai, g1, "config_rec.pcm_feedback=%d config_rec.buffer_count=%d config_rec.buffer_size=%d\n",
                                  0, wma_read_thread);
    }
    if (failure) {
        if (*failure) std::perror(failure);
    } else {
        uint32_t count = 0;
        bool started = false;
        for (;;) {
            if (playback_quit(ai)) break;
            if (ai->mode) {
                if (pro)
                    meta_in_short(buf, count, 0);
                else
                    meta_in_gen1(buf, count, 0);
            }
            ssize_t got = audio_read(file, buf + header, chunk_size);
            if (got <= 0) {
                if (ai->repeat == 0) break;
                std::puts("\nRepeat playback");
                audio_lseek(file, 0, SEEK_SET);
                if (ai->repeat > 0) --ai->repeat;
                stop_sleep(ai->slot, 1000000);
                continue;
            }
            std::printf("writing %d no of packets\n", count);
            gen1_suspend_step(ai);
            ssize_t w = audio_write(ai->fd, buf, header + static_cast<size_t>(got));
            std::printf("ret = %d\n", static_cast<int>(w));
            if (w < 0 && ai->flush) {
                std::puts("Flush in progress ");
                stop_sleep(ai->slot, 5000);
                audio_lseek(file, 0, SEEK_SET);
                ai->flush = 0;
                continue;
            }
            ++count;
            if (count == 2 && !started) {
                audio_ioctl(ai->fd, AUDIO_START, nullptr);
                started = true;
            }
        }
        std::puts(" File reached end or quit cmd issued, exit loop ");
        if (ai->mode) {
            uint8_t eos[meta_in_size];
            uint32_t len = pro ? 14 : meta_in_size;
            if (pro)
                meta_in_short(eos, count, 1);
            else
                meta_in_gen1(eos, count, 1);
            if (audio_write(ai->fd, eos, len) != static_cast<ssize_t>(len))
                std::puts(" writing buffer\t\t\t\tfor EOS failed");
            else
                g1.eos_written = true;
        } else {
            std::puts("FSYNC: Reached end of file, calling fsync");
            stop_fsync(ai->slot, ai->fd, " fsync failed");
        }
        stop_sleep(ai->slot, 2000000);
        audio_ioctl(ai->fd, AUDIO_STOP, nullptr);
        std::printf("count = %d\n", count);
        result = 0;
    }
    gen1_node_end(ai, g1);
    std::free(buf);
    audio_close(file);
    return result;
}

int wma_v2_config(audio_instance* ai) {
    const uint32_t* s = ai->stream;
    uint8_t r[24] = {};
    put16(r, s[ftag]);
    put16(r + 2, s[channels]);
    put32(r + 4, s[freq]);
    put32(r + 8, static_cast<uint32_t>(static_cast<int32_t>(s[bps]) / 8));
    put16(r + 12, s[balign]);
    put16(r + 14, s[bsample]);
    put32(r + 16, s[cmask]);
    put16(r + 20, s[encopt]);
    if (audio_ioctl(ai->fd, AUDIO_SET_WMA_CONFIG_V2, r) < 0) {
        std::perror("could not set AUDIO_SET_WMA_CONFIG_V2");
        return -1;
    }
    return 0;
}

int wmapro_gen2_config(audio_instance* ai) {
    uint8_t r[24];
    wmapro_record(ai, true, r);
    if (audio_ioctl(ai->fd, AUDIO_SET_WMAPRO_CONFIG, r) < 0) {
        std::perror("could not set AUDIO_SET_WMAPRO_CONFIG");
        return -1;
    }
    return 0;
}

const gen2_codec wma_gen2_codec = {"wma_start_gen2",         " selected non-tunnel part", "wma_dec_event_gen2",
                                   "wma_write_thread_gen2", "wma_read_thread_gen2",      "wmatest: unable to start driver",
                                   false,                   wma_v2_config};
const gen2_codec wmapro_gen2_codec = {"wma_start_gen2",       " selected non-tunnel part",
                                      "wma_dec_event_gen2",   "wma_write_thread_gen2",
                                      "wma_read_thread_gen2", "wmatest: unable to start driver",
                                      false,                  wmapro_gen2_config};

int wma_gen2(audio_instance* ai) {
    const uint32_t* s = ai->stream;
    if (!gen2_sizes_fit(ai->settings)) return -1;
    bool v2 = s[ftag] == wma_format_tag;
    ai->sample_rate = s[freq];
    ai->channels = s[channels];
    ai->bits = s[bsample];
    return gen2_play(ai, v2 ? "/dev/kvx_wma" : "/dev/kvx_wmapro", v2 ? wma_gen2_codec : wmapro_gen2_codec, "WMA", "wma");
}

int wma_play(audio_instance* ai);
int wmapro_play(audio_instance* ai);

int read_params(bool pro) {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf(pro ? "Created audio instance 0x%8x\n" : "Created audio instance 0x%8x wma\n", addr32(ai));
    copy_token(slot->file_path, "/data/sample.strm");
    copy_token(ai->out_path, default_pcm_out_path);
    slot->target = gen1_target;
    slot->context_type = pro ? 13 : 9;
    if (!pro) wma_settings = {8192, 8224, 1};
    const char* const* keys = pro ? wmapro_keys : wma_keys;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0) {
            slot->id = std::atoi(tok + 4);
            std::printf("Context id =%d\n", slot->id);
            continue;
        }
        if (std::strncmp(tok, "-mode=", 6) == 0) {
            ai->mode = std::atoi(tok + 6);
            continue;
        }
        if (std::strncmp(tok, "-out=", 5) == 0) {
            copy_token(ai->out_path, tok + 5);
            continue;
        }
        int k = 0;
        while (k < stream_fields && std::strncmp(tok, keys[k], std::strlen(keys[k])) != 0) ++k;
        if (k < stream_fields) {
            ai->stream[k] = static_cast<uint32_t>(std::atoi(tok + std::strlen(keys[k])));
        } else if (!pro && std::strncmp(tok, "-outsize=", 9) == 0) {
            wma_settings.output_size = size_value(tok + 9) + 32;
        } else if (!pro && std::strncmp(tok, "-insize=", 8) == 0) {
            wma_settings.input_chunk = size_value(tok + 8);
        } else if (!pro && std::strncmp(tok, "-tgt=", 5) == 0) {
            slot->target = static_cast<uint16_t>(std::atoi(tok + 5));
        } else if (!pro && std::strncmp(tok, "-wr=", 4) == 0) {
            wma_settings.write_to_file = std::atoi(tok + 4);
        } else if (std::strncmp(tok, "-repeat=", 8) == 0) {
            ai->repeat = repeat_of(tok + 8);
        } else {
            copy_token(slot->file_path, tok);
        }
    }
    if (ai->mode) {
        slot->channels = 1;
        slot->sample_rate = 8000;
    }
    ai->settings = wma_settings;
    if (pro)
        std::puts("reading parameters");
    else
        std::printf("reading parameters tgt %d\n", slot->target);
    slot->instance = ai;
    if (start_play_thread(slot, pro ? wmapro_play : wma_play,
                          pro ? "Free audio instance 0x%8x\n" : " Free audio instance 0x%8x \n") != 0) {
        release_context(slot, audio_instance_free);
        return -1;
    }
    return 0;
}

int wma_play(audio_instance* ai) {
    return ai->slot->target == gen2_target ? wma_gen2(ai) : wma_gen1(ai, false);
}

int wmapro_play(audio_instance* ai) { return wma_gen1(ai, true); }

}  // namespace

int wmaplay_read_params() { return read_params(false); }
int wmaproplay_read_params() { return read_params(true); }

int wma_play_control_handler(void* instance) {
    return playback_control(instance, "wma_play_control_handler", "flush", false, true);
}

int wmapro_play_control_handler(void* instance) {
    return playback_control(instance, "wmapro_play_control_handler", "flush", false, true);
}

void playwma_help() {
    std::printf(
        "Play wma file: type \n"
        "echo \"playwma path_of_file -id=xxx -mode=x -out=path_of_outfile -datareqthr=x -channels=x -bps=x -freq=x "
        "-encopt=x -ftag=x -cmask=x -bsample=x -balign=x -advopt=x -advopt2=x -outsize=x -insize=x -tgt=x -wr=x "
        "-repeat=x\" > %s \n"
        "mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "tgt: 08 - for gen2 target, default gen1 target \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, volume, flush, quit \n",
        command_pipe_path);
}

void playwmapro_help() {
    std::printf(
        "Play wmapro file: type \n"
        "echo \"playwmapro path_of_file -id=xxx -mode=x -out=path_of_outfile -datareqthr=x -channels=x -bps=x "
        "-freq=x -encopt=x -formattag=x -channelmask=x -bitspersample=x -asfpacketlength=x -advancedencodeopt=x "
        "-advancedencodeopt2=x -repeat=x\" > %s \n"
        "mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, volume, flush, quit \n",
        command_pipe_path);
}
