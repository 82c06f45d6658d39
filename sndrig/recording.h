#pragma once
// Shared pieces of the encoder recordings: the slot's instance word, the
// PCM input of a non-tunnel feeder and the feeder thread's lifetime. A
// feeder watches its own stop flag and the slot's, and the recording body
// joins it before it closes the node the feeder writes to.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "context_pool.h"

// Sets the slot's instance word under the pool mutex (control handlers
// read it under the same mutex).
void rec_set_instance(context_slot* slot, void* value);

// 16-bit PCM samples of a WAV file in memory.
struct rec_input {
    uint8_t* image;
    uint8_t* cursor;
    uint32_t left;
    uint32_t total;
    uint32_t channels;
    uint32_t sample_rate;
};
// Loads the samples with the WAV checks and their "playwav:" messages; 0 or -1.
int rec_input_load(rec_input* in, const char* path);
void rec_input_free(rec_input* in);

struct rec_feeder {
    pthread_t thread;
    bool started;
    std::atomic<int> stop;      // ends the feeder at once
    std::atomic<int> finished;  // the recording has ended: no more waiting
    context_slot* slot;
};
// Starts body(arg) as the feeder of slot; 0 or -1.
int rec_feeder_start(rec_feeder* f, context_slot* slot, void* (*body)(void*), void* arg);
// The feeder should end: its stop flag or the slot's.
bool rec_feeder_stopping(const rec_feeder* f);
// Sleeps usec in slices; false when the feeder was stopped or its
// recording finished first.
bool rec_feeder_sleep(const rec_feeder* f, unsigned usec);
// Waits for the feeder: stopped at once, or, after the encoder's end of
// stream (`drain`), left to send what it still has without its sleeps.
void rec_feeder_end(rec_feeder* f, bool drain = false);
