#include "recording.h"

#include <fcntl.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvx_driver.h"
#include "pcm.h"
#include "playback.h"

namespace {

struct instance_update {
    context_slot* slot;
    void* value;
};

int apply_instance(void* arg) {
    instance_update* u = static_cast<instance_update*>(arg);
    u->slot->instance = u->value;
    return 0;
}

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The 16-bit PCM WAV header this feeder takes.
bool pcm_wav(const uint8_t* h) {
    return std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 && u16_at(h + 20) == 1 &&
           u16_at(h + 34) == 16;
}

bool stopping(const rec_pcm_feeder& f) { return rec_feeder_stopping(&f.life); }

// Sends one buffer once the node takes it; false on stop.
bool send(rec_pcm_feeder& f, const uint8_t* buf, size_t len) {
    if (stop_wait_ready(f.life.slot, f.fd, true, &f.life.stop) != 1) return false;
    audio_write(f.fd, buf, len);
    return true;
}

void feed(rec_pcm_feeder& f) {
    const rec_feeder_form& form = *f.form;
    std::puts(form.thread_line);
    int in = audio_open(f.input_path, O_RDONLY);
    if (in < 0) {
        std::printf(form.open_error, f.input_path);
        return;
    }
    off_t file_size = 0;
    if (audio_fstat_size(in, &file_size) != 0) file_size = 0;
    uint8_t h[wav_header_size];
    if (audio_read(in, h, sizeof h) != static_cast<ssize_t>(sizeof h)) {
        std::puts(form.header_error);
        audio_close(in);
        return;
    }
    f.wav_channels = u16_at(h + 22);
    f.wav_rate = get_u32le(h + 24);
    f.wav_bits = u16_at(h + 34);
    std::printf(form.format_line, f.wav_channels, f.wav_rate, f.wav_bits);
    std::printf("Total file size: %lld\n", static_cast<long long>(file_size));
    if (!pcm_wav(h)) {
        std::printf("%s is not a 16-bit PCM WAV file\n", f.input_path);
        audio_close(in);
        return;
    }
    if (form.configure(f) < 0) {
        audio_close(in);
        return;
    }
    // A driver buffer no larger than the header leaves no room for PCM.
    if (f.buffer_size <= form.header_size) {
        std::printf("buffer size %u leaves no room for PCM behind the %u-byte header\n", f.buffer_size,
                    form.header_size);
        audio_close(in);
        return;
    }
    const uint32_t chunk = f.buffer_size - form.header_size;
    uint8_t* staging = static_cast<uint8_t*>(std::calloc(1, f.buffer_size));
    if (!staging) {
        std::puts("could not allocate memory for pcm buffer");
        audio_close(in);
        return;
    }
    uint64_t length = file_size > wav_header_size ? static_cast<uint64_t>(file_size) - wav_header_size : 0;
    if (length > 0x7fffffffu) length = 0x7fffffffu;
    uint32_t total = static_cast<uint32_t>(length);
    audio_ioctl(f.fd, AUDIO_START, nullptr);
    uint8_t* data = static_cast<uint8_t*>(std::malloc(total ? total : 1));
    std::printf("Total file PCM len: %d,next=%p\n", static_cast<int>(total), static_cast<void*>(data));
    bool ok = true;
    if (!data) {
        std::fprintf(stderr, "could not allocate %d bytes\n", static_cast<int>(total));
        ok = false;
    } else {
        uint32_t got = 0;
        while (got < total) {
            ssize_t n = audio_read(in, data + got, total - got);
            if (n <= 0) break;
            got += static_cast<uint32_t>(n);
        }
        if (got != total) {
            std::fprintf(stderr, "could not read %d bytes\n", static_cast<int>(total));
            ok = false;
        }
    }
    audio_close(in);
    if (ok) {
        uint32_t left = total;
        f.cursor = data;
        bool sent = true;
        while (left > 0 && (sent = !stopping(f))) {
            uint32_t n = left < chunk ? left : chunk;
            form.header(f, staging, n, false);
            std::memcpy(staging + form.header_size, f.cursor, n);
            f.cursor += n;
            left -= n;
            if (!(sent = send(f, staging, form.header_size + n))) break;
        }
        if (sent) {
            if (form.eos_after_end) std::puts(form.end_line);
            std::memset(staging, 0, form.header_size);
            form.header(f, staging, 0, true);
            if (send(f, staging, form.header_size) && form.eos_line) std::puts(form.eos_line);
            if (!form.eos_after_end) std::puts(form.end_line);
        }
    }
    std::free(data);
    std::free(staging);
}

void* feeder_thread(void* arg) {
    feed(*static_cast<rec_pcm_feeder*>(arg));
    return nullptr;
}

}  // namespace

void rec_set_instance(context_slot* slot, void* value) {
    instance_update u{slot, value};
    with_pool_locked(apply_instance, &u);
}

int rec_input_load(rec_input* in, const char* path) {
    *in = {};
    if (wav_load_pcm(path, &in->image, &in->total, &in->channels, &in->sample_rate) < 0) return -1;
    in->cursor = in->image;
    in->left = in->total;
    return 0;
}

void rec_input_free(rec_input* in) {
    std::free(in->image);
    *in = {};
}

int rec_feeder_start(rec_feeder* f, context_slot* slot, void* (*body)(void*), void* arg) {
    f->slot = slot;
    f->stop = 0;
    f->finished = 0;
    f->started = pthread_create(&f->thread, nullptr, body, arg) == 0;
    return f->started ? 0 : -1;
}

bool rec_feeder_stopping(const rec_feeder* f) { return f->stop || slot_stopping(f->slot); }

bool rec_feeder_sleep(const rec_feeder* f, unsigned usec) {
    constexpr unsigned slice = stop_slice_ms * 1000u;
    while (usec > 0 && !rec_feeder_stopping(f) && !f->finished) {
        unsigned step = usec < slice ? usec : slice;
        audio_usleep(step);
        usec -= step;
    }
    return !rec_feeder_stopping(f) && !f->finished;
}

void rec_feeder_end(rec_feeder* f, bool drain) {
    f->finished = 1;
    if (!drain) f->stop = 1;
    if (f->started) pthread_join(f->thread, nullptr);
    f->started = false;
}

bool enter_pressed() {
    pollfd p{0, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
        char c;
        if (audio_read(0, &c, 1) != 1) return false;
        if (c == '\r' || c == '\n') return true;
    }
    return false;
}

int rec_pcm_feeder_start(rec_pcm_feeder& f, context_slot* slot) {
    return rec_feeder_start(&f.life, slot, feeder_thread, &f);
}
