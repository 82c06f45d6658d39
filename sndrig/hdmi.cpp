/*
 * Sends AC-3 or DTS files to the HDMI pass-through device without decoding them. A start command
 * copies the path into a heap record indexed by slot and starts a thread that plays the file as
 * often as asked. Each pass loads the file, sets up parser, framer and device, primes the node
 * with pause bursts, then loops: parse a frame, wrap it as a burst, pack that into the output
 * buffer, write it. A table per codec supplies the format number and messages. One process-wide
 * flag marks a stream as playing, and a pause flag per codec is read before each write of the main
 * loop.
 */
#include "hdmi.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "context_pool.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"

namespace {

constexpr uint32_t AUDIO_SET_IEC_CODEC_CONFIG = kvx_iow(4, 4);
constexpr const char* node_path = "/dev/kvx_lpa_if_out";
constexpr size_t path_limit = 128;  // a path copy holds fewer bytes
constexpr uint32_t dts_first_write = 1536;
constexpr uint32_t dts_silent_length = 11;

// Passed by address to the driver, so field order and the 16-byte size are part of the interface;
// the assertion catches a change of size.
struct iec_codec_config {
    uint32_t dma_buffer_size;
    uint32_t reserved[2];
    uint32_t sample_rate;
};
static_assert(sizeof(iec_codec_config) == 16);

// What differs between the two test cases.
struct hdmi_kind {
    int format;  // 1 AC-3, 2 DTS
    const char* name;
    const char* body;
    const char* default_path;
    // This and the following texts are printf formats. Their conversions must match the arguments
    // at the place that prints them, in type and order.
    const char* open_error;
    const char* size_line;
    const char* data_alloc_error;
    const char* read_error;
    const char* frame_alloc_error;
    const char* burst_alloc_error;
    const char* out_alloc_error;
};

// Filled by position, and the strings share one type, so a swapped pair would still compile and
// print the wrong message.
const hdmi_kind ac3_kind = {
    1,
    "hdmi_ac3",
    "hdmi_ac3_play",
    "/data/data.ac3",
    "hdmi_ac3 : cannot open '%s'\n",
    "size of AC-3 file %s = %u\n",
    "could not allocate memeory for Ac-3 file data. file length %u\n",
    "could not read AC-3 file %s\n",
    "could not allocate memeory for Ac-3 frame. frame size %u\n",
    "could not allocate memory for ac3 61937 burst. burst size %u\n",
    "could not allocate memeory for ac3 60958 rep per frames. ac3 60958rep per frame size %u\n",
};

const hdmi_kind dts_kind = {
    2,
    "hdmi_dts",
    "hdmi_dts_play",
    "/data/data.dts",
    "hdmi_dts : cannot open '%s'\n",
    "size of dts file %s = %u\n",
    "could not allocate memeory for dts file data. file length %u\n",
    "could not read DTS file %s\n",
    "could not allocate memeory for dts frame. frame size %u\n",
    "could not allocate memory for dts 61937 burst. burst size %u\n",
    "could not allocate memeory for dts 60958 rep per frames. dts 60958rep per frame size %u\n",
};

// The parser, the framer and their buffers are process-wide: one stream of
// either test case plays at a time. Pause flags stay per test case.
std::atomic<int> playing{0};
// Set by the command side and read by the playing thread, hence atomic.
std::atomic<int> ac3_pause{0}, dts_pause{0};

std::atomic<int>& pause_of(const hdmi_kind& k) { return k.format == 1 ? ac3_pause : dts_pause; }

// Handed from the command to the thread through runs. The thread frees it, or the command does if
// the thread cannot start.
struct hdmi_run {
    const hdmi_kind* kind;
    char* path;  // owned
    int32_t repeat;
};

// The buffers and set-up of one play, undone by hdmi_teardown.
struct hdmi_play_state {
    // The defaults in this struct mark what is not set up yet. hdmi_teardown goes by them, so it
    // can run after a failure at any step.
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t* frame = nullptr;
    uint8_t* burst = nullptr;
    uint8_t* out = nullptr;
    bool framer = false;
    int device = -1;
    bool enabled = false;
    int fd = -1;
};

void hdmi_teardown(hdmi_play_state& s) {
    std::free(s.out);
    std::free(s.burst);
    if (s.fd >= 0) audio_close(s.fd);
    if (s.enabled && kvx_en_device(s.device, 0) < 0) std::fprintf(stderr, "ERROR: could not disable %s\n", "hdmi_pass_through");
    std::free(s.frame);
    if (s.framer) deinit_60958_61937_framer();
    std::free(s.data);
    // Back to the defaults, so a second call would find nothing to release.
    s = hdmi_play_state{};
}

// A short write counts as a failure too; no caller resumes a partly written buffer.
bool write_out(int fd, const uint8_t* p, uint32_t len) { return audio_write(fd, p, len) == static_cast<ssize_t>(len); }

// Reads the whole file; -1 after the message.
int load_stream(const hdmi_kind& k, const char* path, hdmi_play_state& s) {
    int file = audio_open(path, O_RDONLY);
    if (file < 0) {
        std::fprintf(stderr, k.open_error, path);
        return -1;
    }
    off_t len = 0;
    // A failed size query, a negative size or one above 0x7fffffff becomes 0. The load then
    // succeeds with no data, and the parser's result decides whether the play goes on.
    if (audio_fstat_size(file, &len) != 0 || len < 0 || len > 0x7fffffff) len = 0;
    s.size = static_cast<uint32_t>(len);
    std::fprintf(stderr, k.size_line, path, s.size);
    // At least one byte is asked for, so a null result means a failed allocation even when the
    // file is empty.
    s.data = static_cast<uint8_t*>(std::malloc(s.size ? s.size : 1));
    if (!s.data) {
        std::fprintf(stderr, k.data_alloc_error, s.size);
        audio_close(file);
        return -1;
    }
    uint32_t got = 0;
    // Reads may return less than asked, so the loop goes on from got. End of file or an error
    // leaves got short, which fails the load below.
    while (got < s.size) {
        ssize_t n = audio_read(file, s.data + got, s.size - got);
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    audio_close(file);
    if (got != s.size) {
        std::fprintf(stderr, k.read_error, path);
        return -1;
    }
    return 0;
}

// Frames one frame into the output buffer; false after the message.
bool frame_out(const hdmi_kind& k, const iec_framer_config& cfg, hdmi_play_state& s, const audio_frame_info& info,
               uint32_t length) {
    // Two stages: the frame is wrapped into s.burst, then that is packed into s.out, the only
    // buffer written to the node. The length is passed apart from info because the callers derive
    // it differently.
    iec_burst_params p{info.format, length, info.samples_per_frame, info.stream_type, info.type_info};
    if (get_61937_burst(s.burst, cfg.burst_length, s.frame, &p) < 0 ||
        get_60958_frame(s.out, cfg.rep_per_60958, s.burst, cfg.burst_length) < 0) {
        std::fprintf(stderr, "%s: could not frame a burst of %u bytes\n", k.body, length);
        return false;
    }
    return true;
}

// One play of the file: 0 at its end, -1 on a failure (after its message).
int hdmi_play_once(context_slot* slot, const hdmi_run& run) {
    const hdmi_kind& k = *run.kind;
    const bool dts = k.format == 2;
    hdmi_play_state s;
    if (load_stream(k, run.path, s) < 0) {
        hdmi_teardown(s);
        return -1;
    }
    int frame_size = init_audio_parser(s.data, s.size, k.format);
    if (frame_size <= 0) {
        std::fprintf(stderr, "%s: the file holds no stream the parser takes\n", k.body);
        hdmi_teardown(s);
        return -1;
    }
    s.frame = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(frame_size)));
    if (!s.frame) {
        std::fprintf(stderr, k.frame_alloc_error, frame_size);
        hdmi_teardown(s);
        return -1;
    }
    s.framer = init_60958_61937_framer() == 0;
    // Null means that all went well so far, a text is printed at the end, and an empty string
    // means failed with the message already out. The later steps test it, so a failure falls
    // through to the one teardown at the bottom.
    const char* failure = nullptr;
    s.device = kvx_get_device("hdmi_pass_through");
    if (kvx_en_device(s.device, 1) < 0) {
        std::fprintf(stderr, "could not enable device %s\n", "hdmi_pass_through");
        failure = "";
    } else {
        s.enabled = true;
        s.fd = audio_open(node_path, O_WRONLY);
        if (s.fd < 0) failure = "cannot open audio device\n";
    }
    audio_frame_info info{};
    info.format = static_cast<uint32_t>(k.format);
    if (!failure && dts) {
        // DTS has its first frame examined before the framer configuration is requested, AC-3 only
        // after it. Both have filled info by the time the sample rate is read.
        int r = get_first_frame_info(&info);
        if (r < 0)
            failure = "Failed to get first frame indfo\n";
        else
            std::fprintf(stderr, "dts type %d\n", info.stream_type);
    }
    iec_framer_config cfg{static_cast<uint32_t>(k.format), 0, 0, 0};
    if (!failure) {
        if (get_60958_61937_config(&cfg) == -1) {
            failure = "get_60958_61937_config failed\n";
        } else {
            std::fprintf(stderr, "Dma buf_sz %d\n", cfg.dma_buffer_size);
            s.burst = static_cast<uint8_t*>(std::calloc(1, cfg.burst_length ? cfg.burst_length : 1));
            // Left null when the burst buffer could not be had, so the tests below must look at
            // s.burst first to name the right one.
            s.out = s.burst ? static_cast<uint8_t*>(std::calloc(1, cfg.rep_per_60958 ? cfg.rep_per_60958 : 1)) : nullptr;
            if (!s.burst) {
                std::fprintf(stderr, k.burst_alloc_error, cfg.burst_length);
                failure = "";
            } else if (!s.out) {
                std::fprintf(stderr, k.out_alloc_error, cfg.rep_per_60958);
                failure = "";
            } else {
                std::fprintf(stderr, "burst length  %d , rep_per_60958 %d \n", cfg.burst_length, cfg.rep_per_60958);
            }
        }
    }
    if (!failure && !dts && get_first_frame_info(&info) < 0) failure = "Failed to get first frame indfo\n";
    if (!failure) {
        // The rate sits in the codec's own member of info.codec, so the choice here must agree
        // with the format the parser was given.
        uint32_t rate = dts ? info.codec.dts.sample_rate : info.codec.ac3.sample_rate;
        std::fprintf(stderr, "Sample_rate = %d dma buf size = %d", rate, cfg.dma_buffer_size);
        iec_codec_config iec{cfg.dma_buffer_size, {0, 0}, rate};
        kvx_audio_config ac{};
        if (audio_ioctl(s.fd, AUDIO_SET_IEC_CODEC_CONFIG, &iec) < 0)
            failure = "could not set AUDIO_SET_IEC_CODEC_CONFIG\n";
        else if (audio_ioctl(s.fd, AUDIO_GET_CONFIG, &ac) < 0)
            failure = "could not get audio_config\n";
        else
            std::fprintf(stderr, "initiate_play: buffer_size=%d, buffer_count=%d\n", ac.buffer_size, ac.buffer_count);
    }
    const uint32_t out_size = cfg.rep_per_60958;
    if (!failure) {
        std::fputs("prefill: send Pause Fram\n", stderr);
        // Fills s.out once. The two writes before the start and, for AC-3, the twelve after it
        // send this same burst again.
        if (get_60958_61937_pause_burst(s.out, out_size) < 0) failure = "could not make a pause burst\n";
    }
    for (int i = 0; !failure && i < 2; ++i) {
        if (!write_out(s.fd, s.out, out_size)) {
            std::fprintf(stderr, "could not write pause frame %d\n", i);
            failure = "";
        }
    }
    if (!failure) {
        std::fputs("start playback\n", stderr);
        if (audio_ioctl(s.fd, AUDIO_START, nullptr) < 0) {
            std::fprintf(stderr, "%s: Unable to start driver\n", k.body);
            failure = "";
        }
    }
    if (!failure && !dts) {
        for (int i = 0; !failure && i < 12; ++i) {
            if (!write_out(s.fd, s.out, out_size)) {
                std::fprintf(stderr, "could not write pause frame %d\n", i);
                failure = "";
            }
        }
    }
    if (!failure && dts) {
        // The first frame in one write, then silent frames by stream type,
        // then the parser starts over for the stream.
        int len = get_audio_frame(s.frame, &info);
        if (len < 0 || !frame_out(k, cfg, s, info, info.frame_length)) {
            failure = "";
        } else {
            // The first write is capped at 1536 bytes: an output size of 6144 sends 1536, one of
            // 1024 sends all 1024.
            uint32_t n = out_size < dts_first_write ? out_size : dts_first_write;
            if (!write_out(s.fd, s.out, n)) {
                std::fprintf(stderr, "could not write pause frame %d\n", 2);
                failure = "";
            }
        }
        // Stream types 11, 12 and 13 get 100, 50 and 25 silent writes; another type gives 0 and
        // goes straight to the parser restart.
        int silent = info.stream_type == 11 ? 100 : info.stream_type == 12 ? 50 : info.stream_type == 13 ? 25 : 0;
        if (!failure && silent > 0) {
            // The silent frame is built and framed once, then written repeatedly from s.out. It
            // replaces the real first frame in both s.frame and s.out.
            if (get_silent_frame(s.frame, &info) < 0 || !frame_out(k, cfg, s, info, dts_silent_length)) failure = "";
        }
        for (int i = 0; !failure && i < silent && !slot_stopping(slot); ++i) {
            if (!write_out(s.fd, s.out, out_size)) {
                std::fprintf(stderr, "could not write pause frame %d\n", i);
                failure = "";
            }
        }
        // The call to get_audio_frame above took the first frame, so the parser is set back to the
        // start of the data and the loop below begins with that frame again.
        if (!failure) init_audio_parser(s.data, s.size, k.format);
    }
    while (!failure && !slot_stopping(slot)) {
        // The flag is looked at once per write. While paused, no frame is taken from the parser,
        // so play resumes with the next frame in line.
        if (pause_of(k)) {
            if (get_60958_61937_pause_burst(s.out, out_size) < 0) failure = "could not make a pause burst\n";
        } else {
            // A negative result is taken as the end of the file and leaves failure null, so the
            // play counts as complete and may be repeated.
            if (get_audio_frame(s.frame, &info) < 0) {
                std::fprintf(stderr, "%s: no more aduio frames\n", k.body);
                break;
            }
            // AC-3 frame lengths count 16-bit words.
            uint32_t length = dts ? info.frame_length : 2 * info.frame_length;
            // A frame_length of 768 gives 1536 bytes for AC-3 but stays 768 for DTS.
            if (!frame_out(k, cfg, s, info, length)) failure = "";
        }
        if (!failure && !write_out(s.fd, s.out, out_size)) {
            std::fprintf(stderr, "could not write %s\n", node_path);
            failure = "";
        }
    }
    if (failure && *failure) std::fputs(failure, stderr);
    hdmi_teardown(s);
    return failure ? -1 : 0;
}

int hdmi_play(context_slot* slot, hdmi_run& run) {
    std::fprintf(stderr, "%s():\n", run.kind->body);
    int result = 0;
    // A negative repeat is not counted down and plays until a stop or failure; 0 plays nothing.
    // With 2, the file plays, the count drops to 1, a five-second wait follows, the file plays
    // again and the count reaches 0 without a further wait.
    while (run.repeat != 0 && !slot_stopping(slot)) {
        std::fprintf(stderr, "Repeat %d\n", run.repeat);
        if (hdmi_play_once(slot, run) < 0) {
            result = -1;
            break;
        }
        if (run.repeat > 0) --run.repeat;
        if (run.repeat > 0 && !stop_sleep(slot, 5000000)) break;
    }
    // Printed only when the count ran out, not when a stop or failure left repeats to go.
    if (run.repeat == 0) std::fputs("End of playback\n", stderr);
    return result;
}

// Runs by slot; the slot's instance word stays empty, so control_cmd on
// these contexts does nothing.
hdmi_run* runs[context_pool_size];

void* hdmi_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    hdmi_run* run = runs[context_index(slot)];
    int result = hdmi_play(slot, *run);
    std::free(run->path);
    std::free(run);
    // Cleared before the slot is released, since the next owner of the slot uses the same entry.
    runs[context_index(slot)] = nullptr;
    playing = 0;
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int hdmi_read_params(const hdmi_kind& k) {
    // A pause command takes a slot as well, only to give it back, so with none free it fails like
    // a start.
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    int32_t repeat = 1;
    const char* path = k.default_path;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0) {
            slot->id = std::atoi(tok + 4);
        } else if (std::strncmp(tok, "-dev=", 5) == 0) {
            // The node is always the low-power interface output.
        } else if (std::strncmp(tok, "-repeat=", 8) == 0) {
            repeat = std::atoi(tok + 8);
        } else if (std::strncmp(tok, "-pause=", 7) == 0) {
            // Acts on the running play and returns at once, without reading further tokens or
            // starting a stream.
            pause_of(k) = std::atoi(tok + 7);
            release_context(slot);
            return 0;
        } else {
            path = tok;
        }
    }
    if (playing) {
        std::fprintf(stderr, "%s: a stream is playing, start refused\n", k.name);
        release_context(slot);
        return -1;
    }
    size_t len = std::strlen(path);
    // 127 bytes still pass and 128 are refused, because the terminator has to fit the limit.
    if (len >= path_limit) {
        std::fprintf(stderr, "%s: path of %zu bytes is too long\n", k.name, len);
        release_context(slot);
        return -1;
    }
    hdmi_run* run = static_cast<hdmi_run*>(std::malloc(sizeof(hdmi_run)));
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (!run || !copy) {
        std::free(run);
        std::free(copy);
        release_context(slot);
        return -1;
    }
    // The path may point into the text of the command, so the thread gets its own copy, terminator
    // included.
    std::memcpy(copy, path, len + 1);
    *run = {&k, copy, repeat};
    // A pause left over from an earlier play would otherwise hold the new one on pause bursts.
    pause_of(k) = 0;
    playing = 1;
    slot->context_type = 0;
    slot->instance = nullptr;
    // Must be in place before the thread starts, as hdmi_thread fetches its run from here.
    runs[context_index(slot)] = run;
    if (start_context_thread(slot, hdmi_thread) != 0) {
        // No thread took over, so the entry, the flag, the memory and the slot are undone here.
        runs[context_index(slot)] = nullptr;
        playing = 0;
        std::free(copy);
        std::free(run);
        release_context(slot);
        return -1;
    }
    return 0;
}

void hdmi_help(const char* codec, const char* name) {
    std::printf(
        "To Play %s file on hdmi: type \n"
        "echo \"%s path_of_file -id=xxx  -dev=/dev/kvx_lpa_if_out \" > tmp/sndbench \n"
        "To Pause %s file on hdmi: type \n"
        "echo \"%s -pause=0/1 \" > tmp/sndbench \n"
        "\n",
        codec, name, codec, name);
}

}  // namespace

int hdmi_ac3_read_params() { return hdmi_read_params(ac3_kind); }
int hdmi_dts_read_params() { return hdmi_read_params(dts_kind); }
void hdmi_ac3_help() { hdmi_help("ac3", "hdmi_ac3"); }
void hdmi_dts_help() { hdmi_help("dts", "hdmi_dts"); }
