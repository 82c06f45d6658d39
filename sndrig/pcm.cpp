#include "pcm.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"
#include "recording.h"
#include "server.h"
#include "wav.h"

namespace {

// One "playpcm" run per slot.
struct pcm_play_run {
    char device[context_path_size];
    int32_t repeat;
    std::atomic<int> stop;
    uint8_t* data;
    uint8_t* cursor;
    uint32_t size;
    uint32_t left;
};

pcm_play_run play_runs[context_pool_size];

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Copies the next buffer; its length, -1 when the data is used up.
long pcm_fill_buffer(pcm_play_run& run, uint8_t* buf, uint32_t size) {
    if (run.left == 0) return -1;
    uint32_t n = run.left < size ? run.left : size;
    std::memcpy(buf, run.cursor, n);
    run.cursor += n;
    run.left -= n;
    return n;
}

int load_wav(context_slot* slot, pcm_play_run& run, uint32_t* channels, uint32_t* rate) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (wav_load_pcm(slot->file_path, &data, &size, channels, rate) < 0) return -1;
    run.data = run.cursor = data;
    run.size = run.left = size;
    return 0;
}

int pcm_play(context_slot* slot, pcm_play_run& run) {
    uint32_t channels = 0, rate = 0;
    if (load_wav(slot, run, &channels, &rate) < 0) return -1;
    int result = -1;
    bool registered = false;
    uint16_t session = 0;
    uint8_t* buf = nullptr;
    kvx_audio_config cfg{};
    int fd = audio_open(run.device, O_WRONLY);
    const char* failure = nullptr;
    if (fd < 0) {
        failure = "pcm_play: cannot open audio device";
    } else {
        rec_set_instance(slot, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
        if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0)
            failure = "could not get decoder session id\n";
        else if (devmgr_register_session(session, devmgr_rx) < 0)
            failure = "";
        else if ((registered = true, audio_ioctl(fd, AUDIO_GET_CONFIG, &cfg) < 0))
            failure = "could not get config";
    }
    if (!failure) {
        cfg.channel_count = channels;
        cfg.sample_rate = rate;
        if (audio_ioctl(fd, AUDIO_SET_CONFIG, &cfg) < 0)
            failure = "could not set config";
        else if (cfg.buffer_size == 0 || !(buf = static_cast<uint8_t*>(std::malloc(cfg.buffer_size))))
            failure = "fail to allocate buffer\n";
    }
    if (failure) {
        if (*failure) std::perror(failure);
    } else {
        std::printf("initiate_play: buffer_size=%d, buffer_count=%d\n", cfg.buffer_size, cfg.buffer_count);
        std::puts("prefill");
        for (uint32_t i = 0; i < cfg.buffer_count; ++i) {
            long n = pcm_fill_buffer(run, buf, cfg.buffer_size);
            if (n < 0) break;
            audio_write(fd, buf, static_cast<size_t>(n));
        }
        std::puts("start playback");
        if (audio_ioctl(fd, AUDIO_START, nullptr) < 0) {
            std::perror("pcm_play: Unable to start driver");
        } else {
            int writes = 0;
            for (;;) {
                long n;
                while (!run.stop && !slot->stop && (n = pcm_fill_buffer(run, buf, cfg.buffer_size)) >= 0) {
                    if (audio_write(fd, buf, static_cast<size_t>(n)) != n) {
                        std::puts(" write return not equal to sz, exit loop");
                        run.stop = 1;
                        break;
                    }
                    std::printf(" pcm_play: repeat_count=%d cntW=%d\n", run.repeat, ++writes);
                }
                if (run.repeat == 0 || run.stop || slot->stop) {
                    std::puts(" fill return NON NULL, exit loop ");
                    break;
                }
                std::puts("\nRepeat playback");
                run.cursor = run.data;
                run.left = run.size;
                if (run.repeat > 0) --run.repeat;
                stop_sleep(slot, 1000000);
            }
        }
        std::puts("end of pcm play");
        stop_sleep(slot, 5000000);
        result = 0;
    }
    std::free(buf);
    if (registered) devmgr_unregister_session(session, devmgr_rx);
    if (fd >= 0) {
        rec_set_instance(slot, nullptr);
        audio_close(fd);
    }
    std::free(run.data);
    run.data = nullptr;
    return result;
}

struct eq_band {
    uint16_t freq;
    uint16_t type;
    int16_t gain;
    uint16_t q;
};

constexpr int eq_max_bands = 12;
constexpr int eq_preset_count = 17;

const eq_band eq_presets[eq_preset_count][eq_max_bands] = {
    {},
    {{310, 5, 3, 1}, {600, 5, 4, 1}, {1000, 5, 4, 1}, {3000, 5, 4, 1}, {6000, 5, 3, 1}},
    {{60, 1, 5, 1}, {170, 5, 4, 1}, {310, 5, 2, 1}, {3000, 6, 3, 1}, {6000, 6, 4, 1}, {12000, 6, 4, 1},
     {14000, 4, 2, 1}},
    {{310, 1, 6, 1}, {600, 5, 3, 1}, {1000, 5, 1, 1}, {3000, 6, 2, 1}, {6000, 6, 3, 1}, {12000, 4, 9, 1}},
    {{60, 1, 4, 1}, {170, 5, 3, 1}, {310, 5, 0, 1}, {600, 6, 4, 1}, {1000, 6, 3, 1}, {3000, 5, 1, 1},
     {6000, 5, 4, 1}, {12000, 3, 6, 1}},
    {{310, 6, 6, 1}, {600, 6, 3, 1}, {1000, 5, 2, 1}, {3000, 5, 6, 1}, {6000, 3, 9, 1}},
    {{60, 1, 3, 1}, {170, 5, 6, 1}, {310, 5, 3, 1}, {600, 6, 2, 1}, {1000, 6, 1, 1}, {3000, 5, 1, 1},
     {6000, 5, 3, 1}, {12000, 5, 6, 1}, {14000, 5, 8, 1}, {16000, 3, 9, 1}},
    {{170, 1, 6, 1}, {310, 5, 3, 1}, {600, 5, 0, 1}, {1000, 5, 0, 1}, {3000, 6, 3, 1}, {6000, 6, 3, 1},
     {12000, 6, 3, 1}},
    {{60, 2, 3, 1}, {170, 5, 0, 1}, {310, 5, 2, 1}, {600, 5, 2, 1}, {1000, 5, 3, 1}, {3000, 5, 3, 1},
     {6000, 5, 3, 1}, {12000, 5, 2, 1}, {14000, 5, 1, 1}, {16000, 3, 1, 1}},
    {{170, 1, 4, 0}, {14000, 3, 4, 0}},
    {{60, 2, 1, 1}, {170, 5, 3, 1}, {310, 5, 4, 1}, {600, 5, 5, 1}, {1000, 5, 3, 1}, {3000, 5, 0, 1},
     {6000, 4, 1, 1}},
    {{310, 6, 1, 1}, {600, 6, 3, 1}, {1000, 5, 0, 1}, {3000, 5, 4, 1}, {6000, 5, 4, 1}},
    {{60, 1, 5, 1}, {170, 5, 3, 1}, {310, 6, 3, 1}, {600, 6, 5, 1}, {1000, 6, 2, 1}, {3000, 5, 2, 1},
     {6000, 3, 6, 1}},
    {{60, 2, 2, 1}, {170, 6, 3, 1}, {310, 6, 3, 1}, {600, 6, 1, 1}, {1000, 5, 3, 1}, {3000, 5, 4, 1},
     {6000, 5, 5, 1}, {12000, 3, 5, 1}},
    {{60, 1, 3, 1}, {170, 5, 1, 1}, {310, 6, 1, 1}, {600, 6, 2, 1}, {1000, 6, 1, 1}, {3000, 5, 2, 1},
     {6000, 5, 4, 1}, {12000, 5, 5, 1}, {14000, 3, 6, 1}},
    {{170, 1, 3, 1}, {310, 5, 1, 1}, {600, 6, 1, 1}, {1000, 6, 2, 1}, {3000, 6, 3, 1}, {6000, 6, 2, 1},
     {12000, 6, 1, 1}, {14000, 6, 2, 1}, {16000, 5, 6, 1}},
    {{60, 1, 5, 1}, {170, 5, 3, 1}, {310, 5, 0, 1}, {600, 6, -3, 1}, {1000, 6, -2, 1}, {3000, 5, 0, 1},
     {6000, 5, 5, 1}, {12000, 3, 6, 1}},
};

// The 224-byte equalizer request.
struct eq_request {
    uint32_t enable;
    uint32_t bands;
    uint16_t band[eq_max_bands][9];
};
static_assert(sizeof(eq_request) == 224);

// The play run of the slot holding a descriptor; called under the pool mutex.
pcm_play_run* play_run_of(void* descriptor) {
    for (int i = 0; i < context_pool_size; ++i) {
        context_slot* s = context_at(i);
        if (s->in_use && s->context_type == 0 && s->instance == descriptor) return &play_runs[i];
    }
    return nullptr;
}

// One recording: the ring of 128 buffers between the recording thread and
// the writer thread.
constexpr uint32_t ring_buffers = 128;

struct pcm_rec_handoff {
    uint8_t* ring;
    uint32_t write_index;
    uint32_t read_index;
    int out;
    uint32_t size;
    int ready;
    uint32_t pending;
    uint32_t written;  // bytes the writer has put into the file
    int finished;
    pthread_cond_t cond;
    pthread_mutex_t ready_mutex;
    pthread_mutex_t writer_done_mutex;
    pthread_mutex_t index_mutex;
};

struct pcm_rec_instance {
    uint32_t buffer_size;
    int source;
    std::atomic<int> stop;
    char device[context_path_size];
    context_slot* slot;
    pcm_rec_handoff* handoff;
};

bool rec_stopping(const pcm_rec_instance* ri) { return ri->stop || ri->slot->stop; }

void pcm_rec_signal(pcm_rec_handoff* h) {
    pthread_mutex_lock(&h->ready_mutex);
    h->ready = 1;
    ++h->pending;
    pthread_cond_signal(&h->cond);
    pthread_mutex_unlock(&h->ready_mutex);
}

// The recording thread reads no more buffers.
void pcm_rec_finish(pcm_rec_handoff* h) {
    pthread_mutex_lock(&h->ready_mutex);
    h->finished = 1;
    pthread_cond_signal(&h->cond);
    pthread_mutex_unlock(&h->ready_mutex);
}

// Waits for a filled buffer; false once recording has finished and none is left.
bool pcm_rec_wait(pcm_rec_handoff* h) {
    pthread_mutex_lock(&h->ready_mutex);
    while (!h->ready && !h->finished) pthread_cond_wait(&h->cond, &h->ready_mutex);
    bool got = h->pending > 0;
    if (got && --h->pending == 0) h->ready = 0;
    pthread_mutex_unlock(&h->ready_mutex);
    return got;
}

// Writes the filled buffers in order until the recording has finished,
// those recorded before a stop included, so the header counts what the file
// holds.
void* pcm_rec_writer_thread(void* arg) {
    pcm_rec_handoff* h = static_cast<pcm_rec_handoff*>(arg);
    pthread_mutex_lock(&h->writer_done_mutex);
    while (pcm_rec_wait(h)) {
        uint8_t* buf = h->ring + static_cast<size_t>(h->read_index) * h->size;
        if (audio_write(h->out, buf, h->size) != static_cast<ssize_t>(h->size)) {
            std::perror("cannot write buffer");
            break;
        }
        h->written += h->size;
        pthread_mutex_lock(&h->index_mutex);
        h->read_index = (h->read_index + 1) % ring_buffers;
        pthread_mutex_unlock(&h->index_mutex);
    }
    pthread_mutex_unlock(&h->writer_done_mutex);
    return nullptr;
}

bool valid_rate(int rate) {
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == r) return true;
    return false;
}

int pcm_rec(pcm_rec_instance* ri) {
    context_slot* slot = ri->slot;
    if (slot->channels != 1 && slot->channels != 2) {
        std::puts("invalid channel mode ");
        return -1;
    }
    if (!valid_rate(slot->sample_rate)) {
        std::puts("invalid sample rate ");
        return -1;
    }
    int out = audio_create_file(slot->file_path, O_RDWR);
    if (out < 0) {
        std::perror("cannot open output file");
        return -1;
    }
    wav_header header{static_cast<uint32_t>(slot->sample_rate), slot->channels, 0};
    wav_write_header(out, header);
    int fd = audio_open(ri->device, O_RDONLY);
    if (fd < 0) {
        std::perror("cannot open kvx_pcm_in");
        audio_close(out);
        return -1;
    }
    uint16_t session = 0;
    if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0) {
        std::perror("could not get encoder session id\n");
        audio_close(fd);
        audio_close(out);
        return -1;
    }
    bool a2dp = std::strcmp(ri->device, "/dev/kvx_a2dp_in") == 0;
    int a2dp_device = -1;
    bool routed = false;
    if (a2dp) {
        std::puts("Routing to A2DP");
        a2dp_device = kvx_get_device("a2dp_tx");
        if (devmgr_enable_device(a2dp_device, devmgr_tx) < 0) {
            std::perror("could not enable TX device\n");
        } else if (kvx_route_stream(devmgr_tx, session, a2dp_device, 1) < 0) {
            std::perror("could not route stream to Device\n");
            devmgr_disable_device(a2dp_device, devmgr_tx);
        } else {
            routed = true;
        }
    } else {
        std::puts("Routing to non A2DP");
        routed = devmgr_register_session(session, devmgr_tx) == 0;
    }
    const char* failure = routed ? nullptr : "";
    kvx_audio_config cfg{};
    if (!failure && ri->source == 4 && kvx_set_dual_mic_config(session, 1) < 0) failure = "could not set dual mic config\n";
    if (!failure && audio_ioctl(fd, AUDIO_GET_CONFIG, &cfg) < 0) failure = "cannot read audio config";
    uint32_t size = ri->buffer_size;
    if (!failure) {
        std::fprintf(stderr, "rec_buf_size = %d\n", size);
        cfg.buffer_size = size;
        if (size > UINT32_MAX / ring_buffers) {
            std::printf("buffer size %d too large\n", size);
            failure = "";
        } else if (size < 160) {
            std::printf("buffer size %d is small\n", size);
            failure = "";
        } else {
            cfg.channel_count = slot->channels;
            cfg.sample_rate = static_cast<uint32_t>(slot->sample_rate);
            if (audio_ioctl(fd, AUDIO_SET_CONFIG, &cfg) < 0) failure = "cannot write audio config";
        }
    }
    pcm_rec_handoff* h = nullptr;
    pthread_t writer{};
    bool writer_started = false;
    if (!failure) {
        h = static_cast<pcm_rec_handoff*>(std::calloc(1, sizeof *h));
        if (h) h->ring = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) * ring_buffers));
        if (!h || !h->ring) {
            std::puts("\n buffer allocation failed ");
            if (h) std::free(h);
            h = nullptr;
            failure = "";
        } else {
            h->out = out;
            h->size = size;
            pthread_cond_init(&h->cond, nullptr);
            pthread_mutex_init(&h->ready_mutex, nullptr);
            pthread_mutex_init(&h->writer_done_mutex, nullptr);
            pthread_mutex_init(&h->index_mutex, nullptr);
            ri->stop = 0;
            writer_started = pthread_create(&writer, nullptr, pcm_rec_writer_thread, h) == 0;
            if (!writer_started) failure = "";
        }
    }
    if (!failure && ri->source < 3) {
        int32_t source = ri->source;
        if (audio_ioctl(fd, AUDIO_SET_INCALL, &source) < 0)
            failure = "Error: AUDIO_SET_INCALL failed";
        else
            std::printf("rec source = 0x%8x\n", source);
    }
    if (!failure && audio_ioctl(fd, AUDIO_START, nullptr) < 0) failure = "cannot start audio";
    if (failure) {
        if (*failure) std::perror(failure);
        if (h) {
            ri->stop = 1;
            pcm_rec_finish(h);
            if (writer_started) pthread_join(writer, nullptr);
        }
    } else {
        std::fputs("\n*** RECORDING IN PROGRESS ***\n", stderr);
        while (!rec_stopping(ri)) {
            uint8_t* buf = h->ring + static_cast<size_t>(h->write_index) * size;
            int ready = stop_wait_ready(ri->slot, fd, false, &ri->stop);
            if (ready == 0) break;
            if (ready < 0 || audio_read(fd, buf, size) != static_cast<ssize_t>(size)) {
                std::puts("cannot read buffer");
                break;
            }
            pthread_mutex_lock(&h->index_mutex);
            h->write_index = (h->write_index + 1) % ring_buffers;
            bool overflow = h->write_index == h->read_index;
            pthread_mutex_unlock(&h->index_mutex);
            if (overflow) {
                std::puts("\n***BUFFER OVERFLOW***");
                break;
            }
            pcm_rec_signal(h);
        }
        ri->stop = 1;
        pcm_rec_finish(h);
        pthread_join(writer, nullptr);
    }
    audio_close(fd);
    if (h) {
        header.data_size = h->written;
        pthread_cond_destroy(&h->cond);
        pthread_mutex_destroy(&h->ready_mutex);
        pthread_mutex_destroy(&h->writer_done_mutex);
        pthread_mutex_destroy(&h->index_mutex);
        std::free(h->ring);
        std::free(h);
    }
    if (!failure) wav_write_header(out, header);
    audio_close(out);
    if (routed && a2dp) {
        std::puts(failure ? "De Routing to A2DP" : "Derouting from A2DP");
        if (devmgr_disable_device(a2dp_device, devmgr_tx) < 0) std::perror("could not disable TX device\n");
        if (kvx_route_stream(devmgr_tx, session, a2dp_device, 0) < 0) std::perror("could not route stream to Device\n");
    } else if (routed) {
        std::puts("Derouting from non A2DP");
        if (devmgr_unregister_session(session, devmgr_tx) < 0) std::perror("could not unregister encode session\n");
    }
    if (failure) {
        audio_unlink(slot->file_path);
        return -1;
    }
    return 0;
}

void free_rec_instance(void* instance) {
    pcm_rec_instance* ri = static_cast<pcm_rec_instance*>(instance);
    if (!ri) return;
    ri->~pcm_rec_instance();
    std::free(ri);
}

}  // namespace

int wav_load_pcm(const char* path, uint8_t** samples, uint32_t* bytes, uint32_t* channels, uint32_t* rate) {
    *samples = nullptr;
    *bytes = 0;
    int fd = audio_open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "playwav: cannot open '%s'\n", path);
        return -1;
    }
    uint8_t h[wav_header_size];
    if (audio_read(fd, h, sizeof h) != static_cast<ssize_t>(sizeof h)) {
        std::fputs("playwav: cannot read header\n", stderr);
        audio_close(fd);
        return -1;
    }
    *channels = u16(h + 22);
    *rate = get_u32le(h + 24);
    uint32_t bits = u16(h + 34);
    std::fprintf(stderr, "playwav: %d ch, %d hz, %d bit, %s\n", *channels, *rate, bits,
                 u16(h + 20) == 1 ? "PCM" : "unknown");
    const char* fault = nullptr;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt ", 4) != 0)
        fault = "playwav: '%s' is not a riff/wave file\n";
    else if (u16(h + 20) != 1 || get_u32le(h + 16) != 16)
        fault = "playwav: '%s' is not pcm format\n";
    else if (bits != 16)
        fault = "playwav: '%s' is not 16bit per sample\n";
    if (fault) {
        std::fprintf(stderr, fault, path);
        audio_close(fd);
        return -1;
    }
    uint32_t size = get_u32le(h + 40);
    off_t file_size = 0;
    audio_fstat_size(fd, &file_size);
    // A data size beyond the file is refused before anything is allocated.
    const bool fits = int64_t{size} <= int64_t{file_size} - wav_header_size;
    uint8_t* data = fits ? static_cast<uint8_t*>(std::malloc(size ? size : 1)) : nullptr;
    std::printf(" play_file: count=%d,next=%p\n", size, static_cast<void*>(data));
    if (!data && fits) {
        std::fprintf(stderr, "could not allocate %d bytes\n", size);
        audio_close(fd);
        return -1;
    }
    size_t got = 0;
    while (data && got < size) {
        ssize_t n = audio_read(fd, data + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    audio_close(fd);
    if (!data || got != size) {
        std::fprintf(stderr, "could not read %d bytes\n", size);
        std::free(data);
        return -1;
    }
    *samples = data;
    *bytes = size;
    return 0;
}

int pcmplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    pcm_play_run& run = play_runs[context_index(slot)];
    copy_token(slot->file_path, "/data/data.wav");
    copy_token(run.device, "/dev/kvx_pcm_out");
    run.repeat = 0;
    run.stop = 0;
    run.data = nullptr;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-dev=", 5) == 0)
            copy_token(run.device, tok + 5);
        else if (std::strncmp(tok, "-repeat=", 8) == 0)
            run.repeat = repeat_of(tok + 8);
        else
            copy_token(slot->file_path, tok);
    }
    slot->context_type = 0;
    slot->instance = nullptr;
    if (start_context_thread(slot, pcm_play_thread) != 0) release_context(slot);
    return 0;
}

void* pcm_play_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = pcm_play(slot, play_runs[context_index(slot)]);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int pcm_play_control_handler(void* descriptor) {
    const char* tok = next_token();
    if (!tok || !descriptor) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    const char* cmd = tok + 5;
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(descriptor));
    if (std::strcmp(cmd, "volume") == 0) {
        tok = next_token();
        if (!tok || std::strncmp(tok, "-value=", 7) != 0) return 0;
        int value = std::atoi(tok + 7);
        uint16_t session = 0;
        if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0) {
            std::perror("could not get decoder session id\n");
            return 0;
        }
        std::printf("session %d - volume %d \n", session, value);
        if (static_cast<unsigned>(value) > 100)
            std::puts("session volume out of range");
        else
            std::printf("session volume result %d\n", kvx_set_volume(session, static_cast<float>(value)));
    } else if (std::strcmp(cmd, "eq") == 0) {
        tok = next_token();
        if (!tok || std::strncmp(tok, "-preset=", 8) != 0) return 0;
        int preset = std::atoi(tok + 8);
        if (static_cast<unsigned>(preset) > 16) {
            std::printf(
                "Wrong preset:%d Check command:                                                 for supported "
                "preset values\n",
                preset);
            std::puts("sndrig -format playpcm");
        } else {
            pcm_apply_eq_preset(fd, preset);
        }
    } else if (std::strcmp(cmd, "stop") == 0) {
        if (pcm_play_run* run = play_run_of(descriptor)) run->stop = 1;
        std::puts("quit session");
    }
    return 0;
}

int pcm_apply_eq_preset(int fd, int preset) {
    std::printf("EQUALIZER PRESET: %d\n", preset);
    eq_request req;
    std::memset(&req, 0, sizeof req);
    uint32_t n = 0;
    for (const eq_band& b : eq_presets[preset]) {
        if (b.freq == 0) break;
        uint16_t* w = req.band[n];
        w[0] = static_cast<uint16_t>(n);
        w[1] = b.type;
        w[3] = b.freq;
        w[4] = 0;
        w[5] = static_cast<uint16_t>(b.gain);
        w[6] = b.gain < 0 ? 0xffff : 0;
        w[7] = b.q;
        ++n;
    }
    req.enable = 1;
    req.bands = n;
    std::printf("EQUALIZER: NUM_BANDS=%d\n", n);
    if (audio_ioctl(fd, AUDIO_SET_EQ, &req) < 0) {
        std::perror("could not set eq params");
        return -1;
    }
    return 0;
}

void playpcm_help() {
    std::printf(
        "Play PCM file: type \n"
        "echo \"playpcm path_of_file -id=xxx -repeat=x -dev=/dev/kvx_pcm_dec or kvx_pcm_out\" > tmp/sndbench \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Sample rate of PCM file <= 48000 \n"
        "Bits per sample = 16 bits \n"
        "Supported control command: pause, flush, volume, stop, equalizer\n"
        "examples: \n"
        "echo \"control_cmd -id=xxx -cmd=eq -preset=yyyy\" > %s \n"
        "                                   0 - BLANK \n"
        "                                   1 - CLUB \n"
        "                                   2 - DANCE \n"
        "                                   3 - FULLBASS \n"
        "                                   4 - FULLBASSTREBLE \n"
        "                                   5 - FULLTREBLE \n"
        "                                   6 - LAPTOP \n"
        "                                   7 - LARGEHALL \n"
        "                                   8 - LIVE \n"
        "                                   9 - PARTY \n"
        "                                  10 - POP \n"
        "                                  11 - REGGAE \n"
        "                                  12 - ROCK \n"
        "                                  13 - SKA \n"
        "                                  14 - SOFT \n"
        "                                  15 - SOFTROCK \n"
        "                                  16 - TECHNO \n",
        command_pipe_path);
}

int pcmrec_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    slot->sample_rate = 8000;
    copy_token(slot->file_path, "/data/record.wav");
    slot->channels = 1;
    slot->context_type = 1;
    void* mem = std::malloc(sizeof(pcm_rec_instance));
    if (!mem) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    pcm_rec_instance* ri = new (mem) pcm_rec_instance();
    ri->buffer_size = 2048;
    ri->source = 3;
    ri->stop = 0;
    ri->slot = slot;
    ri->handoff = nullptr;
    copy_token(ri->device, "/dev/kvx_pcm_in");
    for (const char* tok; (tok = next_token()) != nullptr;) {
        std::printf("%s \n", tok);
        if (std::strncmp(tok, "-rate=", 6) == 0)
            slot->sample_rate = std::atoi(tok + 6);
        else if (std::strncmp(tok, "-cmode=", 7) == 0)
            slot->channels = static_cast<uint16_t>(std::atoi(tok + 7));
        else if (std::strncmp(tok, "-recbufsize=", 12) == 0)
            ri->buffer_size = static_cast<uint32_t>(std::atoi(tok + 12));
        else if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-dev=", 5) == 0)
            copy_token(ri->device, tok + 5);
        else if (std::strncmp(tok, "-src=", 5) == 0)
            ri->source = std::atoi(tok + 5);
        else
            copy_token(slot->file_path, tok);
    }
    slot->instance = ri;
    std::printf("%s:sample_rate=%d channel_mode=%d, recbufsize = %d\n", "pcmrec_read_params", slot->sample_rate,
                slot->channels, ri->buffer_size);
    if (start_context_thread(slot, pcm_rec_thread) != 0) release_context(slot, free_rec_instance);
    return 0;
}

void* pcm_rec_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = pcm_rec(static_cast<pcm_rec_instance*>(slot->instance));
    release_context(slot, free_rec_instance);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int pcm_rec_control_handler(void* instance) {
    const char* tok = next_token();
    pcm_rec_instance* ri = static_cast<pcm_rec_instance*>(instance);
    if (!tok || !ri) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "pcm_rec_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "stop") == 0) ri->stop = 1;
    return 0;
}

void recpcm_help() {
    std::fputs(
        "Record pcm file: type \n"
        "echo \"recpcm path_of_file -rate=xxx -cmode=x -recbufsize=x -id=xxx -src=x -dev=/dev/kvx_pcm_in or "
        "kvx_a2dp_in\" > tmp/sndbench \n"
        "sample rate: 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 \n"
        "src: 0 - Uplink 1 - Downlink, 2 - UL/DL, 3 - Mic 4 - Dual MIC\n"
        "channel mode: 1 or 2 \n"
        "recbufsize(recording buffer size): value greater than 160 and a multiple of 4 for 8k, default is 2048 \n"
        "                                   (512,1024 or 2048) * channel mode for gen1b, default is 2048 \n"
        "Supported control command: stop\n"
        " \n",
        stdout);
}
