#include "aacrec.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "encoded_frames.h"
#include "kvx_driver.h"
#include "playback.h"
#include "recording.h"
#include "server.h"

namespace {

constexpr uint32_t AUDIO_SET_AAC_CONFIG = kvx_iow(100, 4);
constexpr uint32_t AUDIO_GET_AAC_CONFIG = kvx_ior(101, 4);
constexpr uint32_t AUDIO_SET_AAC_ENC_CONFIG = kvx_iow(103, 16);
constexpr uint32_t AUDIO_GET_AAC_ENC_CONFIG = kvx_ior(104, 16);

constexpr uint16_t format_adts = 0xFFFF;
constexpr uint16_t format_raw = 0;
constexpr uint16_t gen2_target = 8;
constexpr uint32_t adts_header_size = 7;
constexpr uint32_t adts_max_frame = 8191;  // aac_frame_length has 13 bits
constexpr uint32_t adts_max_channels = 7;  // channel_configuration has 3 bits
// gen1 feeder: one write unit of a 24-byte header and up to 8192 bytes of PCM.
constexpr uint32_t enc_meta_size = 24;
constexpr uint32_t gen1_unit_pcm = 8192;
constexpr uint32_t gen1_unit = enc_meta_size + gen1_unit_pcm;
// gen1 non-tunnel frames come behind a 14-byte header.
constexpr uint32_t gen1_frame_header = 14;

struct aac_enc_config {
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t bit_rate;
    uint32_t stream_format;
};
static_assert(sizeof(aac_enc_config) == 16);

struct aac_config {
    uint16_t format;
    uint16_t audio_object_type;
    uint16_t ep_config;
    uint16_t section_data_resilience;
    uint16_t scalefactor_data_resilience;
    uint16_t spectral_data_resilience;
    uint16_t sbr_on;
    uint16_t sbr_ps_on;
    uint16_t dual_mono_mode;
    uint16_t channel_configuration;
};
static_assert(sizeof(aac_config) == 20);

// Settings of the command line; one recaac at a time is meaningful.
std::atomic<int32_t> aac_rec_bitrate{168000};
std::atomic<int32_t> aac_rec_object_type{2};
std::atomic<int32_t> aac_rec_mode{0};
std::atomic<int> aac_rec_stop{0};
std::atomic<int32_t> gen2_frame_count{0};
std::atomic<int32_t> gen1_frame_count{0};
std::atomic<uint32_t> meta_ticks{0};

// One recording, on the body's stack; published in the slot while it runs.
struct aac_rec_instance {
    context_slot* slot;
    int fd;
    int mode;
    uint32_t channels;
    uint32_t sample_rate;
    uint32_t frame_counter;  // the feeder's
    rec_input input;
    rec_feeder feeder;
};

void put_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Divides, 0 for a divisor of 0 (the start handler refuses such settings).
uint32_t quotient(uint32_t a, uint32_t b) { return b ? a / b : 0; }

// The 24-byte encoder input header; its timestamp is the buffers' duration
// so far in milliseconds.
void add_meta_out(uint8_t* buf, uint32_t flags, const aac_rec_instance& ai, uint32_t buffer_size) {
    std::fputs("add_meta_out", stdout);
    uint32_t duration = ai.frame_counter * quotient(buffer_size * 1000u, 2u * ai.sample_rate * ai.channels);
    std::printf("duration = %llu\n", static_cast<unsigned long long>(duration));
    put_le(buf, enc_meta_size, 2);
    put_le(buf + 2, duration, 8);
    put_le(buf + 10, flags, 4);
    put_le(buf + 14, 0, 2);
    put_le(buf + 16, ai.sample_rate & 0xffff, 2);
    put_le(buf + 18, ai.channels, 2);
    put_le(buf + 20, meta_ticks.fetch_add(1), 4);
}

// The 32-byte meta header of a gen2 data buffer.
void build_meta_header(uint8_t* buf, uint32_t flags, const aac_rec_instance& ai, uint32_t buffer_size) {
    uint32_t step = quotient(ai.sample_rate * buffer_size, 2u * ai.channels);
    int64_t ts = static_cast<int32_t>(ai.frame_counter * step);
    std::memset(buf, 0, meta_in_size);
    put_le(buf + 18, meta_in_size, 2);
    put_le(buf + 20, static_cast<uint64_t>(ts), 8);
    put_le(buf + 28, flags, 4);
}

long aac_copy_input(uint8_t* dst, uint32_t max, aac_rec_instance& ai) {
    rec_input& in = ai.input;
    uint32_t size = max < in.left ? max : in.left;
    std::printf("cpy_size = %d audio_data->next = %p buf = %p\n", size, static_cast<void*>(in.cursor),
                static_cast<void*>(dst));
    if (in.left == 0) return -1;
    if (!in.cursor) {
        std::puts("error in next buffer returning with out copying");
        return -1;
    }
    if (size == 0) return -1;
    std::memcpy(dst, in.cursor, size);
    in.cursor += size;
    in.left -= size;
    return size;
}

void* feeder_result(aac_rec_instance& ai, int result) {
    rec_input_free(&ai.input);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void* aac_nt_enc(void* arg) {
    aac_rec_instance& ai = *static_cast<aac_rec_instance*>(arg);
    const rec_feeder* f = &ai.feeder;
    if (rec_input_load(&ai.input, ai.slot->second_path) < 0) return feeder_result(ai, -1);
    std::puts(" selected non-tunnel part");
    // The driver fills its whole configuration record: word 1 is the
    // buffer count, word 2 is printed as the size.
    kvx_audio_config cfg{};
    if (audio_ioctl(ai.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::perror("could not get config");
        std::puts("returning from nt encoder function");
        return feeder_result(ai, -1);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(1, gen1_unit));
    if (!buf) {
        std::fputs("fail to allocate buffer\n", stderr);
        std::puts("returning from nt encoder function");
        return feeder_result(ai, -1);
    }
    std::printf("aac_nt_enc: buffer_size=%d, buffer_count=%d\n", cfg.channel_count, cfg.buffer_count);
    ai.frame_counter = cfg.buffer_count;
    std::fputs("prefill\n", stderr);
    for (uint32_t i = 0; i < cfg.buffer_count && !rec_feeder_stopping(f); ++i) {
        long size = aac_copy_input(buf + enc_meta_size, gen1_unit_pcm, ai);
        if (size < 0) break;
        add_meta_out(buf, size < static_cast<long>(gen1_unit_pcm) ? 1 : 0, ai, gen1_unit);
        if (audio_write(ai.fd, buf, static_cast<size_t>(size) + enc_meta_size) != size) ++ai.frame_counter;
    }
    std::fputs("start encoding\n", stderr);
    if (audio_ioctl(ai.fd, AUDIO_START, nullptr) < 0) {
        std::perror("cannot start audio");
        std::puts("returning from nt encoder function");
        std::free(buf);
        return feeder_result(ai, 0);
    }
    uint32_t written = cfg.buffer_count;
    bool eos_sent = false;
    while (!rec_feeder_stopping(f)) {
        long size = aac_copy_input(buf + enc_meta_size, gen1_unit_pcm, ai);
        std::printf("sz = %d\n", static_cast<int>(size));
        size_t len;
        if (size < static_cast<long>(gen1_unit_pcm) && !eos_sent) {
            std::puts("sending eos");
            add_meta_out(buf, 1, ai, gen1_unit);
            len = enc_meta_size + (size > 0 ? static_cast<size_t>(size) : 0);
            eos_sent = true;
        } else if (size < 0) {
            std::puts("end of file reached");
            break;
        } else {
            add_meta_out(buf, 0, ai, gen1_unit);
            len = enc_meta_size + static_cast<size_t>(size);
        }
        if (audio_write(ai.fd, buf, len) != static_cast<ssize_t>(len)) {
            std::puts(" write return not equal to sz, exit loop");
            break;
        }
        ++written;
        ++ai.frame_counter;
        std::printf(" NT enc PCM dump:cntW=%d frame_count = %d\n", written, ai.frame_counter);
        ++ai.frame_counter;
    }
    std::puts("end of pcm dump");
    rec_feeder_sleep(f, 5000000);
    std::puts("came out of sleep nt encoder function");
    if (audio_ioctl(ai.fd, AUDIO_FLUSH, nullptr) != 0) std::perror("Failed to flush buffers\n");
    std::free(buf);
    std::puts("returning from nt encoder function");
    return feeder_result(ai, 0);
}

void* aac_nt_enc_gen2(void* arg) {
    static const char* const name = "aac_nt_enc_gen2";
    aac_rec_instance& ai = *static_cast<aac_rec_instance*>(arg);
    const rec_feeder* f = &ai.feeder;
    std::printf("%s==========>\n", name);
    if (rec_input_load(&ai.input, ai.slot->second_path) < 0) return feeder_result(ai, -1);
    std::printf(" selected non-tunnel part %d\n", ai.input.total);
    kvx_audio_config cfg{};
    if (audio_ioctl(ai.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::perror("could not get pcm config");
        return feeder_result(ai, -1);
    }
    uint32_t size = cfg.buffer_size;
    // Each buffer carries a 32-byte header and at least one byte of PCM.
    if (size <= meta_in_size) {
        std::printf("%s: buffer size %d leaves no room for data\n", name, size);
        return feeder_result(ai, -1);
    }
    uint8_t* buf = static_cast<uint8_t*>(std::calloc(1, size));
    if (!buf) {
        std::fputs("fail to allocate buffer\n", stderr);
        return feeder_result(ai, -1);
    }
    std::fputs("prefill\n", stderr);
    std::fputs("start encoding\n", stderr);
    rec_feeder_sleep(f, 2000000);
    rec_input& in = ai.input;
    uint32_t written = 0;
    bool send_eos = true;
    while (!rec_feeder_stopping(f)) {
        uint32_t n = size - meta_in_size < in.left ? size - meta_in_size : in.left;
        std::printf("cpy_size = %d audio_data->avail= %d \n", n, in.left);
        if (in.left == 0) {
            std::printf("%s: size=%d\n", name, -1);
            break;
        }
        if (!in.cursor) {
            std::puts("error in next buffer returning with out copying");
            std::printf("%s: size=%d\n", name, -1);
            break;
        }
        std::memcpy(buf + meta_in_size, in.cursor, n);
        in.cursor += n;
        in.left -= n;
        std::printf("%s: size=%d\n", name, n);
        build_meta_header(buf, 0, ai, size);
        if (audio_write(ai.fd, buf, n + meta_in_size) != static_cast<ssize_t>(n + meta_in_size)) {
            std::puts(" write return not equal to sz, exit loop");
            send_eos = false;
            break;
        }
        ++written;
        ++ai.frame_counter;
        std::printf(" NT enc PCM dump:cntW=%d frame_count = %d\n", written, ai.frame_counter);
        ++ai.frame_counter;
    }
    if (send_eos && !rec_feeder_stopping(f)) {
        std::puts("Writing EOS flag");
        std::memset(buf, 0, meta_in_size);
        add_meta_out(buf, 1, ai, size);
        if (audio_write(ai.fd, buf, meta_in_size) != static_cast<ssize_t>(meta_in_size))
            std::fputs(" Write EOS failed", stdout);
    }
    std::puts("end of pcm dump");
    rec_feeder_sleep(f, 5000000);
    std::free(buf);
    return feeder_result(ai, 0);
}

// What one buffer read did to the recording.
enum class step { go_on, end, end_failed, write_failed };

struct frame_writer {
    int out;
    uint16_t format;
    uint32_t sf_index;
    uint32_t channels;
    uint32_t total;
};

bool write_all(int fd, const uint8_t* p, size_t len) { return audio_write(fd, p, len) == static_cast<ssize_t>(len); }

// A raw frame behind our ADTS header; the header counted in the frame counter.
step write_raw(frame_writer& w, const uint8_t* frame, uint32_t size, std::atomic<int32_t>& counter, bool gen2) {
    if (size > adts_max_frame - adts_header_size) {
        std::printf("aac frame of %u bytes is too long for an ADTS header\n", size);
        return step::end_failed;
    }
    uint8_t header[adts_header_size];
    build_adts_header(header, size + adts_header_size, w.sf_index, w.channels);
    if (!write_all(w.out, header, sizeof header)) {
        std::perror("cannot write buffer");
        return step::write_failed;
    }
    if (!gen2) std::printf(" AAC recoded frame num = %d , size = %d\n", ++counter, size);
    if (!write_all(w.out, frame, size)) {
        std::perror("cannot write buffer");
        return step::write_failed;
    }
    w.total += size + adts_header_size;
    return step::go_on;
}

step gen2_buffer(context_slot* slot, frame_writer& w, const uint8_t* buf, ssize_t n, bool non_tunnel,
                 int32_t index_rate) {
    std::printf("==>read[%d] num of frames[%d] \n", static_cast<int>(n), n > 0 ? buf[0] : 0);
    if (n <= 0) return step::end_failed;
    enc_buffer b;
    if (!enc_buffer_open(buf, static_cast<size_t>(n), &b)) {
        std::printf("aac_rec_gen2: %d frame descriptors do not fit a read of %d bytes\n", buf[0], static_cast<int>(n));
        return step::end_failed;
    }
    if (b.count != slot->frame_param)
        std::printf("Num of frames rxed[%d] not in sync with configured[%d]\n", b.count, slot->frame_param);
    if (non_tunnel && enc_buffer_eos(b)) {
        static const char* const eos_line = "***************EOS reached on o/p port******************";
        std::puts(eos_line);
        std::printf("nflags[%d]\n", 1);
        std::puts(eos_line);
        return step::end;
    }
    for (uint32_t i = 0; i < b.count; ++i) {
        enc_frame f;
        if (!enc_buffer_frame(b, i, &f)) {
            std::printf("aac_rec_gen2: frame %d lies past the read of %d bytes\n", i, static_cast<int>(n));
            return step::end_failed;
        }
        std::printf("offset[%d]framesize[%d]enc_pcm[%d]msw_ts[%d]lsw_ts[%d]\n", f.offset, f.size, f.pcm_samples,
                    f.ts_high, f.ts_low);
        if (w.format == format_raw) {
            std::printf("ADTS header: native_sample_rate = %d,aac_sample_rate = %d, sample_idx = %d, channel = %d\n",
                        slot->sample_rate, index_rate, w.sf_index, w.channels);
            step s = write_raw(w, f.data, f.size, gen2_frame_count, true);
            if (s != step::go_on) return s;
        } else {
            if (!write_all(w.out, f.data, f.size)) {
                std::perror("cannot write buffer");
                return step::write_failed;
            }
            w.total += f.size;
        }
        std::printf(" AAC recoded frame num[%d]totalrxed[%d] \n", ++gen2_frame_count, w.total);
    }
    return step::go_on;
}

step gen1_buffer(frame_writer& w, const uint8_t* buf, ssize_t n, bool non_tunnel) {
    std::printf("read call returned framesize = %d\n", static_cast<int>(n));
    const uint8_t* frame = buf;
    long size = n;
    if (non_tunnel) {
        if (n >= static_cast<ssize_t>(gen1_frame_header))
            std::printf("nflags_lsw = %d, nflags_msw = %d\n", buf[10] | buf[11] << 8, buf[12] | buf[13] << 8);
        frame += gen1_frame_header;
        size -= gen1_frame_header;
    }
    if (size <= 0) return step::end;
    return write_raw(w, frame, static_cast<uint32_t>(size), gen1_frame_count, false);
}

int aac_rec_body(context_slot* slot, bool gen2) {
    const int mode = slot->codec_params[0];
    const uint16_t format = gen2 ? slot->codec_params[1] : format_raw;
    const bool non_tunnel = mode == 1;
    aac_rec_mode = mode;
    std::printf("file_name = %s\n", slot->file_path);
    int out = audio_create_file(slot->file_path, O_RDWR);
    if (out < 0) {
        std::perror("cannot open output file");
        return -1;
    }
    if (gen2) std::printf("%s: mode=%d\n", "aac_rec_gen2", mode);
    int fd = audio_open("/dev/kvx_aac_in", non_tunnel ? O_RDWR : O_RDONLY);
    if (fd < 0) {
        std::perror("cannot open kvx_aac_in");
        audio_close(out);
        return -1;
    }
    uint16_t session = 0;
    if (!non_tunnel) {
        const char* failure = nullptr;
        if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0)
            failure = "could not get encoder session id\n";
        else if (devmgr_register_session(session, devmgr_tx) < 0)
            failure = "could not get register encoder session id\n";
        if (failure) {
            std::perror(failure);
            audio_close(out);
            audio_close(fd);
            return -1;
        }
    }
    aac_rec_instance ai{};
    ai.slot = slot;
    ai.fd = fd;
    ai.mode = mode;
    ai.channels = slot->channels;
    ai.sample_rate = static_cast<uint32_t>(slot->sample_rate);
    rec_set_instance(slot, &ai);
    (gen2 ? gen2_frame_count : gen1_frame_count) = 0;

    const int32_t object_type = aac_rec_object_type;
    int32_t index_rate = slot->sample_rate;
    if (gen2 && format == format_raw && (object_type == 5 || object_type == 29) && index_rate > 23999) {
        std::puts("aac_rec_gen2(): ==Sample rate change for aac+/eaac+==");
        index_rate /= 2;
    }
    frame_writer w{out, format, adts_rate_index(index_rate), slot->channels, 0};

    const char* failure = nullptr;
    uint8_t* buf = nullptr;
    kvx_audio_stream_config sc{};
    if (audio_ioctl(fd, AUDIO_GET_STREAM_CONFIG, &sc) != 0) {
        failure = "cannot read audio stream config";
    } else {
        std::printf("Default buffer size %d, buffer count %d\n", sc.buffer_size, sc.buffer_count);
        buf = static_cast<uint8_t*>(std::malloc(sc.buffer_size ? sc.buffer_size : 1));
        if (!buf)
            failure = "cannot allocate memory for record";
        else if (audio_ioctl(fd, AUDIO_SET_STREAM_CONFIG, &sc) != 0)
            failure = "cannot write audio stream config";
    }
    if (!failure && non_tunnel) rec_feeder_start(&ai.feeder, slot, gen2 ? aac_nt_enc_gen2 : aac_nt_enc, &ai);
    aac_enc_config enc{};
    if (!failure && audio_ioctl(fd, AUDIO_GET_AAC_ENC_CONFIG, &enc) != 0) failure = "cannot read aac encoder  config";
    if (!failure) {
        std::printf("Default channel %d, sample rate %d bit rate %d\n", enc.channels, enc.sample_rate, enc.bit_rate);
        enc.channels = slot->channels;
        enc.sample_rate = static_cast<uint32_t>(slot->sample_rate);
        enc.bit_rate = static_cast<uint32_t>(aac_rec_bitrate.load());
        if (gen2) enc.stream_format = format;
        std::printf("channel mode = %d\n", enc.channels);
        if (audio_ioctl(fd, AUDIO_SET_AAC_ENC_CONFIG, &enc) != 0) failure = "cannot write aac encoder  config";
    }
    if (gen2 && !failure) {
        aac_config ac{};
        if (audio_ioctl(fd, AUDIO_GET_AAC_CONFIG, &ac) != 0) {
            failure = "could not get aac config";
        } else {
            ac.format = format;
            ac.audio_object_type = slot->codec_params[2];
            ac.sbr_on = slot->codec_params[3];
            ac.sbr_ps_on = slot->codec_params[4];
            ac.channel_configuration = slot->channels;
            if (audio_ioctl(fd, AUDIO_SET_AAC_CONFIG, &ac) != 0) failure = "could not set aac config";
        }
    }
    if (gen2 && !failure) {
        kvx_audio_buf_cfg bc{};
        std::puts("GET-BUF-CFG...");
        if (audio_ioctl(fd, AUDIO_GET_BUF_CONFIG, &bc) != 0) {
            failure = "cannot get buf config";
        } else {
            std::puts("SET-BUF-CFG...");
            bc.meta_info_enable = 1;
            bc.frames_per_buf = slot->frame_param;
            if (audio_ioctl(fd, AUDIO_SET_BUF_CONFIG, &bc) != 0) failure = "cannot set buf config";
        }
    }
    if (gen2 && non_tunnel && !failure) {
        kvx_audio_config cfg{};
        if (audio_ioctl(fd, AUDIO_GET_CONFIG, &cfg) != 0) {
            failure = "cannot get config";
        } else {
            cfg.channel_count = slot->channels;
            cfg.sample_rate = static_cast<uint32_t>(slot->sample_rate);
            if (audio_ioctl(fd, AUDIO_SET_CONFIG, &cfg) != 0) failure = "cannot set config";
        }
    }
    if (!failure && (gen2 || !non_tunnel) && audio_ioctl(fd, AUDIO_START, nullptr) < 0) failure = "cannot start audio";
    if (failure) std::perror(failure);

    bool ended_badly = false;
    bool encoder_eos = false;  // the encoder ended the stream
    if (!failure) {
        if (gen2)
            std::fprintf(stderr, "\n*** RECORDING * HIT ENTER TO STOP **frames_per_buf[%d]*\n", slot->frame_param);
        else
            std::fputs("\n*** RECORDING * HIT ENTER TO STOP ***\n", stderr);
        aac_rec_stop = 0;
        // A stop, or the server's quit, ends the wait for the next buffer.
        while (!aac_rec_stop) {
            int ready = stop_wait_ready(slot, fd, false, &aac_rec_stop);
            if (ready == 0) break;
            ssize_t n = ready < 0 ? -1 : audio_read(fd, buf, sc.buffer_size);
            step s = gen2 ? gen2_buffer(slot, w, buf, n, non_tunnel, index_rate) : gen1_buffer(w, buf, n, non_tunnel);
            if (s == step::go_on) continue;
            if (s == step::end) encoder_eos = non_tunnel;
            if (s == step::end_failed) ended_badly = true;
            if (s == step::write_failed) failure = "";
            break;
        }
        if (gen2)
            std::printf("\n*** RECORDING * STOPPED **total encoded bytes rxed[%d]\n", w.total);
        else
            std::puts("\n*** RECORDING * STOPPED ***");
    }
    // The feeder writes to the node: it ends first.
    rec_feeder_end(&ai.feeder, encoder_eos);
    rec_set_instance(slot, nullptr);
    audio_close(fd);
    std::free(buf);
    audio_close(out);
    if (!gen2 && !failure) std::puts("closed out file fd");
    int result = failure || ended_badly ? -1 : 0;
    bool unregistered = true;
    if (!non_tunnel && devmgr_unregister_session(session, devmgr_tx) < 0) {
        unregistered = false;
        result = -1;
    }
    if (failure && unregistered) audio_unlink(slot->file_path);
    return result;
}

void* aac_rec_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = aac_rec_body(slot, true);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void* aac_rec_thread_legacy(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = aac_rec_body(slot, false);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

void put_bits(uint8_t* buf, int count, uint32_t value, int* pos) {
    while (count > 0) {
        int free_bits = 8 - *pos % 8;
        int take = count < free_bits ? count : free_bits;
        uint32_t bits = (value >> (count - take)) & ((1u << take) - 1);
        uint8_t& byte = buf[*pos / 8];
        unsigned kept = byte & (0xFFu << free_bits);
        byte = static_cast<uint8_t>(kept | bits << (free_bits - take));
        count -= take;
        *pos += take;
    }
}

void build_adts_header(uint8_t out[7], uint32_t frame_length, uint32_t sf_index, uint32_t channels) {
    out[0] = 0xFF;
    out[1] = 0xF0;
    int pos = 12;
    put_bits(out, 1, 1, &pos);  // ID
    put_bits(out, 2, 0, &pos);  // layer
    put_bits(out, 1, 1, &pos);  // protection_absent
    put_bits(out, 2, 1, &pos);  // profile: AAC LC
    put_bits(out, 4, sf_index, &pos);
    put_bits(out, 1, 0, &pos);  // private_bit
    put_bits(out, 3, channels, &pos);
    put_bits(out, 4, 0, &pos);  // original_copy, home, copyright bits
    put_bits(out, 13, frame_length, &pos);
    put_bits(out, 11, 0x660, &pos);  // adts_buffer_fullness
    put_bits(out, 2, 0, &pos);       // number_of_raw_data_blocks_in_frame
}

uint32_t adts_rate_index(int32_t rate) {
    static const int32_t rates[] = {64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (uint32_t i = 0; i < 10; ++i)
        if (rates[i] == rate) return i + 2;
    return 0;
}

int aacrec_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    copy_token(slot->file_path, "/data/data.aac");
    slot->second_path[0] = '\0';
    slot->sample_rate = 44100;
    slot->channels = 2;
    const uint16_t defaults[5] = {0, format_adts, 2, 0, 0};
    std::memcpy(slot->codec_params, defaults, sizeof defaults);
    slot->instance = nullptr;
    slot->target = gen1_target;
    slot->frame_param = 1;
    slot->context_type = 4;
    aac_rec_bitrate = 168000;
    aac_rec_object_type = 2;
    int result = 0;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        auto key = [tok](const char* k) { return std::strncmp(tok, k, std::strlen(k)) == 0; };
        const char* v = std::strchr(tok, '=') ? std::strchr(tok, '=') + 1 : tok;
        if (key("-id=")) {
            slot->id = std::atoi(v);
        } else if (key("-rate=")) {
            slot->sample_rate = std::atoi(v);
        } else if (key("-mode=")) {
            slot->codec_params[0] = static_cast<uint16_t>(std::atoi(v));
        } else if (key("-channel=")) {
            slot->channels = static_cast<uint16_t>(std::atoi(v));
        } else if (key("-bps=")) {
            aac_rec_bitrate = std::atoi(v);
        } else if (key("-aac_type=")) {
            std::printf("aac object type is %s\n", v);
            uint16_t* p = slot->codec_params;
            if (std::strcmp(v, "aac_lc") == 0) {
                aac_rec_object_type = 2;
                p[3] = p[4] = 0;
            } else if (std::strcmp(v, "aac+") == 0) {
                aac_rec_object_type = 5;
                p[3] = 1;
                p[4] = 0;
            } else if (std::strcmp(v, "eaac+") == 0) {
                aac_rec_object_type = 29;
                p[3] = p[4] = 1;
            } else {
                result = -1;
                break;
            }
        } else if (key("-tgt=")) {
            slot->target = static_cast<uint16_t>(std::atoi(v));
        } else if (key("-infile=")) {
            std::printf("infile = %s\n", v);
            copy_token(slot->second_path, v);
        } else if (key("-outfile=")) {
            copy_token(slot->file_path, v);
        } else if (key("-frames=")) {
            slot->frame_param = static_cast<uint32_t>(std::atoi(v));
            std::printf("Num of frames per buf=%d\n", slot->frame_param);
        } else if (key("-type=")) {
            std::printf("aac format type %s\n", v);
            if (std::strcmp(v, "adts") == 0) {
                slot->codec_params[1] = format_adts;
            } else if (std::strcmp(v, "raw") == 0) {
                slot->codec_params[1] = format_raw;
            } else {
                result = -1;
                break;
            }
        }
    }
    if (slot->frame_param < 1 || slot->frame_param > 5) slot->frame_param = 1;
    const uint16_t format = slot->codec_params[1];
    std::printf("format=%d frames_per_buf=%d config.sample_rate=%d,config.channel_mode=%d,aac_rec_bitrate=%d\n",
                format, slot->frame_param, slot->sample_rate, slot->channels, aac_rec_bitrate.load());
    // The feeders' timestamps divide by rate x channels (in 32 bits) and an
    // ADTS header holds 3 bits of channels: such settings start nothing.
    const uint32_t rate = static_cast<uint32_t>(slot->sample_rate);
    const bool adts_built = slot->target != gen2_target || format == format_raw;
    if (slot->channels == 0 || 2u * rate * slot->channels == 0) {
        std::printf("recaac: sample rate %d with %d channels is refused\n", slot->sample_rate, slot->channels);
        release_context(slot);
        return -1;
    }
    if (adts_built && slot->channels > adts_max_channels) {
        std::printf("recaac: %d channels do not fit an ADTS header\n", slot->channels);
        release_context(slot);
        return -1;
    }
    if (slot->target != gen2_target) {
        if (start_context_thread(slot, aac_rec_thread_legacy) != 0) release_context(slot);
        return result;
    }
    if (start_context_thread(slot, aac_rec_thread) != 0) {
        release_context(slot);
        return -1;
    }
    const int32_t object_type = aac_rec_object_type;
    if ((object_type == 5 || object_type == 29) && slot->sample_rate < 24000) {
        std::printf("ERROR in setting samplerate = %d. Supported samplerates for AAC+/EAAC+ are 24000, 32000, 44100, "
                    "48000\n",
                    slot->sample_rate);
        result = -1;
    }
    if (slot->channels != 1 && slot->channels != 2) {
        std::printf("ERROR in setting channels = %d. Supported number of channels are 1 and 2\n", slot->channels);
        result = -1;
    }
    if (object_type != 2 && object_type != 5 && object_type != 29) {
        std::printf("ERROR in setting AAC profile = %d. Supported profile values are aac_lc(2), aac+(5), eaac+(29)\n",
                    object_type);
        result = -1;
    }
    if (format != format_raw && format != format_adts) {
        std::printf("ERROR in setting AAC format = %d. Supported formats are adts, raw\n", format);
        result = -1;
    }
    return result;
}

int aac_rec_control_handler(void* instance) {
    const char* tok = next_token();
    if (!tok || !instance) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "aac_rec_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "stop") == 0) std::puts("Rec stop command");
    aac_rec_stop = 1;
    return 0;
}

void recaac_help() {
    std::printf(
        "Record aac file: type \n"
        "echo \"recaac -infile=path_of_file -outfile=path_of_file -id=xxx -rate=xxxx -channel=x -mode=x -bps=xx "
        "-frames=xxx -type=xxx -tgt=xxx -aac_type=xxxx\" > %s \n"
        "Sample rate of source <= 48000 \n"
        " Channel mode 1 or 2 \n"
        " bps: bit per second 64k to 384k \n"
        " frames: number of frames per buffer valid for gen2 \n"
        " tgt :08 for gen2, by default target type set to gen1 \n"
        " type: AAC format types, adts or raw \n"
        " aac_type: AAC object types, give any one of below strings \n"
        " aac_lc or aac_plus or eaac_plus \n"
        " Supported control command: N/A \n"
        " ",
        command_pipe_path);
}
