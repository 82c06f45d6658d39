#include "voiceenc.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command.h"
#include "devmgr.h"
#include "encoded_frames.h"
#include "kvx_driver.h"
#include "le_bytes.h"
#include "playback.h"
#include "qcp_layout.h"
#include "recording.h"
#include "server.h"

namespace {

constexpr uint16_t gen2_target = 8;
constexpr size_t read_buffer_size = 1024;
constexpr size_t out_header_size = 14;  // gen1 non-tunnel reads
constexpr uint32_t gen1_in_header_size = 24;

constexpr uint32_t AUDIO_GET_QCELP_ENC_CONFIG = kvx_ior(1, 12);
constexpr uint32_t AUDIO_SET_QCELP_ENC_CONFIG = kvx_iow(0, 12);
constexpr uint32_t AUDIO_GET_EVRC_ENC_CONFIG = kvx_ior(3, 12);
constexpr uint32_t AUDIO_SET_EVRC_ENC_CONFIG = kvx_iow(2, 12);
constexpr uint32_t AUDIO_GET_AMRNB_ENC_CONFIG_V2 = kvx_iow(102, 12);
constexpr uint32_t AUDIO_SET_AMRNB_ENC_CONFIG_V2 = kvx_ior(103, 12);
constexpr uint32_t AUDIO_GET_AMRWB_ENC_CONFIG = kvx_iow(100, 12);
constexpr uint32_t AUDIO_SET_AMRWB_ENC_CONFIG = kvx_ior(101, 12);

enum { codec_qcelp = 1, codec_evrc = 2, codec_amrnb = 3, codec_amrwb = 4 };
const char* const nodes[] = {nullptr, "/dev/kvx_qcelp_in", "/dev/kvx_evrc_in", "/dev/kvx_amrnb_in",
                             "/dev/kvx_amrwb_in"};

// Payload bytes of a transcoded packet by rate byte; -1 "Unexpected frame".
const int payload_of[4][8] = {
    {},
    {0, 3, 7, 16, 34, 0, 0, 0},
    {0, 2, -1, 10, 22, 0, 0, 0},
    {12, 13, 15, 17, 19, 20, 26, 31},
};

struct voiceenc_settings {
    int codec = codec_qcelp;
    int format = 0;  // 0 packets, 1 QCP (transcoded), 2 QCP or AMR file
    int dtx = 0;
    int min_rate = 4;
    int max_rate = 4;
    int source = 0;
};

// The settings of the next recording, reset by every start command.
voiceenc_settings next_settings;
// Set by "stop", cleared by the start command: a stop sent while a
// recording sets up is kept for its read loop.
std::atomic<int> voiceenc_stop{0};

struct voiceenc_instance {
    int fd = -1;
    int mode = 0;
    voiceenc_settings s;  // as they were at the start
    uint8_t header[qcp::header_size];
    rec_pcm_feeder feed;
};

void voiceenc_free(void* instance) { delete static_cast<voiceenc_instance*>(instance); }

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

using le::put16;
using le::put32;

// The gen1 feeder: the driver's configuration as read, 8 kHz mono, the
// 24-byte header with whole-millisecond timestamps.
int gen1_configure(rec_pcm_feeder& f) {
    kvx_audio_config cfg{};
    if (audio_ioctl(f.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::puts("Error getting AUDIO_GET_CONFIG");
        return -1;
    }
    std::printf("Default: config_pcm.buffer_count = %d , \t\t\tconfig_pcm.buffer_size=%d \n", cfg.buffer_count,
                cfg.buffer_size);
    f.sample_rate = 8000;
    f.channels = 1;
    f.buffer_size = cfg.buffer_size;
    std::printf(
        "Set: config_pcm.buffer_count = %d , \t\t\tconfig_pcm.buffer_size=%d \n, \t\t\tconfig_pcm.sample_rate=%d \n, "
        "\t\t\tconfig_pcm.channel_count=%d \n",
        cfg.buffer_count, cfg.buffer_size, cfg.sample_rate, cfg.channel_count);
    return 0;
}

void gen1_header(rec_pcm_feeder& f, uint8_t* out, uint32_t n, bool eos) {
    std::printf("cpy_size = %d audio_data->next = %p buf = %p\n", static_cast<int>(n),
                static_cast<const void*>(f.cursor), static_cast<void*>(out));
    if (eos) f.duration_us = 0;
    std::printf("duration = %llu\n", static_cast<unsigned long long>(f.duration_us));
    put16(out, gen1_in_header_size);
    put32(out + 2, static_cast<uint32_t>(f.duration_us >> 32));
    put32(out + 6, static_cast<uint32_t>(f.duration_us));
    put32(out + 10, eos ? 1 : 0);
    put16(out + 14, 0);
    put16(out + 16, f.sample_rate);
    put16(out + 18, f.channels);
    put32(out + 20, f.tick);
    ++f.tick;
    if (!eos) f.duration_us += (static_cast<uint64_t>(n) * 1000 / (f.channels * f.sample_rate * 2)) * 1000;
    std::printf("sz = %d\n", static_cast<int>(n));
    std::printf("fill buffer size = %d \n", static_cast<int>(n + gen1_in_header_size));
}

// The gen2 feeder: the WAV's rate and channels sent to the driver, the
// 14-byte header ticking 20 ms per buffer.
int gen2_configure(rec_pcm_feeder& f) {
    kvx_audio_config cfg{};
    if (audio_ioctl(f.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::puts("Error getting AUDIO_GET_CONFIG");
        return -1;
    }
    std::printf("Default: config_pcm.buffer_count = %d ,                 config_pcm.buffer_size=%d \n",
                cfg.buffer_count, cfg.buffer_size);
    f.buffer_size = cfg.buffer_size;
    cfg.channel_count = f.wav_channels;
    cfg.sample_rate = f.wav_rate;
    f.channels = f.wav_channels;
    f.sample_rate = f.wav_rate;
    if (audio_ioctl(f.fd, AUDIO_SET_CONFIG, &cfg) < 0) {
        std::puts("could not set PCM config");
        return -1;
    }
    if (audio_ioctl(f.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::puts("Error getting AUDIO_GET_PCM_CONFIG");
        return -1;
    }
    std::printf("Set: config_pcm.buffer_count = %d ,                 config_pcm.buffer_size=%d \n",
                cfg.buffer_count, cfg.buffer_size);
    return 0;
}

void gen2_header(rec_pcm_feeder& f, uint8_t* out, uint32_t n, bool eos) {
    if (eos) {
        meta_in_short(out, f.tick, 1);
        return;
    }
    meta_in_short(out, f.tick, 0);
    ++f.tick;
    std::printf("fill buffer size = %d \n", static_cast<int>(n + meta_in_short_size));
}

const rec_feeder_form gen1_feeder = {"voiceenc pcm write Thread",
                                 "Err while opening PCM file for encoder \t\t\t: %s\n",
                                 "Cannot read file header",
                                 "voiceenc_nt: %d ch, %d hz, 0x%4x bit\n",
                                 gen1_configure,
                                 gen1_in_header_size,
                                 gen1_header,
                                 "sz = -1\nend of file reached ",
                                 nullptr,
                                 false};

const rec_feeder_form gen2_feeder = {"voiceenc pcm write Thread",
                                 "Err while opening PCM file for encoder \t\t\t: %s\n",
                                 "Cannot read file header",
                                 "voiceenc_nt: %d ch, %d hz, 0x%4x bit\n",
                                 gen2_configure,
                                 meta_in_short_size,
                                 gen2_header,
                                 "end of file reached ",
                                 "Sent EOS on input buffer",
                                 true};

// One recording's node, file and counts.
struct recording {
    context_slot* slot;
    voiceenc_instance* vi;
    bool gen2;
    int fd = -1;
    int out = -1;
    uint16_t session = 0;
    bool registered = false;
    bool qcp = false;
    uint32_t read_size = 0;
    uint32_t packets = 0, bytes = 0;
};

void unregister(recording& r) {
    if (r.registered && devmgr_unregister_session(r.session, devmgr_tx) < 0)
        std::perror("\ncould not unregister recording session\n");
    r.registered = false;
}

// Once the node is open: everything closed, the output deleted.
int error_end(recording& r) {
    rec_feeder_end(&r.vi->feed.life);
    r.vi->fd = -1;
    audio_close(r.fd);
    unregister(r);
    audio_close(r.out);
    audio_unlink(r.slot->file_path);
    return -1;
}

qcp::codec qcp_codec_of(int codec) {
    switch (codec) {
        case codec_qcelp: return qcp::codec::qcelp_13k;
        case codec_evrc: return qcp::codec::evrc;
        case codec_amrnb: return qcp::codec::amr_nb;
        default: return qcp::codec::sizes_only;
    }
}

int normal_end(recording& r) {
    rec_feeder_end(&r.vi->feed.life);
    kvx_audio_stats stats{};
    audio_ioctl(r.fd, AUDIO_GET_STATS, &stats);
    std::printf("\n read_bytes = %d, read_frame_counts = %d\n", static_cast<int>(r.bytes), static_cast<int>(r.packets));
    audio_ioctl(r.fd, AUDIO_STOP, nullptr);
    if (r.qcp) {
        qcp::patch(r.vi->header, qcp_codec_of(r.vi->s.codec), r.bytes, r.packets);
        audio_lseek(r.out, 0, SEEK_SET);
        audio_write(r.out, r.vi->header, qcp::header_size);
    }
    std::puts("Secondary encoder stopped ");
    r.vi->fd = -1;
    audio_close(r.fd);
    unregister(r);
    audio_close(r.out);
    return 0;
}

int print_read_failure(ssize_t n) {
    std::printf("cannot read buffer error code =0x%8x", static_cast<unsigned>(n));
    return -1;
}

// Writes len bytes to the output and counts them; false on failure.
bool put(recording& r, const uint8_t* p, size_t len) {
    if (len == 0) return true;
    ssize_t w = audio_write(r.out, p, len);
    if (w <= 0) {
        std::printf("cannot write buffer error code =0x%8x", static_cast<unsigned>(w));
        return false;
    }
    ++r.packets;
    r.bytes += static_cast<uint32_t>(len);
    return true;
}

// Waits for the node, then reads one buffer. 1 data, 0 stopped, -1 failed.
int read_buffer(recording& r, uint8_t* buf, ssize_t* n) {
    int ready = stop_wait_ready(r.slot, r.fd, false, &voiceenc_stop);
    if (ready == 0) return 0;
    std::memset(buf, 0, r.read_size);
    *n = ready < 0 ? -1 : audio_read(r.fd, buf, r.read_size);
    if (*n <= 0) return print_read_failure(*n);
    return 1;
}

int gen1_loop(recording& r) {
    uint8_t buf[read_buffer_size];
    const voiceenc_settings& s = r.vi->s;
    for (;;) {
        ssize_t n = 0;
        int got = read_buffer(r, buf, &n);
        if (got == 0) return normal_end(r);
        if (got < 0) return error_end(r);
        std::printf("read cnt %d\n", static_cast<int>(n));
        const uint8_t* data = buf;
        size_t len = static_cast<size_t>(n);
        if (r.vi->mode) {
            if (len < out_header_size) {
                print_read_failure(n);
                return error_end(r);
            }
            if ((buf[10] | buf[11] << 8) & 1) {
                std::puts("output eos received ");
                return normal_end(r);
            }
            data += out_header_size;
            len -= out_header_size;
        }
        bool ok;
        if (s.format == 1) {
            // Byte 0 is not used; the packet is the rate byte and its payload.
            int payload = len >= 2 && data[1] < 8 ? payload_of[s.codec][data[1]] : -1;
            if (payload < 0 || static_cast<size_t>(payload) + 2 > len) {
                std::puts("Unexpected frame");
                ok = put(r, data, len);
            } else {
                std::printf("0x%2x, %d\n", data[1], payload + 1);
                ok = put(r, data + 1, static_cast<size_t>(payload) + 1);
            }
        } else {
            ok = put(r, data, len);
        }
        if (!ok) return error_end(r);
        if (voiceenc_stop) return normal_end(r);
    }
}

int gen2_loop(recording& r) {
    uint8_t buf[read_buffer_size];
    for (;;) {
        ssize_t n = 0;
        int got = read_buffer(r, buf, &n);
        if (got == 0) return normal_end(r);
        if (got < 0) return error_end(r);
        std::printf("meta = 0x%p meta_enc = 0x%p\n", static_cast<void*>(buf + 1), static_cast<void*>(buf));
        std::printf("Read cnt = %d\n", static_cast<int>(n));
        enc_buffer b;
        if (!enc_buffer_open(buf, static_cast<size_t>(n), &b)) {
            std::printf("encoder buffer refused: %u frame descriptors do not fit %d bytes\n", buf[0],
                        static_cast<int>(n));
            return error_end(r);
        }
        std::printf("number of frames = 0x%2x\n", b.count);
        for (uint32_t i = 0; i < b.count; ++i) {
            enc_frame f;
            if (!enc_buffer_frame(b, i, &f)) {
                std::printf("encoder buffer refused: frame %u lies past the %d bytes read\n", i, static_cast<int>(n));
                return error_end(r);
            }
            std::printf(" offset_to_frame = %d frame_size = %d\n", static_cast<int>(f.offset), static_cast<int>(f.size));
            std::printf(" encoded_pcm_samples = %d\n", static_cast<int>(f.pcm_samples));
            for (int k = 0; k < 2; ++k)
                std::printf(" mswts = %d lswts = %d\n", static_cast<int>(f.ts_high), static_cast<int>(f.ts_low));
            std::printf(" nflags = 0x%8x\n", f.flags);
            if (f.flags & 1) {
                std::puts("EOS reached on input as well ");
                return normal_end(r);
            }
            if (!put(r, f.data, f.size)) return error_end(r);
            std::printf("meta = 0x%p\n", static_cast<void*>(buf + 1 + (i + 1) * enc_descriptor_size));
            std::printf(" frame cnt = %d\n", static_cast<int>(r.packets));
        }
        if (voiceenc_stop) return normal_end(r);
    }
}

// Read - modify - write of the encoder configuration; false after its message.
bool configure_encoder(recording& r) {
    const voiceenc_settings& s = r.vi->s;
    uint32_t rec[3] = {};
    if (s.codec == codec_qcelp || s.codec == codec_evrc) {
        bool qcelp = s.codec == codec_qcelp;
        const char* get_error =
            qcelp ? "Error: AUDIO_GET_QCELP_ENC_CONFIG failed" : "Error: AUDIO_GET_EVRC_ENC_CONFIG failed";
        const char* set_error =
            qcelp ? "Error: AUDIO_SET_QCELP_ENC_CONFIG failed" : "Error: AUDIO_GET_EVRC_ENC_CONFIG failed";
        auto show = [&] {
            std::printf("cdma rate = 0x%8x\n", rec[0]);
            std::printf("min_bit_rate = 0x%8x\n", rec[1]);
            std::printf("max_bit_rate = 0x%8x\n", rec[2]);
        };
        if (audio_ioctl(r.fd, qcelp ? AUDIO_GET_QCELP_ENC_CONFIG : AUDIO_GET_EVRC_ENC_CONFIG, rec) < 0) {
            std::puts(get_error);
            return false;
        }
        show();
        rec[0] = static_cast<uint32_t>(s.max_rate);
        rec[1] = static_cast<uint32_t>(s.min_rate);
        rec[2] = static_cast<uint32_t>(s.max_rate);
        if (audio_ioctl(r.fd, qcelp ? AUDIO_SET_QCELP_ENC_CONFIG : AUDIO_SET_EVRC_ENC_CONFIG, rec) < 0) {
            std::puts(set_error);
            return false;
        }
        show();
        return true;
    }
    bool nb = s.codec == codec_amrnb;
    const char* error = nb ? "Error: AUDIO_GET_AMRNB_ENC_CONFIG_V2 failed" : "Error: AUDIO_GET_AMRWB_ENC_CONFIG failed";
    auto show = [&] {
        std::printf("dtx mode = 0x%8x\n", rec[1]);
        std::printf("rate = 0x%8x\n", rec[0]);
    };
    if (audio_ioctl(r.fd, nb ? AUDIO_GET_AMRNB_ENC_CONFIG_V2 : AUDIO_GET_AMRWB_ENC_CONFIG, rec) < 0) {
        std::perror(error);
        return false;
    }
    show();
    rec[0] = static_cast<uint32_t>(s.max_rate);
    rec[1] = static_cast<uint32_t>(s.dtx);
    if (audio_ioctl(r.fd, nb ? AUDIO_SET_AMRNB_ENC_CONFIG_V2 : AUDIO_SET_AMRWB_ENC_CONFIG, rec) < 0) {
        std::perror(error);
        return false;
    }
    show();
    return true;
}

// Stream and buffer configuration; false after its message.
bool configure_buffers(recording& r) {
    kvx_audio_stream_config sc{};
    if (!r.gen2) {
        if (audio_ioctl(r.fd, AUDIO_GET_STREAM_CONFIG, &sc) < 0 || audio_ioctl(r.fd, AUDIO_SET_STREAM_CONFIG, &sc) < 0) {
            std::puts(" Error getting buf config param AUDIO_GET_CONFIG ");
            return false;
        }
        std::printf("Default buffer size = 0x%8x\n", sc.buffer_size);
        std::printf("Default buffer count = 0x%8x\n", sc.buffer_count);
    } else {
        if (audio_ioctl(r.fd, AUDIO_GET_STREAM_CONFIG, &sc) < 0) {
            std::puts("Error getting AUDIO_GET_STREAM_CONFIG");
            return false;
        }
        std::printf("Default buffer size = 0x%8x\n", sc.buffer_size);
        std::printf("Default buffer count = 0x%8x\n", sc.buffer_count);
        if (audio_ioctl(r.fd, AUDIO_SET_STREAM_CONFIG, &sc) < 0) {
            std::puts("Error setting AUDIO_SET_STREAM_CONFIG");
            return false;
        }
        kvx_audio_buf_cfg bc{};
        if (audio_ioctl(r.fd, AUDIO_GET_BUF_CONFIG, &bc) < 0) {
            std::puts("Error getting AUDIO_GET_BUF_CONFIG");
            return false;
        }
        std::printf("Default meta_info_enable = 0x%8x\n", bc.meta_info_enable);
        std::printf("Default frames_per_buf = 0x%8x\n", bc.frames_per_buf);
        bc.frames_per_buf = r.slot->frame_param;
        if (audio_ioctl(r.fd, AUDIO_SET_BUF_CONFIG, &bc) < 0) {
            std::puts("Error setting AUDIO_SET_BUF_CONFIG");
            return false;
        }
    }
    // One read takes at most the read buffer, whatever size the driver gives.
    r.read_size = sc.buffer_size < read_buffer_size ? sc.buffer_size : static_cast<uint32_t>(read_buffer_size);
    return true;
}

int record(context_slot* slot, voiceenc_instance* vi) {
    recording r{slot, vi, slot->target == gen2_target};
    const voiceenc_settings& s = vi->s;
    r.out = audio_create_file(slot->file_path, O_RDWR);
    if (r.out < 0) {
        std::printf("Unable to create output file = %s\n", slot->file_path);
        return -1;
    }
    std::printf("file created =%s\n", slot->file_path);
    if (s.codec < codec_qcelp || s.codec > (r.gen2 ? codec_amrwb : codec_amrnb)) {
        audio_close(r.out);
        audio_unlink(slot->file_path);
        return -1;
    }
    const char* node = nodes[s.codec];
    r.fd = audio_open(node, vi->mode ? O_RDWR : O_RDONLY);
    if (r.fd < 0) {
        if (r.gen2)
            std::printf("Unable to open audio device = %s in mode %d\n", node, vi->mode);
        else
            std::printf("Unable to open audio device = %s\n", node);
        audio_close(r.out);
        audio_unlink(slot->file_path);
        return -1;
    }
    if (audio_ioctl(r.fd, AUDIO_GET_SESSION_ID, &r.session) < 0) {
        std::perror("could not get encoder id\n");
        audio_close(r.fd);
        audio_close(r.out);
        return -1;
    }
    if (vi->mode == 0) {
        if (devmgr_register_session(r.session, devmgr_tx) < 0) {
            if (!r.gen2) return error_end(r);
            audio_close(r.fd);
            audio_close(r.out);
            return -1;
        }
        r.registered = true;
    }
    if (!configure_buffers(r) || !configure_encoder(r)) return error_end(r);
    if (s.source < 3) {
        uint32_t source = static_cast<uint32_t>(s.source);
        if (audio_ioctl(r.fd, AUDIO_SET_INCALL, &source) < 0) {
            std::perror("Error: AUDIO_SET_INCALL failed");
            return error_end(r);
        }
        std::printf("rec source = 0x%8x\n", source);
    }
    vi->fd = r.fd;
    if (vi->mode) {
        rec_pcm_feeder& f = vi->feed;
        f.form = r.gen2 ? &gen2_feeder : &gen1_feeder;
        f.fd = r.fd;
        f.input_path = slot->second_path;
        rec_pcm_feeder_start(f, slot);
        if (r.gen2) stop_sleep(slot, 1000000);
    } else {
        audio_ioctl(r.fd, AUDIO_START, nullptr);
    }
    std::puts(r.gen2 ? "Voice encoder started gen2" : "Voice encoder started gen1");
    r.qcp = s.format == 1 || (r.gen2 && s.format == 2 && (s.codec == codec_qcelp || s.codec == codec_evrc));
    if (r.qcp) {
        audio_lseek(r.out, qcp::header_size, SEEK_SET);
        std::printf("qcp_headsize %d\n", static_cast<int>(qcp::header_size));
        std::puts("QCP format");
    } else if (r.gen2 && s.format == 2 && s.codec == codec_amrnb) {
        if (audio_write(r.out, "#!AMR\n", 6) != 6) {
            std::printf("cannot write buffer error code =0x%8x", static_cast<unsigned>(-1));
            return error_end(r);
        }
        std::puts("AMR format");
    } else {
        std::puts("DSP format");
    }
    return r.gen2 ? gen2_loop(r) : gen1_loop(r);
}

}  // namespace

int voiceenc_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    voiceenc_instance* vi = new (std::nothrow) voiceenc_instance;
    if (!vi) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf(" Created audio instance 0x%8x \n", addr32(vi));
    copy_token(slot->file_path, "/data/sample.qcp");
    copy_token(slot->second_path, "/data/pcm.wav");
    slot->target = gen1_target;
    slot->frame_param = 1;
    slot->context_type = 15;
    next_settings = voiceenc_settings{};
    voiceenc_settings& s = next_settings;
    uint16_t mode = 0;
    enum { row_infile = 10, row_frames = 11 };
    const option_row rows[] = {
        {"-id=", parse_int, &slot->id},          {"-type=", parse_int, &s.codec},
        {"-fmt=", parse_int, &s.format},         {"-dtx=", parse_int, &s.dtx},
        {"-min=", parse_int, &s.min_rate},       {"-max=", parse_int, &s.max_rate},
        {"-src=", parse_int, &s.source},         {"-mode=", parse_u16, &mode},
        {"-out=", parse_path, slot->file_path},  {"-tgt=", parse_u16, &slot->target},
        {"-infile=", parse_path, slot->second_path}, {"-frames=", parse_u32, &slot->frame_param},
    };
    for (const char* tok; (tok = next_token()) != nullptr;) {
        int row = take_option(tok, rows, sizeof rows / sizeof rows[0]);
        if (row == row_infile) std::printf("infile = %s\n", slot->second_path);
        if (row == row_frames) std::printf("Num of frames per buf=%d\n", static_cast<int>(slot->frame_param));
    }
    vi->mode = mode;
    vi->s = s;
    qcp::fill_template(vi->header);
    voiceenc_stop = 0;
    slot->instance = vi;
    if (start_context_thread(slot, voiceenc_rec) != 0) {
        release_context(slot, voiceenc_free);
        return -1;
    }
    return 0;
}

void* voiceenc_rec(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    voiceenc_instance* vi = static_cast<voiceenc_instance*>(slot->instance);
    int result = 0;
    if (slot->target == gen1_target || slot->target == gen2_target) result = record(slot, vi);
    release_context(slot, voiceenc_free);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int voiceenc_control_handler(void* instance) {
    const char* tok = next_token();
    if (!instance || !tok) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "voiceenc_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "stop") == 0) voiceenc_stop = 1;
    return 0;
}

void voiceenc_help() {
    const char* pipe = command_pipe_path;
    std::printf("Voice encoder \n");
    std::printf(
        " echo \"voiceenc -id=xxx -infile=path_of_inputfile -out=path_of_outputfile -type=yy -fmt=zz -dtx=yy -min=zz "
        "-max=yy -src=zz -frames=ww -mode=zz -tgt=zz\" > %s \n",
        pipe);
    std::printf(
        "type: 1 - qcelp, 2 - evrc, 3 - amrnb, 4 - amrwb\n"
        " fmt: 0 - dsp 1 - qcp[dsp transcode] 2 - qcp [no dsp transcode] \n"
        " src: 0 - Uplink 1 - Downlink, 2 - UL/DL, 3 - Mic \n"
        " dtx: 0 - disable 1 - enable \n"
        " tgt: 08 - for gen2 target, default gen1 target \n"
        " min:max: rate qcelp 1 to 4, rate evrc 1 to 4[exclude 2], rate amr 1 to 7, rate amrwb 0 to 8\n"
        " frames: number of frames per buffer(default 1)\n"
        " mode: 0 - Tunnel 1 - NonTunnel\n"
        " examples: \n");
    std::printf("echo \"voiceenc -id=123 -out=path_of_file -type=3 -fmt=1 -dtx=0 -min=7 -max=7 -src=3\" > %s \n", pipe);
    std::printf("Supported control command: stop \n \n");
}
