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

// True when a line end was typed on standard input; other bytes are
// dropped, end of file is no key. Polled, so standard input keeps its flags.
bool enter_pressed();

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

// One feeder loop: a WAV file's PCM written to the encoder node in buffers
// of the driver's size, each behind an input header, then a header-only
// end-of-stream buffer. What differs between the feeders (messages, PCM
// configuration, header) is a form.
struct rec_pcm_feeder;
struct rec_feeder_form {
    const char* thread_line;  // put first
    const char* open_error;   // with the input path
    const char* header_error;
    const char* format_line;  // channels, rate, bits of the WAV header
    // Reads (and sets) the node's PCM configuration: fills f.buffer_size,
    // f.channels and f.sample_rate; 0, or -1 after its message.
    int (*configure)(rec_pcm_feeder& f);
    uint32_t header_size;
    // Writes the header of a buffer of n PCM bytes (eos: the end-of-stream
    // buffer, n 0) and prints the buffer's lines.
    void (*header)(rec_pcm_feeder& f, uint8_t* out, uint32_t n, bool eos);
    const char* end_line;  // after the data
    const char* eos_line;  // after the end-of-stream buffer, when not null
    bool eos_after_end;    // the end-of-stream buffer follows end_line (else before it)
};

struct rec_pcm_feeder {
    const rec_feeder_form* form = nullptr;
    int fd = -1;  // the encoder node
    const char* input_path = nullptr;
    rec_feeder life{};
    // Set by the form's configuration.
    uint32_t buffer_size = 0;
    uint32_t channels = 0, sample_rate = 0;
    uint32_t wav_channels = 0, wav_rate = 0, wav_bits = 0;
    const uint8_t* cursor = nullptr;  // the next PCM bytes to send
    // Header state.
    uint32_t tick = 0;
    uint64_t duration_us = 0;
};

// Starts the feeder loop on f (form, fd and input path set); 0 or -1.
int rec_pcm_feeder_start(rec_pcm_feeder& f, context_slot* slot);
