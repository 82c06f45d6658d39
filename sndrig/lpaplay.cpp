/*
 * Plays an MP3 file by decoding it on one node and passing the PCM to a low-power output node
 * through four shared buffers. The play thread loads the file and hands over to gen1_stream with a
 * table that names the gatherer, lpa_read_thread, which fills and queues the buffers. Two event
 * threads serve the nodes: one handles stream info and bitstream errors, the other counts finished
 * buffers free again and sees the output drained. A state per slot holds the mutex, condition and
 * flags that tie them together, so it must outlive the threads using it.
 */
#include "lpaplay.h"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"

namespace {

// The buffers are used as a ring, and free_count starts at this number.
constexpr uint32_t lpa_buffers = 4;
// The mapping, the unmapping, the queued records and the gatherer's fill limit all take this one
// size, so they stay in step when it changes.
constexpr uint32_t lpa_buffer_size = 250000;
constexpr const char* lp_node = "/dev/kvx_pcm_lp_dec";

// The defaults mark an unopened, unmapped buffer, which lets free_buffers clean up after a set-up
// that broke off halfway.
struct lpa_buffer {
    int fd = -1;
    uint8_t* addr = nullptr;
};

// The low-power side of one play: the shared buffers, their free count and
// the flags between the gatherer, the low-power event thread and the body.
struct lpa_state {
    int lp_fd = -1;
    uint16_t session = 0;
    lpa_buffer buffers[lpa_buffers];
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    // Buffers not queued to the node: queue_buffer takes one off, a write-done event in lpa_event
    // puts one back. The one being filled still counts as free.
    int free_count = lpa_buffers;  // under the mutex
    int signalled = 0;             // under the mutex
    // Set by the gatherer at the decoder's end-of-stream mark. From then on lpa_event stops
    // waiting for completions and watches the byte count.
    std::atomic<int> eos{0};
    std::atomic<int> drained{0};
    // Set however the gatherer ends. Without eos it tells the others that no more PCM will come.
    std::atomic<int> gatherer_done{0};
    // Counts bytes, not samples, as it is compared with the node's byte_count.
    std::atomic<uint32_t> pcm_total{0};
    int stream_info_seen = 0;  // the MP3 event thread's
    int errors = 0;
};

// An entry is valid only while lpa_play runs for that slot, so state_of must not be used outside
// that time.
lpa_state* states[context_pool_size];
// Kept apart from the state so that a volume command can read it without touching a state that may
// be gone.
std::atomic<int> lp_sessions[context_pool_size] = {};  // for volume, 0 none

lpa_state& state_of(const audio_instance* ai) { return *states[context_index(ai->slot)]; }

// Bitstream errors raise ai->stop, while a stop of the context shows in the slot; the wait for a
// buffer has to heed both.
bool lpa_stopping(const audio_instance* ai) { return ai->stop || slot_stopping(ai->slot); }

void lpa_signal_free_buffer(lpa_state& L) {
    pthread_mutex_lock(&L.mutex);
    // The flag stays up until the waiter takes it down, and a signal in between is not broadcast.
    // The waiter goes by free_count and wakes every 10 ms anyway, so it still notices the buffer.
    if (!L.signalled) {
        L.signalled = 1;
        pthread_cond_broadcast(&L.cond);
    }
    pthread_mutex_unlock(&L.mutex);
}

// Waits for a free shared buffer in slices, so a stop or a bitstream error
// ends the wait; false then.
bool wait_free_buffer(audio_instance* ai, lpa_state& L) {
    pthread_mutex_lock(&L.mutex);
    bool waited = false;
    while (L.free_count <= 0 && !lpa_stopping(ai)) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 10 * 1000 * 1000;
        // The deadline is absolute and tv_nsec must stay below one second: 995,000,000 plus
        // 10,000,000 becomes one second more and 5,000,000.
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        pthread_cond_timedwait(&L.cond, &L.mutex, &until);
        if (L.signalled) {
            L.signalled = 0;
            waited = true;
        }
    }
    // A free buffer counts even if a stop came in as well; false means that none was free when the
    // wait ended.
    bool ok = L.free_count > 0;
    pthread_mutex_unlock(&L.mutex);
    if (waited) std::puts("wait for LPA free buffer");
    return ok;
}

void queue_buffer(lpa_state& L, uint32_t index, uint32_t length) {
    // The buffer's index travels with the record in a pointer-sized field; it is not an address.
    kvx_audio_aio_buf aio{L.buffers[index].addr, lpa_buffer_size, length,
                          reinterpret_cast<void*>(static_cast<uintptr_t>(index))};
    // Counted down before the write is submitted, so that its completion event cannot raise the
    // count above four first.
    pthread_mutex_lock(&L.mutex);
    int left = --L.free_count;
    pthread_mutex_unlock(&L.mutex);
    if (left <= 0) std::puts("there is no free buffer ");
    int r = audio_ioctl(L.lp_fd, AUDIO_ASYNC_WRITE, &aio);
    if (r < 0) std::printf("error on async write=%d\n", r);
}

// The gatherer: PCM read from the MP3 node filled into the shared buffers.
void* lpa_read_thread(void* arg) {
    audio_instance* ai = static_cast<audio_instance*>(arg);
    lpa_state& L = state_of(ai);
    std::printf("lpa_read Thread, recsize=%d \n", ai->pcm_buf_size);
    uint32_t index = 0, fill = 0;
    // One read's PCM must fit a shared buffer.
    if (ai->pcm_buf_size < gen1_meta_out_size || ai->pcm_buf_size - gen1_meta_out_size > lpa_buffer_size) {
        std::printf("lpa_read: PCM buffer size %d does not fit a shared buffer\n", ai->pcm_buf_size);
        // Skips the loop but not the steps after it, which mark the gatherer as done for the other
        // threads.
        ai->reader_end = 1;
    }
    while (!ai->stop && !ai->reader_end) {
        // With at least one buffer free, the one at index is taken to be free. This rests on
        // buffers coming back in the order they were queued, as lpa_event counts completions
        // without looking at which buffer finished.
        if (!wait_free_buffer(ai, L)) break;
        // A result of 0 ends the gatherer, and a negative one is handled like a failed read.
        int ready = stop_wait_ready(ai->slot, ai->fd, false, &ai->reader_end);
        if (ready == 0) break;
        ssize_t n = ready > 0 ? audio_read(ai->fd, ai->pcm_buf, ai->pcm_buf_size) : -1;
        if (n < 0) {
            if ((ai->flush || ai->outport_flush) && errno == EBUSY) {
                std::puts("Flush in progress");
                stop_sleep(ai->slot, 5000);
                ai->outport_flush = 0;
            } else {
                std::puts("error reading the PCM samples ");
            }
            break;
        }
        if (n == 0) break;
        // Each read starts with a meta block, where a little-endian 1 at byte 10 marks the end of
        // the stream. The PCM follows the block, so a read of just the block's size carries none.
        bool eos = n >= static_cast<ssize_t>(gen1_meta_out_size) && get_u32le(ai->pcm_buf + 10) == 1;
        uint32_t pcm = n > static_cast<ssize_t>(gen1_meta_out_size) ? static_cast<uint32_t>(n) - gen1_meta_out_size : 0;
        if (eos) {
            std::printf("Reached end of file total PCM %d\n", L.pcm_total.load());
            L.eos = 1;
        }
        L.pcm_total += pcm;
        if (pcm == 0 && !eos) {
            std::puts("Unexpected case: read count zero and not EOF");
            break;
        }
        // The stream ended with nothing gathered, so no empty buffer is queued. With fill above 0
        // the code goes on and queues the remainder below.
        if (pcm == 0 && fill == 0) break;
        std::memcpy(L.buffers[index].addr + fill, ai->pcm_buf + gen1_meta_out_size, pcm);
        fill += pcm;
        if (eos) {
            std::puts("Last buffer sent to LPA");
            queue_buffer(L, index, fill);
            break;
        }
        // Queued as soon as another full read might not fit. If a read can bring 4,800 PCM bytes,
        // a fill of 244,800 leaves room for one more, but 249,600 does not, since 254,400 exceeds
        // 250,000. This keeps the memcpy above inside the buffer.
        if (ai->pcm_buf_size - gen1_meta_out_size + fill > lpa_buffer_size) {
            queue_buffer(L, index, fill);
            index = (index + 1) % lpa_buffers;
            fill = 0;
        }
    }
    if (ai->stop) std::puts("Bitstream error notified, exit read thread");
    L.gatherer_done = 1;
    std::free(ai->pcm_buf);
    // lpa_play_thread frees this pointer again at its end, so it must be null by then.
    ai->pcm_buf = nullptr;
    // Gets lpa_event_notify out of its event wait, so that thread can end.
    audio_ioctl(ai->fd, AUDIO_ABORT_GET_EVENT, nullptr);
    std::puts("lpa_dec thread close");
    return nullptr;
}

// Events of the MP3 node.
void* lpa_event_notify(void* arg) {
    audio_instance* ai = static_cast<gen1_event_args*>(arg)->ai;
    lpa_state& L = state_of(ai);
    for (;;) {
        kvx_audio_event e{};
        // A negative result is the one way out of this loop; too many bitstream errors do not
        // leave it directly.
        if (stop_wait_event(ai->slot, ai->fd, &e) < 0) {
            std::puts("event_notify thread exiting: Got Abort event or timedout");
            break;
        }
        switch (e.event_type) {
            case AUDIO_EVENT_SUSPEND:
                std::puts("event_notify: AUDIO_EVENT_SUSPEND");
                ai->suspend = 1;
                break;
            case AUDIO_EVENT_RESUME:
                std::puts("event_notify: AUDIO_EVENT_RESUME");
                ai->suspend = 0;
                break;
            case AUDIO_EVENT_STREAM_INFO: {
                const kvx_audio_bitstream_info& s = e.event_payload.stream_info;
                std::puts("event_notify: AUDIO_EVENT_STREAM_INFO");
                std::printf("codec_type : %d\nchan_info : %d\nsample_rate : %d\nstream_info: %d\n", s.codec_type,
                            s.chan_info, s.sample_rate, s.stream_info);
                ai->channels = s.chan_info;
                ai->sample_rate = s.sample_rate;
                if (L.stream_info_seen) std::puts("warning bitstream has multiple stream info");
                L.stream_info_seen = 1;
                if (!ai->suspend) {
                    // Raised before the flush is requested, so a read that fails with EBUSY
                    // meanwhile is reported as a flush and not as a read error.
                    ai->outport_flush = 1;
                    audio_ioctl(ai->fd, AUDIO_OUTPORT_FLUSH, reinterpret_cast<void*>(1));
                }
                break;
            }
            case AUDIO_EVENT_BITSTREAM_ERROR_INFO: {
                const kvx_audio_bitstream_error_info& s = e.event_payload.error_info;
                std::puts("event_notify: AUDIO_EVENT_BITSTREAM_ERROR_INFO");
                std::printf("codec_type : %d\nerror_count : %d\nerror_type : 0x%8x\n", s.codec_type,
                            s.error_count & 0xffff, s.error_type);
                // Errors before the first stream info are not counted. The sixth counted one stops
                // the play, and testing for exactly 6 keeps later errors from repeating the stop.
                if (L.stream_info_seen && ++L.errors == 6) {
                    std::puts("Too much bit stream error, stop decoding");
                    // Seen by the gatherer, by wait_free_buffer and by the final wait in lpa_play,
                    // which would otherwise go on waiting for an end of stream.
                    ai->stop = 1;
                    ai->reader_end = 1;  // the gatherer ends too
                    audio_ioctl(ai->fd, AUDIO_FLUSH, nullptr);
                }
                break;
            }
            default:
                break;
        }
    }
    std::puts("event_notify thread close");
    return nullptr;
}

struct lpa_event_args {
    audio_instance* ai;
    lpa_state* state;
};

// Events and statistics of the low-power node.
void* lpa_event(void* arg) {
    audio_instance* ai = static_cast<lpa_event_args*>(arg)->ai;
    lpa_state& L = *static_cast<lpa_event_args*>(arg)->state;
    std::puts("lpa_event thread started");
    while (!slot_stopping(ai->slot)) {
        pthread_mutex_lock(&L.mutex);
        int free_now = L.free_count;
        pthread_mutex_unlock(&L.mutex);
        // With 3 or fewer free, at least one buffer is with the node and a completion can be
        // expected. With 4 free there is nothing to wait for, so the thread polls below instead.
        if (!L.eos && free_now <= static_cast<int>(lpa_buffers) - 1) {
            std::printf("%s: AUDIO_GET_EVENT\n", "lpa_event");
            kvx_audio_event e{};
            if (stop_wait_event(ai->slot, L.lp_fd, &e) < 0) {
                std::printf("%s: errno #%d", "lpa_event", errno);
                break;
            }
            std::printf("%s: event %d in_free_cnt %d \n", "lpa_event", e.event_type, free_now);
            if (e.event_type == AUDIO_EVENT_WRITE_DONE) {
                pthread_mutex_lock(&L.mutex);
                ++L.free_count;
                pthread_mutex_unlock(&L.mutex);
                // Called after the unlock because it takes the same mutex itself.
                lpa_signal_free_buffer(L);
            }
            continue;
        }
        kvx_audio_stats stats{};
        audio_ioctl(L.lp_fd, AUDIO_GET_STATS, &stats);
        std::printf("current sample consumed %d bytes consumed %d\n", stats.sample_count, stats.byte_count);
        if (!L.eos) {
            // The gatherer ended without end of stream, so the thread leaves with drained still 0;
            // lpa_play ends its wait on the same two flags.
            if (L.gatherer_done) break;
            stop_sleep(ai->slot, 10000);
            continue;
        }
        // All but the last buffer consumed.
        while (L.pcm_total >= uint64_t{stats.byte_count} + lpa_buffer_size && stop_sleep(ai->slot, 10000))
            audio_ioctl(L.lp_fd, AUDIO_GET_STATS, &stats);
        // With 1,000,000 bytes of PCM, the loop above ends once byte_count passes 750,000, unless
        // a stop comes first, so less than one buffer's worth is left for the fsync. The flag
        // follows the fsync because lpa_play starts to tear down as soon as it sees it.
        audio_fsync(L.lp_fd);
        L.drained = 1;
        break;
    }
    std::puts("lpa_event thread closed");
    return nullptr;
}

// The settings that gen1_stream works from. They are filled by position, so an entry left out or
// moved would shift the meaning of those after it.
const gen1_codec lpa_gen1 = {
    "/dev/kvx_mp3",
    nullptr,
    -1,
    "",
    "",
    "lpa_play: cannot open nt MP3 device",
    false,
    nullptr,
    "config_rec.pcm_feedback = %d, \t\tconfig_rec.buffer_count = %d , \t\tconfig_rec.buffer_size=%d \n",
    0,
    "lpa_play: Unable to start driver",
    // The repeat count in the middle is always 0 and prints nothing.
    "lpa_play: instance=%d cntW=%.0d%d\n",
    "Flush done\n",
    " File reached end or quit cmd issued, exit loop",
    "",
    0,
    "end of lpa play",
    nullptr,
    nullptr,
    false,
    {meta_in_short_size, true, nullptr, false, lpa_read_thread, nullptr, false, true, nullptr, true, false, 0, false,
     nullptr, nullptr, "writing buffer                                                for EOS failed", nullptr, nullptr,
     0},
};

// Opens, maps and registers the four shared buffers; -1 after the message.
int setup_buffers(lpa_state& L) {
    std::puts("register pmem");
    for (uint32_t i = 0; i < lpa_buffers; ++i) {
        lpa_buffer& b = L.buffers[i];
        b.fd = audio_open("/dev/pmem_adsp", O_RDWR);
        std::printf("%s: ipmem_fd %x\n", "initiate_play", b.fd);
        // Breaking off leaves the earlier buffers open and mapped; lpa_play passes through
        // free_buffers on failure too.
        if (b.fd < 0) return -1;
        b.addr = static_cast<uint8_t*>(audio_mmap(b.fd, lpa_buffer_size));
        std::printf("%s:pmem_ptr[%d] =%p\n", "initiate_play", i, static_cast<void*>(b.addr));
        if (!b.addr) return -1;
        // Registers the mapped address with the node; queue_buffer later submits the same address.
        kvx_audio_buffer_info info{b.fd, b.addr};
        int r = audio_ioctl(L.lp_fd, AUDIO_REGISTER_BUFFER, &info);
        if (r < 0) {
            std::printf("error on register pmem=%d\n", r);
            return -1;
        }
    }
    return 0;
}

void free_buffers(lpa_state& L) {
    for (lpa_buffer& b : L.buffers) {
        // Each part is tested by itself, since a buffer may be open but not mapped. The reset
        // below makes a repeated call do nothing.
        if (b.addr) audio_munmap(b.addr, lpa_buffer_size);
        if (b.fd >= 0) audio_close(b.fd);
        b = lpa_buffer{};
    }
}

int lpa_play(audio_instance* ai, lpa_state& L) {
    context_slot* slot = ai->slot;
    ai->fd = audio_open("/dev/kvx_mp3", O_RDWR);
    if (ai->fd < 0) {
        std::perror("lpa_play: cannot open nt MP3 device");
        return -1;
    }
    L.lp_fd = audio_open(lp_node, O_WRONLY | O_NONBLOCK);
    if (L.lp_fd < 0) {
        std::perror("pcm_play: cannot open pcm_lp device");
        audio_close(ai->fd);
        ai->fd = -1;
        return -1;
    }
    // Null while the set-up succeeds, a text for perror, or an empty string when there is nothing
    // more to print. The failed path shares the release steps at the bottom, with result left at
    // -1.
    const char* failure = nullptr;
    bool registered = false;
    if (audio_ioctl(L.lp_fd, AUDIO_GET_SESSION_ID, &L.session) < 0) {
        failure = "could not get decoder session id\n";
    } else if (devmgr_register_session(L.session, devmgr_rx) < 0) {
        failure = "";
    } else {
        registered = true;
        // From here on volume commands reach this play; before that they find 0 and do nothing.
        lp_sessions[context_index(slot)] = L.session;
        std::puts(" start play back ");
    }
    kvx_audio_config cfg{};
    if (!failure) {
        if (audio_ioctl(L.lp_fd, AUDIO_GET_CONFIG, &cfg) < 0) {
            failure = "could not get config";
        } else {
            // The node's own values were read first and are sent back with just the rate changed.
            // The rate is the slot's, not the one the stream info event reports later.
            cfg.sample_rate = static_cast<uint32_t>(slot->sample_rate);
            std::printf(" LPA: sample rate =%d\n", cfg.sample_rate);
            if (audio_ioctl(L.lp_fd, AUDIO_SET_CONFIG, &cfg) < 0)
                failure = "could not set config";
            else if (audio_ioctl(L.lp_fd, AUDIO_START, nullptr) < 0)
                failure = "lpa_play: Unable to start driver";
        }
    }
    if (!failure && setup_buffers(L) < 0) failure = "";
    int result = -1;
    if (failure) {
        if (*failure) std::perror(failure);
    } else {
        std::printf(" in_free_cnt =%d\n", L.free_count);
        // These arguments live in this block, so the thread must be joined before the block ends.
        lpa_event_args lp_args{ai, &L};
        pthread_t lp_events{};
        bool have_lp_events = pthread_create(&lp_events, nullptr, lpa_event, &lp_args) == 0;
        gen1_node node;
        playback_set_event_fd(ai, ai->fd);
        node.event_args = {ai, true, false};
        node.have_event = pthread_create(&node.event, nullptr, lpa_event_notify, &node.event_args) == 0;
        ai->gen1 = &lpa_gen1;
        result = gen1_stream(ai, lpa_gen1, node);
        // Drained, or the gatherer ended without end of stream, or decoding
        // stopped on bitstream errors, or the slot stopped.
        while (!L.drained && !(L.gatherer_done && !L.eos) && !ai->stop && stop_sleep(slot, 10000)) {
        }
        // The wait above needs drained, not just eos, so that PCM still queued at the end of the
        // stream is played out before the teardown.
        if (gen1_node_end(ai, node) < 0) result = -1;
        // If the output never drained, lpa_event may still sit in its event wait, and the abort
        // lets the join below return.
        audio_ioctl(L.lp_fd, AUDIO_ABORT_GET_EVENT, nullptr);
        if (have_lp_events) pthread_join(lp_events, nullptr);
    }
    audio_ioctl(L.lp_fd, AUDIO_STOP, nullptr);
    // Comes after the stop because the node plays straight from this memory.
    free_buffers(L);
    if (registered) {
        // Taken back before the session is unregistered, so a volume command no longer picks it
        // up.
        lp_sessions[context_index(slot)] = 0;
        devmgr_unregister_session(L.session, devmgr_rx);
    }
    audio_close(L.lp_fd);
    if (ai->fd >= 0) audio_close(ai->fd);
    ai->fd = -1;
    return result;
}

void* lpa_play_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    audio_instance* ai = static_cast<audio_instance*>(slot->instance);
    int result = -1;
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::fprintf(stderr, "playlpa: cannot open '%s'\n", slot->file_path);
    } else {
        int loaded = load_file(file, &ai->image, &ai->file_length);
        audio_close(file);
        if (loaded == 0) {
            std::printf(" play_file: count=%d,next=%p\n", ai->file_length, static_cast<void*>(ai->image));
            playback_rewind(ai);
            lpa_state* L = new lpa_state();
            pthread_mutex_init(&L->mutex, nullptr);
            pthread_cond_init(&L->cond, nullptr);
            // Needed before lpa_play, whose threads find the state by slot.
            states[context_index(slot)] = L;
            result = lpa_play(ai, *L);
            states[context_index(slot)] = nullptr;
            pthread_cond_destroy(&L->cond);
            pthread_mutex_destroy(&L->mutex);
            delete L;
        }
    }
    // Reached on the failed paths too, where the pointers may be null, which free accepts.
    std::free(ai->image);
    ai->image = nullptr;
    std::free(ai->pcm_buf);
    ai->pcm_buf = nullptr;
    release_context(slot, audio_instance_free);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

// Defaults go into the slot first and tokens then overwrite them. A token without a known prefix
// is taken as the path, and the last such token wins.
int lpaplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return 0;
    copy_token(slot->file_path, "/data/data.mp3");
    slot->sample_rate = 44100;
    slot->channels = 2;
    slot->context_type = 18;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        // The instance could not be made, so the slot goes back without a function to free one.
        release_context(slot);
        return -1;
    }
    ai->err_threshold = 1;
    ai->mode = 1;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-rate=", 4) == 0)
            slot->sample_rate = std::atoi(value_after(tok, 6));
        else if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else
            copy_token(slot->file_path, tok);
    }
    std::printf("%s : sample_rate=%d id=%d\n", "lpaplay_read_params", slot->sample_rate, slot->id);
    // Set before the start, since the thread takes its instance from the slot. If the start fails,
    // the release here frees it; otherwise the thread does so at its end.
    slot->instance = ai;
    if (start_context_thread(slot, lpa_play_thread) != 0) release_context(slot, audio_instance_free);
    return 0;
}

// Gives -1 only when the token or the instance is missing; other commands and malformed values are
// ignored with 0.
int lpa_play_control_handler(void* instance) {
    const char* tok = next_token();
    audio_instance* ai = static_cast<audio_instance*>(instance);
    if (!tok || !ai) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "lpa_play_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "volume") != 0) return 0;
    tok = next_token();
    if (!tok || std::strncmp(tok, "-value=", 7) != 0) return 0;
    int value = std::atoi(tok + 7);
    // A value of 0 means that the play has no registered session yet or no longer has one, and the
    // command is then dropped.
    int session = lp_sessions[context_index(ai->slot)];
    if (session == 0) return 0;
    std::printf("session %d - volume %d \n", session, value);
    std::printf("session volume result %d\n", kvx_set_volume(session, static_cast<float>(value)));
    return 0;
}

void playlpa_help() {
    std::printf("Play lpa file: type \n echo \"playlpa path_of_mp3_file -id=xxx\" > /tmp/sndbench \nSupported control "
                "command: volume \n ");
}
