#pragma once
// The common playback scheme of the decoder test cases: the per-run
// instance, the input meta headers, the gen1 event and read threads, the
// gen2 shared-memory streaming with its event, write and read threads, and
// the control handler shape. Each decoder module adds its start handler,
// its thread body and what differs.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <sys/types.h>

#include "context_pool.h"
#include "kvx_driver.h"
#include "wav.h"

constexpr uint16_t gen1_target = 7;
constexpr int meta_in_size = 32;
constexpr int gen1_meta_out_size = 24;
constexpr int meta_in_short_size = 14;
constexpr uint32_t pmem_buffer_size = 32768;
constexpr const char* default_pcm_out_path = "/data/pcm.wav";
// The PCM configuration line of the voice, ADPCM and AMR plays.
constexpr const char* pcm_config_line =
    " config_rec.pcm_feedback = %d, \t\t\tconfig_rec.buffer_count = %d , \t\t\tconfig_rec.buffer_size=%d \n";

// Input and output sizes and the gen2 write-to-file switch of one codec,
// the sizes as the options gave them (checked by gen2_sizes_fit).
struct playback_settings {
    int64_t input_chunk;
    int64_t output_size;  // output buffer size, including its 32-byte room
    int write_to_file;
};

// Largest "-insize=" and "-outsize=": a buffer with its header room fits one
// shared-memory mapping.
constexpr int64_t gen2_max_input_chunk = 32736;
constexpr int64_t gen2_max_output_option = 32704;
// The value of a size option, saturated to 32 bits; 0 for text that is no number.
int64_t size_value(const char* text);
// The gen2 path's size check: 1 <= "-insize=" <= 32736 and 1 <= "-outsize="
// <= 32704, else the perror message and false.
bool gen2_sizes_fit(const playback_settings& s);

struct pmem_entry {
    uint8_t* addr;
    uint32_t size;
    uint32_t data_len;
    uint32_t index;
    int fd;  // -1 while the buffer is not set up
};

// One direction of the gen2 hand-off: the event thread sets `returned`
// under the mutex and broadcasts; the waiting thread clears it.
struct gen2_side {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int returned;
    uint32_t returned_index;
    uint32_t next_index;
};

struct gen2_handoff {
    gen2_side in, out;
    std::atomic<int> write_done;
    std::atomic<int> ended;     // the event thread has finished; waiters give up
    std::atomic<int> eos_out;   // end of stream came back on the output side
    std::atomic<int> eos_sent;  // the write thread has queued the end-of-stream buffer
    std::atomic<int> requeue;   // the read thread is woken to queue a buffer, none came back
    std::atomic<int> failed;    // an async write or read was refused: the play ends with -1
    std::atomic<int> pending_reads;
};

struct gen1_codec;

struct audio_instance {
    int fd;
    int mode;  // 0 tunnel, 1 non-tunnel
    uint32_t pcm_buf_size;
    std::atomic<int> flush;
    std::atomic<int> suspend;
    uint32_t frame_counter;
    std::atomic<int> quit;
    std::atomic<int> stop;
    int32_t repeat;  // plays left after the current one, -1 endless
    uint32_t bytes_left;
    uint32_t file_length;
    uint32_t channels;
    uint32_t sample_rate;
    uint8_t* pcm_buf;
    uint8_t* cursor;
    uint8_t* image;
    char out_path[context_path_size];
    std::atomic<int> outport_flush;
    std::atomic<int> reader_end;  // gen1: the body ended without end of stream; the read thread ends
    int err_threshold;
    uint32_t bits;
    uint32_t data_start;  // first packet of a parsed file
    uint32_t stream[11];  // a raw stream's description from the command (WMA)

    context_slot* slot;
    int (*play)(audio_instance* ai);  // the thread body (start_play_thread)
    const char* free_line;            // printed with the instance's address at the end
    const gen1_codec* gen1;  // the gen1 path's messages
    const char* amr_read_line;
    playback_settings settings;  // the module's settings as the command gave them
    wav_header wav;  // decoded output file: rate, channels and bytes written
    pmem_entry input_pmem[2];
    pmem_entry output_pmem[2];
    gen2_handoff handoff;
};

// The stop rule of every test thread: a loop tests the slot's stop flag at
// its top and after each wait, and no wait is unbounded (event waits carry a
// time-out, node reads and writes wait through stop_wait_ready, sleeps run in
// slices). A loop left on stop takes its normal end.
constexpr int stop_slice_ms = 100;
bool slot_stopping(const context_slot* slot);
// Sleeps usec in slices; false when the slot stopped first.
bool stop_sleep(const context_slot* slot, unsigned usec);
// Waits until fd can be read (or written): 1 ready, 0 when the slot stopped
// or *give_up was set first, -1 on failure (a closed node).
int stop_wait_ready(const context_slot* slot, int fd, bool for_write, const std::atomic<int>* give_up = nullptr);
// fsync, EBUSY and EINTR retried after a second's pause at most
// fsync_retries times and never past a stop; `failure_line` is put after
// each failure when given. 0 or -1.
constexpr int fsync_retries = 5;
int stop_fsync(const context_slot* slot, int fd, const char* failure_line);
// A write retried while it fails with EBUSY or EINTR (a flush in progress),
// every 10 ms at most busy_write_retries times and never past a stop; the
// last result.
constexpr int busy_write_retries = 500;
ssize_t busy_write_retry(const context_slot* slot, int fd, const void* buf, size_t len);
// Waits for a driver event in slices of stop_slice_ms until one comes, the
// wait fails for another reason, or the slot stops; the request's result.
int stop_wait_event(const context_slot* slot, int fd, kvx_audio_event* e);

// Starts the play thread of a slot holding its instance: the one
// trampoline runs play on the instance, frees its buffers, prints
// free_line with its address and gives the slot back with the instance;
// play's result is the thread's. 0 or -1 (nothing started).
int start_play_thread(context_slot* slot, int (*play)(audio_instance* ai), const char* free_line);

// Allocates a zero-filled instance for a slot; null when out of memory.
audio_instance* audio_instance_create(context_slot* slot);
void audio_instance_free(void* instance);
// True once the run should end: a quit command or the server shutting down.
bool playback_quit(const audio_instance* ai);

// "-repeat=" N: plays left after the first, -1 endless.
int32_t repeat_of(const char* value);
// Option-table parsers (command.h) of the playback options: "-repeat=" into
// an int32_t as repeat_of, "-insize=" and "-outsize=" into an int64_t as
// size_value (the output size with its 32-byte room), the gen2 size check
// refusing what does not fit.
bool parse_repeat(const char* text, void* field);
bool parse_input_size(const char* text, void* field);
bool parse_output_size(const char* text, void* field);
// Text behind a key of n characters, empty when the token is shorter.
const char* value_after(const char* token, size_t n);

// 32-byte input meta header.
void meta_in_gen1(uint8_t* out, uint32_t frame_counter, uint32_t flags);
void meta_in_gen2(uint8_t* out, uint32_t frame_counter, uint32_t flags);
// 14-byte input header: its size, the timestamp count x 20000 (a 32-bit
// product sign-extended) and flags.
void meta_in_short(uint8_t* out, uint32_t count, uint32_t flags);
uint32_t get_u32le(const uint8_t* p);

// Reads a whole file into memory (at least one byte is allocated); messages
// as the playback Parts give them. 0, or -1 with *image null.
int load_file(int fd, uint8_t** image, uint32_t* size);

// Node descriptor made known to the server's shutdown (-1 when closed).
void playback_set_event_fd(audio_instance* ai, int fd);

// gen1 event thread: `stream_events` also handles stream-info and
// bitstream-error events.
struct gen1_event_args {
    audio_instance* ai;
    bool stream_events;
    bool exit_sleep;  // a second's sleep before the thread ends
};
void* gen1_event_notify(void* args);

// One gen1 play's node: its tunnel session and the event and read threads,
// all ended before the instance goes.
struct gen1_node {
    uint16_t session = 0;
    bool registered = false;
    pthread_t event{}, reader{};
    bool have_event = false, have_reader = false;
    bool eos_written = false;  // the read thread ends on end of stream
    gen1_event_args event_args{};
};
// On the open node: registers a tunnel node's session as a receive session
// and starts the event thread. -1 after perror "could not get decoder
// session id\n" or a refused registration, the node then closed.
int gen1_node_start(audio_instance* ai, gen1_node& n, bool stream_events, bool exit_sleep);
// The non-tunnel PCM configuration: `line` printed with the driver's three
// words, PCM feedback on, the driver's buffer size plus `extra` as the size
// of one read, the read buffer, then the read thread. Null, or the failure's
// text for the caller to print.
const char* gen1_pcm_config(audio_instance* ai, gen1_node& n, const char* line, uint32_t extra,
                            void* (*reader)(void*));
// Ends a gen1 play: aborts the event wait and joins the event thread, ends
// the read thread (at once when no end of stream was written) and joins it,
// unregisters the tunnel session and closes the node. The unregistration's
// result.
int gen1_node_end(audio_instance* ai, gen1_node& n);

void playback_rewind(audio_instance* ai);

// Forms of the gen1 write path: those of the MP3 scheme (mp3_write_forms)
// or ADPCM's, one of each.
struct gen1_forms {
    uint32_t meta_size;   // header of a non-tunnel buffer: 32, or 14 (the short header)
    bool err_threshold;   // the error-threshold request in non-tunnel mode
    void (*adjust_config)(audio_instance* ai, kvx_audio_config* cfg);  // before the set-config request
    bool initiate_plain;  // "initiate_play:" prints the driver's buffer size and count only
    void* (*read_thread)(void*);  // null: gen1_read_thread
    const char* fill_line;        // put before the prefill when not null
    bool count_prefill;           // the write count starts at the buffer count
    bool suspend;                 // the write loop takes the suspend step
    const char* after_end_line;   // put after the end of stream when not null
    bool message_first;  // end message, sleep, abort-event-wait, stop (else abort, sleep, message)
    // The AMR forms:
    bool keep_rate;        // the driver's rate stays; a tunnel node is not configured
    uint32_t frame_unit;   // buffers of whole frames of this size, counted by frames; 0 none
    bool partial_writes;   // a short write goes on with its rest, a failed one is dropped
    const char* continue_line;  // before the rest of a short write
    const char* busy_line;      // after a failed write, with errno
    const char* eos_failed;     // null: the MP3 text
    const char* after_eos_line;  // put after the end-of-stream buffer when not null
    const char* fsync_line;      // null: the MP3 text
    unsigned final_sleep_us;     // after the stop request
};
constexpr gen1_forms mp3_write_forms = {meta_in_size, true,    nullptr, false,   nullptr, nullptr, false, true,
                                        nullptr,      false,   false,   0,       false,   nullptr, nullptr, nullptr,
                                        nullptr,      nullptr, 0};

// The gen1 path of the MP3 scheme and what differs between its codecs.
struct gen1_codec {
    const char* node;
    const char* open_file_error;  // standard error, with the file path
    int late_failure;             // result of failures after the file was opened
    const char* tunnel_note;
    const char* non_tunnel_note;
    const char* open_node_error;  // perror
    bool config_channels;         // the configuration takes the slot's channels too
    int (*codec_config)(audio_instance* ai);  // after the set-config request; 0 or -1
    const char* pcm_config_line;
    uint32_t pcm_extra;  // added to the driver's PCM buffer size
    const char* start_failure;
    const char* write_line;
    const char* flush_done;
    const char* end_line;
    const char* fsync_failed;
    unsigned end_sleep_us;
    const char* end_message;
    const char* read_line;          // the read thread's first line, with the PCM buffer size
    const char* open_output_error;  // with the output path
    bool aac;                       // AAC forms of the load messages; unregister failures keep 0
    gen1_forms forms;
};
// The gen1 path: file image, node, its set-up, streaming, teardown.
int gen1_play(audio_instance* ai, const gen1_codec& codec);
// The streaming part, from the configuration to the end of stream, on a
// node set up by gen1_node_start with the file image in place; 0, or the
// codec's late failure.
int gen1_stream(audio_instance* ai, const gen1_codec& codec, gen1_node& node);

// gen1 suspend step of the write loop and the read thread.
void gen1_suspend_step(audio_instance* ai);

// The gen1 non-tunnel read thread of the MP3 scheme, and its QCP form.
void* gen1_read_thread(void* instance);
void* qcp_read_thread(void* instance);
// The AMR form: its first line is the instance's amr_read_line.
void* amr_read_thread(void* instance);
// The WMA form: the QCP lines, EBUSY retried during a flush.
void* wma_read_thread(void* instance);
void* adpcm_read_thread(void* instance);

// gen2 streaming: names in the messages and the start-failure text.
struct gen2_codec {
    const char* body;   // the thread body's name
    const char* non_tunnel_note;
    const char* event;  // event thread
    const char* write;  // write thread
    const char* read;   // read thread
    const char* start_failure;
    // AAC forms: timestamps in bytes 24-27, a count of queued reads, the
    // stream-info answer and its own message lines.
    bool aac;
    int (*codec_config)(audio_instance* ai);  // after the frame counter is reset; 0 or -1
};
// Steps from the buffer configuration to the clean-up, on an open node with
// a loaded image and, in tunnel mode, its registered session; closes the
// node. The path's result.
int gen2_stream(audio_instance* ai, const gen2_codec& codec, uint16_t session);
// Tunnel session registration or non-tunnel PCM configuration; 0 or -1.
int gen2_prepare(audio_instance* ai, uint16_t* session);
// The gen2 path after its size check: the non-blocking node, the file image
// (a file that cannot be read plays as empty), `prepare`, then the
// streaming. `kind` names the file in the messages ("MP3", "mp3").
int gen2_play(audio_instance* ai, const char* node, const gen2_codec& codec, const char* kind,
              const char* kind_lower, int (*prepare)(audio_instance* ai, uint16_t* session) = gen2_prepare);

// Control commands of the decoder scheme: pause, resume, flush, quit,
// volume. `flush_note` is put after a flush when not null; with
// `rewind_on_flush` a flush rewinds the file instead of setting the flag;
// `trace` prints "reached here" on entry and before a pause.
int playback_control(void* instance, const char* handler_name, const char* flush_note,
                     bool rewind_on_flush = false, bool trace = false);
