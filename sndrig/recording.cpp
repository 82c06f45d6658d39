#include "recording.h"

#include <cstdlib>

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
