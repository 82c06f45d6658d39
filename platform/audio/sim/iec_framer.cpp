// Simulated compressed-audio frame parser (AC-3, DTS core) and IEC 60958 /
// IEC 61937 framer. A frame is wrapped in one burst (preamble Pa Pb Pc Pd,
// payload as big-endian 16-bit words, zeros up to the repetition period) and
// the burst is packed into IEC 60958 frames of two 16-bit little-endian
// subframe words, the form a 16-bit stereo PCM link carries.
#include <cstring>
#include <mutex>

#include "kvx_libs.h"
#include "sim/sim_support.h"

namespace {

// Pa and Pb are the sync words that open a data burst and a pause burst alike. They are stored
// high byte first while a burst is built and swapped only when it is packed for the link.
constexpr uint16_t burst_pa = 0xF872;
constexpr uint16_t burst_pb = 0x4E1F;
constexpr uint8_t data_type_ac3 = 1;
constexpr uint8_t data_type_pause = 3;
constexpr uint8_t data_type_dts_512 = 11;
constexpr uint8_t data_type_dts_1024 = 12;
constexpr uint8_t data_type_dts_2048 = 13;
constexpr uint32_t preamble_bytes = 8;
// The largest AC-3 frame the parser can describe: 640 kbit/s at 32 kHz gives 640 * 3 = 1920 words,
// or 3840 bytes.
constexpr uint32_t ac3_max_frame = 3840;
// The DTS size field has 14 bits and holds the size minus one, so 16383 + 1 is the upper limit.
constexpr uint32_t dts_max_frame = 16384;
// Also the least input parse_dts accepts: 4 sync bytes plus the 38 header bits it reads end within
// 9 bytes, so its bit reader stays inside the data.
constexpr uint32_t dts_silent_frame = 11;  // sync word and core header
constexpr uint32_t pause_period = 32;      // IEC 60958 frames of one pause burst

// One stream per format. The data pointer is borrowed, so the caller's file image must outlive the
// parsing. Only get_audio_frame moves pos; get_first_frame_info scans from the start and leaves it
// alone.
struct parser_state {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t pos = 0;
    bool have_first = false;
    audio_frame_info first{};
};

// Guards the parsers and framer_open. Each entry point below holds it for its whole body and it is
// not recursive, so entry points must not call one another.
std::mutex lib_mutex;
// Slot 0 stays unused because formats start at 1.
parser_state parsers[3];  // indexed by format
bool framer_open = false;

// Null for any format but 1 and 2. A negative int format becomes a huge unsigned value after the
// cast and is refused the same way.
parser_state* parser_of(uint32_t format) { return format == 1 || format == 2 ? &parsers[format] : nullptr; }

// AC-3 frame size in 16-bit words by frmsizecod / 2 and sample-rate code.
const uint16_t ac3_bitrates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                   192, 224, 256, 320, 384, 448, 512, 576, 640};
const uint32_t ac3_rates[3] = {48000, 44100, 32000};

// A frame carries 1536 samples: 32 ms at 48 kHz gives kbps * 2 words, 48 ms at 32 kHz gives kbps *
// 3. At 44.1 kHz the size is fractional, so the low bit of frmsizecod adds a word: 128 kbit/s
// gives 278 or 279. The caller must keep frmsizecod below 38, as 37 >> 1 = 18 is the last table
// index.
uint32_t ac3_frame_words(uint32_t fscod, uint32_t frmsizecod) {
    uint32_t kbps = ac3_bitrates[frmsizecod >> 1];
    if (fscod == 0) return kbps * 2;
    if (fscod == 2) return kbps * 3;
    return kbps * 1536 * 1000 / 44100 / 16 + (frmsizecod & 1);
}

// Reads the AC-3 header at p (n bytes left); 0 when there is no valid frame.
uint32_t parse_ac3(const uint8_t* p, uint32_t n, audio_frame_info* info) {
    // Byte 5 is the last one read, hence the minimum of 6.
    if (n < 6 || p[0] != 0x0B || p[1] != 0x77) return 0;
    uint32_t fscod = p[4] >> 6, frmsizecod = p[4] & 0x3F, bsid = p[5] >> 3, bsmod = p[5] & 7;
    // These limits also protect the table lookups: fscod 3 has no rate entry and frmsizecod 38
    // would index past the bitrates.
    if (fscod == 3 || frmsizecod >= 38 || bsid > 10) return 0;
    uint32_t words = ac3_frame_words(fscod, frmsizecod);
    // info is written only for a valid header, so a failed attempt leaves the caller's format
    // field intact for the next one.
    if (info) {
        info->format = 1;
        info->frame_length = words;
        info->codec.ac3.bsid = bsid;
        info->codec.ac3.sample_rate = ac3_rates[fscod];
        info->samples_per_frame = 1536;
        info->stream_type = data_type_ac3;
        info->type_info = bsmod;
    }
    // The return value is in bytes while info->frame_length is in words. Whether the whole frame
    // lies within n is left to the caller.
    return words * 2;
}

// Indexed by the 4-bit rate code; a zero entry makes parse_dts refuse the frame.
const uint32_t dts_rates[16] = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                44100, 0,    0,     12000, 24000, 48000, 0,     0};

// Takes bits from the most significant end of each byte. It has no end check, so the caller must
// make sure enough bytes exist.
struct bit_reader {
    const uint8_t* p;
    uint32_t bit = 0;
    uint32_t take(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        return v;
    }
};

// Reads a DTS core header (16-bit big-endian form) at p.
uint32_t parse_dts(const uint8_t* p, uint32_t n, audio_frame_info* info) {
    if (n < dts_silent_frame || p[0] != 0x7F || p[1] != 0xFE || p[2] != 0x80 || p[3] != 0x01) return 0;
    bit_reader br{p + 4};
    br.take(1);  // frame type
    br.take(5);  // deficit sample count
    br.take(1);  // CRC present
    // The header stores the block count minus one: a field of 15 means 16 blocks of 32 samples, or
    // 512. The reader advances with each take, so the fields must be read in this order, unwanted
    // ones included.
    uint32_t blocks = br.take(7) + 1;
    uint32_t bytes = br.take(14) + 1;
    uint32_t amode = br.take(6);
    uint32_t rate = dts_rates[br.take(4)];
    uint32_t samples = blocks * 32;
    uint8_t type = samples == 512    ? data_type_dts_512
                   : samples == 1024 ? data_type_dts_1024
                   : samples == 2048 ? data_type_dts_2048
                                     : 0;
    // Besides bad sizes and rates this drops sample counts other than 512, 1024 and 2048, for
    // which there is no burst data type.
    if (bytes < 96 || rate == 0 || type == 0) return 0;
    if (info) {
        info->format = 2;
        info->frame_length = bytes;
        info->codec.dts.sample_rate = rate;
        info->codec.dts.channel_mode = amode;
        info->samples_per_frame = samples;
        info->stream_type = type;
        info->type_info = 0;
    }
    return bytes;
}

// Any format but 1 is parsed as DTS, so callers check the format through parser_of first.
uint32_t parse_frame(uint32_t format, const uint8_t* p, uint32_t n, audio_frame_info* info) {
    return format == 1 ? parse_ac3(p, n, info) : parse_dts(p, n, info);
}

// Burst length in bytes for a data type, 0 for one the framer does not carry.
uint32_t burst_length_of(uint8_t type) {
    // Each sample period takes one 4-byte IEC 60958 frame, so the repetition period in bytes is
    // samples * 4: 6144 for AC-3.
    switch (type) {
        case data_type_ac3:
            return 1536 * 4;
        case data_type_dts_512:
            return 512 * 4;
        case data_type_dts_1024:
            return 1024 * 4;
        case data_type_dts_2048:
            return 2048 * 4;
        default:
            return 0;
    }
}

void put_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Applies a scripted fault before logging, so the log shows what the caller gets. The work is
// already done by then; a caller that must not change state on a fault has to commit after this
// call, as init_audio_parser does.
int logged(const char* name, std::vector<long> args, int result) {
    if (sim::take_library_fault(name)) result = -1;
    sim::log_library(name, args, "", result);
    return result;
}

}  // namespace

extern "C" {

int init_audio_parser(const uint8_t* data, uint32_t size, int format) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    parser_state* s = parser_of(static_cast<uint32_t>(format));
    int result = -1;
    if (s && data) result = static_cast<int>(format == 1 ? ac3_max_frame : dts_max_frame);
    result = logged("init_audio_parser", {static_cast<long>(size), format}, result);
    // Committed only after the fault check: a failed init keeps the previous stream, a good one
    // rewinds to the start and forgets the first frame.
    if (result > 0) *s = parser_state{data, size, 0, false, {}};
    return result;
}

int get_first_frame_info(audio_frame_info* info) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    parser_state* s = info ? parser_of(info->format) : nullptr;
    int result = -1;
    if (s && s->data) {
        // Tries every byte offset until a header parses, so leading junk is tolerated.
        for (uint32_t at = 0; at < s->size; ++at) {
            if (parse_frame(info->format, s->data + at, s->size - at, info) > 0) {
                // Kept for the DTS burst size in get_60958_61937_config and for get_silent_frame.
                s->first = *info;
                s->have_first = true;
                result = 0;
                break;
            }
        }
    }
    return logged("get_first_frame_info", {info ? static_cast<long>(info->format) : -1}, result);
}

int get_audio_frame(uint8_t* frame, audio_frame_info* info) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    parser_state* s = info ? parser_of(info->format) : nullptr;
    int result = -1;
    if (s && s->data && frame) {
        // Damaged bytes before a frame are skipped; a frame cut short by the
        // end of the data ends the stream.
        while (s->pos < s->size) {
            // Parsed into a local so that the caller's info changes only when a frame is really
            // delivered.
            audio_frame_info found{};
            uint32_t len = parse_frame(info->format, s->data + s->pos, s->size - s->pos, &found);
            if (len == 0) {
                ++s->pos;
                continue;
            }
            if (len > s->size - s->pos) {
                s->pos = s->size;
                break;
            }
            // The caller's buffer must have the size init_audio_parser returned, since no length
            // is passed in here.
            std::memcpy(frame, s->data + s->pos, len);
            s->pos += len;
            *info = found;
            result = static_cast<int>(len);
            break;
        }
    }
    return logged("get_audio_frame", {info ? static_cast<long>(info->format) : -1}, result);
}

int get_silent_frame(uint8_t* frame, audio_frame_info* info) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    parser_state* s = &parsers[2];
    int result = -1;
    // have_first is set only by get_first_frame_info, so that call with format 2 has to come
    // first.
    if (frame && s->have_first) {
        // The first frame's core header alone: no audio, so it decodes to silence.
        for (uint32_t at = 0; at + dts_silent_frame <= s->size; ++at) {
            if (parse_dts(s->data + at, s->size - at, nullptr) > 0) {
                std::memcpy(frame, s->data + at, dts_silent_frame);
                if (info) *info = s->first;
                result = static_cast<int>(dts_silent_frame);
                break;
            }
        }
    }
    return logged("get_silent_frame", {}, result);
}

int init_60958_61937_framer(void) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    int result = logged("init_60958_61937_framer", {}, 0);
    framer_open = result == 0;
    return result;
}

int get_60958_61937_config(iec_framer_config* config) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    int result = -1;
    if (config && framer_open) {
        uint8_t type = 0;
        if (config->format == 1)
            type = data_type_ac3;
        else if (config->format == 2 && parsers[2].have_first)
            type = parsers[2].first.stream_type;
        // Type 0, from an unknown format or DTS without a first frame, yields length 0 and so a
        // failure.
        uint32_t burst = burst_length_of(type);
        if (burst > 0) {
            config->dma_buffer_size = burst;
            config->burst_length = burst;
            config->rep_per_60958 = burst;  // 4 bytes per IEC 60958 frame
            result = 0;
        }
    }
    return logged("get_60958_61937_config", {config ? static_cast<long>(config->format) : -1}, result);
}

int get_61937_burst(uint8_t* burst, uint32_t burst_length, const uint8_t* frame,
                    const iec_burst_params* params) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    int result = -1;
    // Missing params give a length of 0, which the check below refuses.
    uint32_t n = params ? params->frame_length : 0;
    // The payload, padded to whole 16-bit words, must fit behind the
    // preamble, and its length in bits must fit Pd.
    if (burst && frame && n > 0 && n * 8 <= 0xFFFF && burst_length >= preamble_bytes &&
        ((n + 1) & ~1u) <= burst_length - preamble_bytes) {
        // The zeros serve as stuffing up to the period and as the pad byte after an odd payload.
        std::memset(burst, 0, burst_length);
        put_be16(burst, burst_pa);
        put_be16(burst + 2, burst_pb);
        uint16_t pc = params->data_type;
        // For AC-3 the bitstream mode goes into bits 8 to 10 of Pc: mode 2 gives 0x0201.
        if (params->data_type == data_type_ac3) pc |= static_cast<uint16_t>((params->type_info & 7) << 8);
        put_be16(burst + 4, pc);
        // Pd counts bits: a 1792-byte frame is written as 14336.
        put_be16(burst + 6, static_cast<uint16_t>(n * 8));
        std::memcpy(burst + preamble_bytes, frame, n);
        result = static_cast<int>(burst_length);
    }
    return logged("get_61937_burst", {static_cast<long>(burst_length), static_cast<long>(n)}, result);
}

int get_60958_frame(uint8_t* out, uint32_t out_size, const uint8_t* burst, uint32_t burst_length) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    int result = -1;
    // The length must be whole 4-byte stereo frames. The two buffers must not overlap, because
    // each output byte is written before its pair is read.
    if (out && burst && burst_length % 4 == 0 && burst_length <= out_size) {
        for (uint32_t i = 0; i < burst_length; i += 2) {
            out[i] = burst[i + 1];
            out[i + 1] = burst[i];
        }
        result = static_cast<int>(burst_length);
    }
    return logged("get_60958_frame", {static_cast<long>(out_size), static_cast<long>(burst_length)}, result);
}

int get_60958_61937_pause_burst(uint8_t* out, uint32_t out_size) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    int result = -1;
    if (out && out_size >= pause_period * 4 && out_size % 4 == 0) {
        // One pause burst per pause period: Pc 3, a 32-bit payload holding
        // the gap length in IEC 60958 frames.
        std::memset(out, 0, out_size);
        // A tail shorter than one period stays zero: 300 bytes hold bursts at 0 and 128, then 44
        // zero bytes, and 300 is returned.
        for (uint32_t at = 0; at + pause_period * 4 <= out_size; at += pause_period * 4) {
            uint8_t b[12];
            put_be16(b, burst_pa);
            put_be16(b + 2, burst_pb);
            put_be16(b + 4, data_type_pause);
            put_be16(b + 6, 32);
            put_be16(b + 8, static_cast<uint16_t>(pause_period));
            put_be16(b + 10, 0);
            // The output is already in link form, so the bytes are swapped here and must not go
            // through get_60958_frame again.
            for (int i = 0; i < 12; i += 2) {
                out[at + i] = b[i + 1];
                out[at + i + 1] = b[i];
            }
        }
        result = static_cast<int>(out_size);
    }
    return logged("get_60958_61937_pause_burst", {static_cast<long>(out_size)}, result);
}

void deinit_60958_61937_framer(void) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    // Only the configuration query depends on this flag; parser streams keep their position.
    framer_open = false;
    sim::log_library("deinit_60958_61937_framer", {}, "", 0);
}

}  // extern "C"
