/*
 * Plays encoded audio files through driver nodes in two ways: the gen1 functions use blocking
 * reads and writes, and the gen2 functions hand two shared-memory buffers per direction back and
 * forth with asynchronous requests and events. A nonzero ai->mode selects non-tunnel play, where
 * decoded PCM comes back to a read thread that stores or plays it; zero selects tunnel play, where
 * the decoder session is routed to the receive device. The play thread runs ai->play, then frees
 * the file image and PCM buffer and releases the context. Control commands and event threads steer
 * a running play through flags in the instance, and long waits are cut into slices so that
 * slot->stop is noticed soon.
 */
#include "playback.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"

namespace {

// A returned output buffer with this value as its frame count holds no PCM; its end-of-stream flag
// is looked up 20 bytes behind the header instead.
constexpr uint32_t gen2_status_only = 0xffffffffu;
// Bytes per frame record behind the header of an output buffer. The read thread uses two fields of
// it: the PCM offset at byte 0 and the PCM size at byte 4.
constexpr size_t gen2_frame_record = 24;

// Keeps the low 32 bits of an address for log lines with 32-bit formats; the result can't be
// turned back into a pointer on a 64-bit build.
unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Stores byte by byte, so neither host byte order nor alignment of p matters: 0x00030000 becomes
// 00 00 03 00.
void put_u32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Header layout: own size at byte 18, time stamp words at 20 and 24, flags at 28. The header is
// cleared first because buffers are reused and would otherwise keep old bytes. Flag value 1 marks
// end of stream, and the gen2 threads read it back at offset 28.
void meta_in(uint8_t* out, uint32_t ts_low, uint32_t ts_high, uint32_t flags) {
    std::memset(out, 0, meta_in_size);
    out[18] = meta_in_size;
    put_u32le(out + 20, ts_low);
    put_u32le(out + 24, ts_high);
    put_u32le(out + 28, flags);
}

// Must run before the event, read and write threads exist. next_index starts at 0, and gen2_stream
// moves it to 1 once buffer 0 is queued.
void side_init(gen2_side& s) {
    pthread_mutex_init(&s.mutex, nullptr);
    pthread_cond_init(&s.cond, nullptr);
    s.returned = 0;
    s.returned_index = 0;
    s.next_index = 0;
}

// Valid once no thread can wait on this side; gen2_stream gets there by joining the event thread,
// which itself joins the reader and writer.
void side_destroy(gen2_side& s) {
    pthread_mutex_destroy(&s.mutex);
    pthread_cond_destroy(&s.cond);
}

// Posts one returned buffer to the waiting thread. There is room for a single return: while one is
// unconsumed, a further call replaces the index and needs no second wake.
void side_signal(gen2_side& s, uint32_t index) {
    pthread_mutex_lock(&s.mutex);
    s.returned_index = index;
    if (!s.returned) {
        s.returned = 1;
        pthread_cond_broadcast(&s.cond);
    }
    pthread_mutex_unlock(&s.mutex);
}

// Waits for a returned buffer; false when the event thread ended first. The
// event thread ends on stop; the wait looks at the flag in slices all the same.
bool side_wait(gen2_side& s, const gen2_handoff& h, const context_slot* slot, uint32_t* index) {
    // The mutex covers both the test of returned and its reset, so a signal can't slip in between
    // and be lost.
    pthread_mutex_lock(&s.mutex);
    while (!s.returned && !h.ended && !slot_stopping(slot)) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        // pthread_cond_timedwait takes an absolute time, and tv_nsec must stay below one second,
        // hence the carry: 995000000 + 20000000 gives 1015000000, which becomes 15000000 with
        // tv_sec one higher.
        until.tv_nsec += 20 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        // The result isn't needed: after a timeout, a spurious wake or a signal the loop condition
        // decides again.
        pthread_cond_timedwait(&s.cond, &s.mutex, &until);
    }
    // A return that is already posted wins over ended and stop, so the last buffer still reaches
    // its thread after the event loop has finished. When the result is false, *index is stale and
    // callers leave it alone.
    bool got = s.returned != 0;
    s.returned = 0;
    *index = s.returned_index;
    pthread_mutex_unlock(&s.mutex);
    return got;
}

// Sets ended under the side's mutex, so a thread between its test and its wait can't miss the
// broadcast. The flag is shared by both sides but the condition variables aren't, so the event
// thread calls this for input and output.
void side_end(gen2_side& s, gen2_handoff& h) {
    pthread_mutex_lock(&s.mutex);
    h.ended = 1;
    pthread_cond_broadcast(&s.cond);
    pthread_mutex_unlock(&s.mutex);
}

// Lives on the stack of gen2_stream and is passed on to the reader and writer. That holds because
// gen2_stream joins the event thread before it returns, and the event thread joins the other two.
struct gen2_thread_args {
    audio_instance* ai;
    const gen2_codec* codec;
};

// The gen2 buffer rule; true when the buffer carries end of stream.
bool gen2_fill(audio_instance* ai, uint32_t index, bool aac_stamp) {
    pmem_entry& e = ai->input_pmem[index];
    uint32_t input_chunk = static_cast<uint32_t>(ai->settings.input_chunk);
    uint32_t chunk = ai->bytes_left < input_chunk ? ai->bytes_left : input_chunk;
    bool eos = false;
    // Non-tunnel buffers start with a header, and an empty chunk becomes a header-only buffer
    // flagged as end of stream. With 5000 bytes left and an input chunk of 2048, the chunks are
    // 2048, 2048, 904 and then 0 with the flag. Tunnel buffers have no place for a flag, so the
    // result there stays false and the write thread watches bytes_left.
    if (ai->mode) {
        eos = chunk == 0;
        // The AAC form puts the buffer counter in the high time stamp word with a zero low word;
        // the other form puts it in the upper half of the low word.
        if (aac_stamp)
            meta_in(e.addr, 0, ai->frame_counter++, eos ? 1 : 0);
        else
            meta_in_gen2(e.addr, ai->frame_counter++, eos ? 1 : 0);
        std::memcpy(e.addr + meta_in_size, ai->cursor, chunk);
        e.data_len = chunk + meta_in_size;
    } else {
        std::memcpy(e.addr, ai->cursor, chunk);
        ++ai->frame_counter;
        e.data_len = chunk;
    }
    // cursor and bytes_left move by the same amount, which keeps the next copy inside the image.
    ai->cursor += chunk;
    ai->bytes_left -= chunk;
    return eos;
}

// The buffer's index travels in private_data and comes back with the completion event, which is
// how the event thread tells the two buffers apart. A read request announces no data, just its
// capacity.
int queue(audio_instance* ai, uint32_t request, const pmem_entry& e) {
    kvx_audio_aio_buf b{e.addr, e.size, request == AUDIO_ASYNC_READ ? 0 : e.data_len,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(e.index))};
    return audio_ioctl(ai->fd, request, &b);
}

// Fills and queues the free input buffer, then waits for the driver to return one, which becomes
// the next to fill. As gen2_stream has already queued buffer 0, the first pass sends buffer 1 and
// both are in flight. Once end of stream is sent, the loop just collects returned buffers until
// the flagged one is back.
void* gen2_write_thread(void* arg) {
    const gen2_thread_args* a = static_cast<const gen2_thread_args*>(arg);
    audio_instance* ai = a->ai;
    const char* name = a->codec->write;
    gen2_handoff& h = ai->handoff;
    bool drain = false;
    for (;;) {
        if (!h.eos_sent) {
            // Tunnel play can't flag its end in a buffer, so running out of data leads to the
            // drain below instead.
            if (!ai->mode && ai->bytes_left == 0) {
                drain = true;
                break;
            }
            uint32_t index = ai->handoff.in.next_index;
            if (gen2_fill(ai, index, a->codec->aac)) {
                std::printf("%s:Done reading file\n", name);
                std::printf("%s:Send EOS on I/N Put\n", name);
                h.eos_sent = 1;
            }
            const pmem_entry& e = ai->input_pmem[index];
            if (a->codec->aac)
                std::printf("%s:ASYNC_WRITE addr %p len %d, filled_sz = %d\n", name, static_cast<void*>(e.addr),
                            e.data_len, e.data_len);
            else
                std::printf("%s:ASYNC_WRITE addr %p len %d\n", name, static_cast<void*>(e.addr), e.data_len);
            if (queue(ai, AUDIO_ASYNC_WRITE, e) < 0) {
                std::printf("error on async write=%d\n", -1);
                // The event thread tests failed at the top of its loop, and gen2_stream turns it
                // into a -1 result.
                h.failed = 1;
                break;
            }
        }
        uint32_t index;
        if (!side_wait(h.in, h, ai->slot, &index)) break;
        h.in.next_index = index;
        // The header written by gen2_fill is still in the buffer, as nothing refills it before
        // this test. Getting the flagged buffer back means the driver is done with the input.
        if (ai->mode && get_u32le(ai->input_pmem[index].addr + 28) == 1) {
            std::printf("%s:Received EOS buffer back at i/p 0x%8x\n", name, addr32(ai->input_pmem[index].addr));
            break;
        }
    }
    if (drain) {
        std::printf("%s:Wait for data to drain out\n", name);
        stop_fsync(ai->slot, ai->fd, nullptr);
        // Set before the abort on purpose: stop_wait_event goes on past timeouts without looking
        // at write_done, so the abort gets the event thread out of its wait, and it must then find
        // the flag at the top of its loop.
        h.write_done = 1;
        stop_sleep(ai->slot, 1000000);
        audio_ioctl(ai->fd, AUDIO_ABORT_GET_EVENT, nullptr);
    }
    std::printf("%s:exit\n", name);
    return nullptr;
}

// Opens the gen2 output: a WAV file, or a PCM playback node routed to the
// current receive device. Its descriptor, -1 on failure.
int open_gen2_output(audio_instance* ai, uint16_t* session) {
    if (ai->settings.write_to_file) {
        int out = audio_create_file(ai->out_path, O_RDWR);
        if (out < 0) {
            std::perror("Cannot open audio sink device");
            return -1;
        }
        // Leaves room for the WAV header, which can be written only when the number of sample
        // bytes is known, at the end of the read thread.
        audio_lseek(out, wav_header_size, SEEK_SET);
        return out;
    }
    int out = audio_open(ai->out_path, O_WRONLY);
    if (out < 0) {
        std::perror("Cannot open audio sink device");
        return -1;
    }
    // Turns true inside the else-if chain, through the comma operator, as soon as routing has
    // worked. The failure path below can then undo the routing exactly when it was made.
    bool registered = false;
    kvx_audio_config cfg{};
    const char* failure = nullptr;
    // The id goes to the caller's variable, since the read thread needs it again to remove the
    // routing after the last write.
    if (audio_ioctl(out, AUDIO_GET_SESSION_ID, session) < 0) {
        failure = "could not get pcm decoder session id\n";
    } else {
        std::printf("pcm decoder session id %d\n", *session);
        if (devmgr_register_session(*session, devmgr_rx) < 0)
            failure = "could not route pcm decoder stream\n";
        else if ((registered = true, audio_ioctl(out, AUDIO_GET_CONFIG, &cfg) < 0))
            failure = "could not get pcm config";
    }
    if (!failure) {
        // Only format fields change; the other settings stay as the node reported them.
        cfg.channel_count = ai->channels;
        cfg.sample_rate = ai->sample_rate;
        if (audio_ioctl(out, AUDIO_SET_CONFIG, &cfg) < 0)
            failure = "could not set pcm config";
        else if (audio_ioctl(out, AUDIO_START, nullptr) < 0)
            failure = "could not start pcm playback node";
    }
    if (!failure) return out;
    std::perror(failure);
    if (registered) devmgr_unregister_session(*session, devmgr_rx);
    audio_close(out);
    return -1;
}

// Collects decoded PCM with two output buffers in turn. When one comes back, the other is queued
// first, so the driver has somewhere to decode to while the returned one is parsed. Starting with
// buffer 0 queued and next_index 1: buffer 0 returns, 1 is queued, 0 is written out and becomes
// the next to queue.
void* gen2_read_thread(void* arg) {
    const gen2_thread_args* a = static_cast<const gen2_thread_args*>(arg);
    audio_instance* ai = a->ai;
    const char* name = a->codec->read;
    gen2_handoff& h = ai->handoff;
    uint16_t session = 0;
    if (a->codec->aac) {
        std::puts("*********************************");
        std::printf("%s:fw=%d\n", name, ai->settings.write_to_file);
        std::puts("*********************************");
    }
    int out = open_gen2_output(ai, &session);
    if (out < 0) {
        std::printf("%s:exit\n", name);
        // The event thread joins this thread without reading its result.
        return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    }
    ai->wav.data_size = 0;
    for (;;) {
        uint32_t prepared = h.out.next_index;
        const pmem_entry& next = ai->output_pmem[prepared];
        uint32_t index;
        if (!side_wait(h.out, h, ai->slot, &index)) break;
        // A wake after an output-port flush with no read queued: queue one,
        // nothing came back to read.
        bool requeue = h.requeue;
        // The event thread sets requeue together with returned, so it is valid once side_wait has
        // succeeded; clearing it here limits it to one wake.
        h.requeue = 0;
        // After a plain return the buffer that came back is the next to queue. After a requeue
        // wake index is stale, so the partner of the buffer now being queued is taken: prepared 1
        // gives 0.
        h.out.next_index = requeue ? 1 - prepared : index;
        std::printf("%s:ASYNC_READ addr %p len %d\n", name, static_cast<void*>(next.addr), next.size);
        if (queue(ai, AUDIO_ASYNC_READ, next) < 0) {
            std::puts("error on async read");
            h.failed = 1;
            break;
        }
        // Counted for AAC alone, where the event thread must know after an output flush whether a
        // read is still outstanding.
        if (a->codec->aac) ++h.pending_reads;
        if (requeue) continue;
        const pmem_entry& got = ai->output_pmem[index];
        const uint8_t* b = got.addr;
        uint32_t frames = get_u32le(b + 28);
        std::printf("nr of frames %d\n", frames);
        // A status buffer carries no samples: it ends the thread when its flag is 1 and is skipped
        // otherwise. Its partner has been queued above in both cases.
        if (frames == gen2_status_only) {
            if (get_u32le(b + meta_in_size + 20) == 1) {
                std::printf("%s:Received EOS at output port 0x%8x\n", name, addr32(b));
                break;
            }
            continue;
        }
        // The records and the PCM they describe stay inside the buffer.
        uint32_t room = got.size - meta_in_size;
        // The count comes from the buffer, so it is cut to the whole records that fit: 100 bytes
        // of room hold 4 records of 24 bytes.
        if (frames > room / gen2_frame_record) frames = room / gen2_frame_record;
        uint32_t total = 0;
        // The frames are taken as one contiguous block, so the record sizes are summed and only
        // the first record's offset is used. Offsets count from the end of the header.
        for (uint32_t f = 0; f < frames; ++f) total += get_u32le(b + meta_in_size + f * gen2_frame_record + 4);
        uint32_t offset = frames ? get_u32le(b + meta_in_size) : 0;
        if (offset > room) offset = room;
        // offset has been limited to room just before, so the subtraction can't wrap. With room
        // 1000, offset 72 and total 1200, 928 bytes are written.
        if (total > room - offset) total = room - offset;
        std::printf("total size %d\n", total);
        std::printf("%s: Read Size %d offset %d\n", name, total, offset);
        if (total > 0 && audio_write(out, b + meta_in_size + offset, total) == static_cast<ssize_t>(total))
            ai->wav.data_size += total;
    }
    // data_size is final at this point, so the header can describe the samples already in the
    // file.
    if (ai->settings.write_to_file) {
        ai->wav.sample_rate = ai->sample_rate;
        ai->wav.channels = ai->channels;
        wav_write_header(out, ai->wav);
    } else {
        // Gives the playback node up to a second for samples it still holds before its routing is
        // removed and it is closed; a stop cuts this short.
        stop_sleep(ai->slot, 1000000);
        if (devmgr_unregister_session(session, devmgr_rx) < 0) std::perror("could not deroute pcm decoder stream\n");
    }
    audio_close(out);
    std::printf("%s:exit\n", name);
    return nullptr;
}

// Runs the gen2 play: it starts the writer and, in non-tunnel mode, the reader, turns driver
// events into buffer returns for them, and joins both before it ends. The helpers never wait for
// driver events themselves, so they depend on this loop or on side_end to wake them.
void* gen2_event_thread(void* arg) {
    const gen2_thread_args* a = static_cast<const gen2_thread_args*>(arg);
    audio_instance* ai = a->ai;
    const char* name = a->codec->event;
    gen2_handoff& h = ai->handoff;
    h.write_done = 0;
    pthread_t reader{}, writer{};
    bool have_reader = ai->mode && pthread_create(&reader, nullptr, gen2_read_thread, const_cast<gen2_thread_args*>(a)) == 0;
    bool have_writer = pthread_create(&writer, nullptr, gen2_write_thread, const_cast<gen2_thread_args*>(a)) == 0;
    for (;;) {
        // Tunnel play is over when the writer has drained the node. Non-tunnel play waits for end
        // of stream on the output side, because decoded data may still follow after the last input
        // buffer is back. Without a writer nothing would feed the node, so the loop isn't entered.
        if (h.write_done || (ai->mode && h.eos_out) || !have_writer || h.failed || slot_stopping(ai->slot)) break;
        kvx_audio_event e{};
        if (stop_wait_event(ai->slot, ai->fd, &e) < 0) {
            if (slot_stopping(ai->slot) || ai->quit) break;
            // A node that fails every wait (closed, aborted) is asked again
            // after a pause.
            std::printf("%s: errno #%d", name, errno);
            // Keeps a wait that fails at once from turning into a busy loop.
            stop_sleep(ai->slot, stop_slice_ms * 1000u);
            continue;
        }
        const kvx_audio_aio_buf& b = e.event_payload.aio_buf;
        // private_data holds the index set by queue; the mask keeps it at 0 or 1, the range of the
        // two-entry buffer arrays.
        uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.private_data)) & 1;
        if (e.event_type == static_cast<int32_t>(AUDIO_EVENT_WRITE_DONE)) {
            // Tunnel buffers carry no header: any length comes back.
            if (ai->mode && b.data_len < static_cast<uint32_t>(meta_in_size)) {
                std::printf("%s:AUDIO_EVENT_WRITE_DONE:unexpected length\n", name);
                continue;
            }
            std::printf("%s:WRITE_DONE: addr %p len %d\n", name, b.buf_addr, b.data_len);
            if (ai->mode && get_u32le(ai->input_pmem[index].addr + 28) == 1)
                std::printf("%s:Received EOS at input 0x%8x\n", name, addr32(ai->input_pmem[index].addr));
            // Hands the input buffer back to the write thread, which may refill it from now on, so
            // the flag test above has to come first.
            side_signal(h.in, index);
        } else if (e.event_type == static_cast<int32_t>(AUDIO_EVENT_READ_DONE)) {
            if (b.buf_len == 0) std::puts("Warning buf_len Zero");
            // Without a full header the frame count and flags can't be read, so such a buffer
            // isn't passed on. The AAC form skips this test.
            if (!a->codec->aac && b.data_len < static_cast<uint32_t>(meta_in_size)) {
                std::printf("%s:AUDIO_EVENT_READ_DONE:unexpected length\n", name);
                continue;
            }
            std::printf("%s: READ_DONE: addr %p len %d\n", name, b.buf_addr, b.data_len);
            if (a->codec->aac && h.pending_reads > 0) --h.pending_reads;
            const uint8_t* out = ai->output_pmem[index].addr;
            if (get_u32le(out + meta_in_size + 20) == 1) {
                std::printf("%s:Received EOS event at output 0x%8x\n", name, addr32(out));
                // Ends this loop at its next pass. The buffer signalled below is still processed
                // by the reader, since side_wait hands over a posted return even after ended is
                // set.
                h.eos_out = 1;
            }
            side_signal(h.out, index);
        } else if (a->codec->aac && e.event_type == static_cast<int32_t>(AUDIO_EVENT_STREAM_INFO)) {
            std::puts("aac_dec_event_gen2: STREAM_INFO EVENT FROM DRIVER");
            std::printf("chan_info : %d, sample_rate : %d\n", e.event_payload.stream_info.chan_info,
                        e.event_payload.stream_info.sample_rate);
            if (ai->mode) {
                ai->outport_flush = 1;
                audio_ioctl(ai->fd, AUDIO_OUTPORT_FLUSH, nullptr);
                ai->outport_flush = 0;
                std::puts("aac_dec_event_gen2: outport flush complete. trigger async_read");
                // With no read outstanding, no READ_DONE event will follow and the reader would
                // wait in vain. It is woken with requeue set, which makes it queue a buffer
                // without parsing one.
                if (h.pending_reads == 0) {
                    pthread_mutex_lock(&h.out.mutex);
                    // If a return is already posted, the reader will queue its next buffer on its
                    // own and no extra wake is needed.
                    if (!h.out.returned) {
                        h.out.returned = 1;
                        h.requeue = 1;
                        pthread_cond_broadcast(&h.out.cond);
                    }
                    pthread_mutex_unlock(&h.out.mutex);
                }
            }
        } else {
            std::printf("%s: -Unknown event- %d\n", name, e.event_type);
        }
    }
    // Both sides must be ended before the joins: a reader or writer blocked in side_wait leaves
    // only on a return, on ended or on a slot stop.
    side_end(h.in, h);
    side_end(h.out, h);
    if (have_writer) pthread_join(writer, nullptr);
    if (have_reader) pthread_join(reader, nullptr);
    std::printf("%s:exit\n", name);
    return nullptr;
}

// Opens, maps and registers one shared-memory buffer; 0 or a failure result.
int setup_pmem(audio_instance* ai, pmem_entry& e, uint32_t index, uint32_t size, const gen2_codec& codec,
               const char* kind) {
    // The descriptor and address go straight into e, so a failure at a later step leaves a
    // half-built entry that gen2_stream clears with free_pmem.
    e.fd = audio_open("/dev/pmem_audio", O_RDWR);
    if (e.fd < 0) {
        std::perror("/dev/pmem_audio");
        return -1;
    }
    std::printf("%s: %spmem_fd %x\n", codec.body, kind, e.fd);
    // The full buffer size is mapped whatever size says; size just limits what a read request
    // offers to the driver.
    e.addr = static_cast<uint8_t*>(audio_mmap(e.fd, pmem_buffer_size));
    std::printf("%s:%spmem_ptr[%d] %x\n", codec.body, kind, index, addr32(e.addr));
    if (!e.addr) {
        std::perror("/dev/pmem_audio");
        return -1;
    }
    kvx_audio_buffer_info info{e.fd, e.addr};
    // The buffer must be registered with the decoder node before gen2_stream or a thread queues it
    // there.
    int r = audio_ioctl(ai->fd, AUDIO_REGISTER_BUFFER, &info);
    if (r < 0) {
        std::printf("error on register %spmem=%d\n", kind, r);
        return r;
    }
    e.size = size;
    e.data_len = 0;
    e.index = index;
    return 0;
}

// Works on entries that were never or only partly set up, because audio_instance_create starts
// descriptors at -1 and a null address is skipped. Resetting both fields makes a second call do
// nothing.
void free_pmem(pmem_entry& e) {
    if (e.addr) audio_munmap(e.addr, pmem_buffer_size);
    if (e.fd >= 0) audio_close(e.fd);
    e.addr = nullptr;
    e.fd = -1;
}

}  // namespace

// Returns null when memory runs out. Memory from calloc with a constructor run in place must be
// given back by a destructor call and free, as audio_instance_free does; delete would not match.
audio_instance* audio_instance_create(context_slot* slot) {
    void* mem = std::calloc(1, sizeof(audio_instance));
    if (!mem) return nullptr;
    audio_instance* ai = new (mem) audio_instance();
    ai->fd = -1;
    ai->slot = slot;
    // Zero is a valid descriptor, so unopened buffers need -1 for free_pmem to leave them alone.
    for (int i = 0; i < 2; ++i) ai->input_pmem[i].fd = ai->output_pmem[i].fd = -1;
    return ai;
}

// Takes void* so that it fits release_context as the callback; null is accepted.
void audio_instance_free(void* instance) {
    audio_instance* ai = static_cast<audio_instance*>(instance);
    if (!ai) return;
    ai->~audio_instance();
    std::free(ai);
}

namespace {

// Thread body behind every start_play_thread call. The play function leaves image and pcm_buf to
// be freed here, after its own threads have been joined.
void* play_trampoline(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    audio_instance* ai = static_cast<audio_instance*>(slot->instance);
    int result = ai->play(ai);
    std::free(ai->pcm_buf);
    std::free(ai->image);
    ai->pcm_buf = ai->image = nullptr;
    // free_line is a format taking the instance address. It is printed before release_context,
    // which is handed the function that frees ai; from there on only the local result is used.
    std::printf(ai->free_line, addr32(ai));
    release_context(slot, audio_instance_free);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

// slot->instance must already be set. play and free_line are stored before the thread starts,
// because the trampoline reads them without any lock.
int start_play_thread(context_slot* slot, int (*play)(audio_instance* ai), const char* free_line) {
    audio_instance* ai = static_cast<audio_instance*>(slot->instance);
    ai->play = play;
    ai->free_line = free_line;
    return start_context_thread(slot, play_trampoline);
}

// Either the quit command or a slot stop. Unlike slot_stopping, this needs a non-null slot.
bool playback_quit(const audio_instance* ai) { return ai->quit || ai->slot->stop; }

bool slot_stopping(const context_slot* slot) { return slot && slot->stop; }

// True when the full time passed without a stop. The time is slept in slices: with a slice of 100
// ms, 250000 microseconds run as 100, 100 and 50 ms, with a look at the flag before each.
bool stop_sleep(const context_slot* slot, unsigned usec) {
    constexpr unsigned slice = stop_slice_ms * 1000u;
    while (usec > 0) {
        if (slot_stopping(slot)) return false;
        unsigned step = usec < slice ? usec : slice;
        audio_usleep(step);
        usec -= step;
    }
    return !slot_stopping(slot);
}

// Zero means a stop or give_up, not a timeout: a slice that passes without readiness just starts
// the next one. Other results of audio_wait_ready, errors included, go to the caller.
int stop_wait_ready(const context_slot* slot, int fd, bool for_write, const std::atomic<int>* give_up) {
    for (;;) {
        if (slot_stopping(slot) || (give_up && *give_up)) return 0;
        int r = audio_wait_ready(fd, for_write, stop_slice_ms);
        if (r != 0) return r;
    }
}

// Tries again after a second when the node is busy or the call was interrupted; other errors end
// it at once. With a limit of 3 there are at most three calls and two pauses.
int stop_fsync(const context_slot* slot, int fd, const char* failure_line) {
    for (int tries = 0;; ++tries) {
        if (audio_fsync(fd) == 0) return 0;
        // Saved before puts, which may change errno.
        int err = errno;
        if (failure_line) std::puts(failure_line);
        if ((err != EBUSY && err != EINTR) || tries + 1 >= fsync_retries || !stop_sleep(slot, 1000000)) return -1;
    }
}

// Pauses 10 ms before each attempt and returns the last result, so a stop before the first attempt
// gives -1. A short write also ends the retries, and callers must compare the length.
ssize_t busy_write_retry(const context_slot* slot, int fd, const void* buf, size_t len) {
    ssize_t w = -1;
    for (int tries = 0; tries < busy_write_retries; ++tries) {
        if (!stop_sleep(slot, 10000)) break;
        w = audio_write(fd, buf, len);
        if (w >= 0 || (errno != EBUSY && errno != EINTR)) break;
    }
    return w;
}

// Waits in slices of stop_slice_ms and hides the timeouts between them. A caller sees an event,
// another error, or a timeout once the slot is stopping. The struct is rebuilt for each round, so
// nothing from the previous call is left in it.
int stop_wait_event(const context_slot* slot, int fd, kvx_audio_event* e) {
    for (;;) {
        *e = kvx_audio_event{};
        e->timeout_ms = stop_slice_ms;
        int r = audio_ioctl(fd, AUDIO_GET_EVENT, e);
        if (r == 0 || errno != ETIMEDOUT || slot_stopping(slot)) return r;
    }
}

// Reads leading digits, so "12abc" gives 12 and text without a number gives 0. "5000000000" is cut
// to 2147483647.
int64_t size_value(const char* text) {
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text) return 0;
    // Far past any limit either way; room is left for the header added to it.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int64_t>(v);
}

// output_size already includes the 32 bytes added by parse_output_size, so both limits are shifted
// by 32: an option of 1 is stored as 33 and passes, 0 is stored as 32 and is refused.
bool gen2_sizes_fit(const playback_settings& s) {
    if (s.input_chunk >= 1 && s.input_chunk <= gen2_max_input_chunk && s.output_size >= 1 + 32 &&
        s.output_size <= gen2_max_output_option + 32)
        return true;
    std::perror("configured input / output size morethan pmem allocation");
    return false;
}

// Turns a number of plays into a number of repeats: 1 gives 0, 3 gives 2, and 0 gives -1, which
// gen1_stream never counts down. Text without a number counts as 0 and so also repeats without
// end.
int32_t repeat_of(const char* value) {
    int n = std::atoi(value);
    return n == 0 ? -1 : n - 1;
}

// Same mapping as repeat_of, but text that parse_int refuses is rejected and leaves the field as
// it was. field must point to an int32_t.
bool parse_repeat(const char* text, void* field) {
    int32_t n;
    if (!parse_int(text, &n)) return false;
    *static_cast<int32_t*>(field) = n == 0 ? -1 : n - 1;
    return true;
}

// Accepts whatever text it gets; one without a number stores 0, which gen2_sizes_fit refuses.
// field must point to an int64_t.
bool parse_input_size(const char* text, void* field) {
    *static_cast<int64_t*>(field) = size_value(text);
    return true;
}

bool parse_output_size(const char* text, void* field) {
    *static_cast<int64_t*>(field) = size_value(text) + 32;
    return true;
}

// Returns a pointer into token, valid as long as token is. The length test keeps a short token
// from being read past its end: "-value=7" with n 7 gives "7", "-va" gives an empty string.
const char* value_after(const char* token, size_t n) { return std::strlen(token) >= n ? token + n : ""; }

// Steps the time stamp by 20000 per count, held as a signed 32-bit value and sign-extended into
// the high word. Count 107374 gives 2147480000 with a zero high word; count 107375 passes the
// signed limit, turns negative and sets the high word to all ones.
void meta_in_gen1(uint8_t* out, uint32_t frame_counter, uint32_t flags) {
    int32_t ts = static_cast<int32_t>(frame_counter * 20000u);
    meta_in(out, static_cast<uint32_t>(ts), ts < 0 ? 0xffffffffu : 0, flags);
}

// Packed form of the header: size in byte 0, zero in byte 1, the sign-extended 64-bit time stamp
// in bytes 2 to 9 and flags in 10 to 13. The fields aren't aligned, hence the bytewise stores.
void meta_in_short(uint8_t* out, uint32_t count, uint32_t flags) {
    int32_t ts = static_cast<int32_t>(count * 20000u);
    uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(ts));
    out[0] = meta_in_short_size;
    out[1] = 0;
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(wide >> (8 * i));
    put_u32le(out + 10, flags);
}

// The counter sits in the upper 16 bits of the low word, so count 3 is stored as 0x00030000 and
// the stamp starts over after 65536 buffers.
void meta_in_gen2(uint8_t* out, uint32_t frame_counter, uint32_t flags) {
    meta_in(out, frame_counter << 16, 0, flags);
}

// The top byte is widened to unsigned first; shifted as an int, a value from 128 up would reach
// the sign bit.
uint32_t get_u32le(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// On success the caller owns *image, which is non-null even for an empty file since at least one
// byte is allocated. On failure *image is null and *size is 0. The descriptor stays open for the
// caller to close.
int load_file(int fd, uint8_t** image, uint32_t* size) {
    *image = nullptr;
    *size = 0;
    off_t len = 0;
    // A size that can't be read, is negative or passes 0x7fffffff counts as 0, and the result is
    // then an empty image rather than a failure.
    if (audio_fstat_size(fd, &len) != 0 || len < 0 || len > 0x7fffffff) len = 0;
    uint8_t* p = static_cast<uint8_t*>(std::malloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (!p) {
        std::fprintf(stderr, "could not allocate %d bytes\n", static_cast<int>(len));
        return -1;
    }
    size_t got = 0;
    // One read may deliver less than asked for, so the loop goes on until the length is reached;
    // an error or an early end leaves got short and is caught below.
    while (got < static_cast<size_t>(len)) {
        ssize_t n = audio_read(fd, p + got, static_cast<size_t>(len) - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got != static_cast<size_t>(len)) {
        std::fprintf(stderr, "could not read %d bytes\n", static_cast<int>(len));
        std::free(p);
        return -1;
    }
    *image = p;
    *size = static_cast<uint32_t>(len);
    return 0;
}

// Set back to -1 before the node is closed, as the end functions here do, so the slot doesn't keep
// the number of a closed descriptor.
void playback_set_event_fd(audio_instance* ai, int fd) { ai->slot->event_fd = fd; }

// Holds the calling thread while the suspend flag is up, looking again once a second. A slot stop
// also ends the wait. The node is started again either way, before the caller touches it.
void gen1_suspend_step(audio_instance* ai) {
    if (!ai->suspend) return;
    std::puts("enter suspend mode");
    audio_ioctl(ai->fd, AUDIO_STOP, nullptr);
    while (ai->suspend && stop_sleep(ai->slot, 1000000)) {
    }
    audio_ioctl(ai->fd, AUDIO_START, nullptr);
    std::puts("exit suspend mode");
}

// Runs until its wait fails, normally through the abort issued when the play ends, or through a
// slot stop. Its argument sits in the gen1_node, which therefore has to outlive the thread.
void* gen1_event_notify(void* arg) {
    const gen1_event_args* a = static_cast<const gen1_event_args*>(arg);
    audio_instance* ai = a->ai;
    for (;;) {
        std::puts("event_notify thread started");
        kvx_audio_event e{};
        if (stop_wait_event(ai->slot, ai->fd, &e) < 0) {
            std::puts("event_notify thread exiting: \t\t\t\tGot Abort event or timedout");
            if (a->exit_sleep) stop_sleep(ai->slot, 1000000);
            break;
        }
        switch (e.event_type) {
            case AUDIO_EVENT_SUSPEND:
                std::printf("event_notify: RECEIVED EVENT FROM \t\t\t\t\tDRIVER OF TYPE: AUDIO_EVENT_SUSPEND: \t\t\t\t\t%d\n",
                            e.event_type);
                // This thread only raises the flag; the read and write threads act on it in
                // gen1_suspend_step before their next transfer.
                ai->suspend = 1;
                stop_sleep(ai->slot, 1000000);
                break;
            case AUDIO_EVENT_RESUME:
                std::printf("event_notify: RECEIVED EVENT FROM \t\t\t\t\tDRIVER OF TYPE: AUDIO_EVENT_RESUME : \t\t\t\t\t%d\n",
                            e.event_type);
                ai->suspend = 0;
                break;
            case AUDIO_EVENT_STREAM_INFO: {
                if (!a->stream_events) break;
                const kvx_audio_bitstream_info& s = e.event_payload.stream_info;
                std::printf("event_notify: STREAM_INFO EVENT FROM \t\t\t\t\tDRIVER:%d\n", e.event_type);
                std::printf("codec_type : %d\nchan_info : %d\n\t\t\t\t\tsample_rate : %d\nstream_info: %d\n",
                            s.codec_type, s.chan_info, s.sample_rate, s.stream_info);
                if (ai->mode) {
                    // Raised around the ioctl so that a read failing with EBUSY meanwhile is
                    // retried by the read thread and not taken as the end of the recording.
                    ai->outport_flush = 1;
                    audio_ioctl(ai->fd, AUDIO_OUTPORT_FLUSH, nullptr);
                    ai->outport_flush = 0;
                }
                break;
            }
            case AUDIO_EVENT_BITSTREAM_ERROR_INFO: {
                if (!a->stream_events) break;
                const kvx_audio_bitstream_error_info& s = e.event_payload.error_info;
                std::printf("event_notify: BITSTREAM ERROR EVENT \t\t\t\t\tFROM DRIVER:%d\n", e.event_type);
                std::printf("BITSTREAM ERROR:\n codec_type : %d\n \t\t\t\t\terror_count : %d\n error_type : %d\n",
                            s.codec_type, s.error_count & 0xffff, s.error_type);
                // Ends the write loop in gen1_stream and, for the mp3 form, the read thread as
                // well.
                ai->stop = 1;
                break;
            }
            default:
                break;
        }
    }
    return nullptr;
}

namespace {

// The gen1 non-tunnel read thread. The voice forms (QCP, AMR) print their
// own lines, have no stop flag and keep reading through any failure during
// a flush (QCP) or have no flush handling at all (AMR).
enum class read_form { mp3, qcp, amr, wma, adpcm };

// Moves decoded PCM from the node to a WAV file. Each read delivers an output header of
// gen1_meta_out_size bytes followed by samples; the header is checked for end of stream and the
// samples are appended. Forms differ in their messages and in which failed reads they put down to
// a flush and retry.
void gen1_read(audio_instance* ai, read_form form) {
    // The voice and WMA forms have no stop flag; QCP, AMR and WMA name no path.
    bool voice = form != read_form::mp3;
    int out = audio_create_file(ai->out_path, O_RDWR);
    if (out < 0) {
        if (form == read_form::adpcm)
            std::printf("Err while opening file decoder \t\t\toutput file :%s\n", ai->out_path);
        else if (voice)
            std::puts("Err while opening file decoder output file ");
        else
            std::printf(ai->gen1->open_output_error, ai->out_path);
        return;
    }
    if (form == read_form::qcp || form == read_form::wma)
        std::puts(" qcp_read Thread ");
    else if (form == read_form::amr)
        std::puts(ai->amr_read_line);
    else if (form == read_form::adpcm)
        std::puts(" adpcm_read Thread ");
    else
        std::printf(ai->gen1->read_line, ai->pcm_buf_size);
    audio_lseek(out, wav_header_size, SEEK_SET);
    ai->wav.data_size = 0;
    for (;;) {
        if (!voice && ai->stop) {
            std::puts("Bitstream error notified, exit read thread");
            break;
        }
        gen1_suspend_step(ai);
        // A stop ends the recording normally; a body that ended without end
        // of stream ends it as a closed node would.
        int ready = stop_wait_ready(ai->slot, ai->fd, false, &ai->reader_end);
        if (ready == 0 && slot_stopping(ai->slot)) break;
        if (form == read_form::adpcm) std::puts("Before read");
        // With ready at 0 no read is made and errno is set to EBADF, so that an EBUSY left over
        // from an earlier call can't send the thread into a retry branch below.
        ssize_t n = -1;
        if (ready > 0)
            n = audio_read(ai->fd, ai->pcm_buf, ai->pcm_buf_size);
        else if (ready == 0)
            errno = EBADF;
        if (form == read_form::adpcm) std::printf(" Read = %d PCM samples\n", static_cast<int>(n / 2));
        if (n < 0) {
            // This form retries whatever the error was. Requiring ready > 0 keeps a raised
            // reader_end from looping here with the flush flag still set.
            if (form == read_form::qcp && ai->flush && ready > 0) {
                std::puts(" Flush in progress, sleep 5 ms ");
                stop_sleep(ai->slot, 5000);
                std::printf(" total len 0x%8x \n", ai->wav.data_size);
                continue;
            }
            if (form == read_form::wma && ai->flush && errno == EBUSY) {
                std::puts("Flush in progress");
                stop_sleep(ai->slot, 5000);
                continue;
            }
            // The only form that also takes an output port flush, raised by the event thread on
            // new stream info, as a reason to retry.
            if (!voice && (ai->flush || ai->outport_flush) && errno == EBUSY) {
                std::puts("Flush in progress");
                stop_sleep(ai->slot, 5000);
                continue;
            }
            // The play ended without end of stream after a bitstream error.
            if (!voice && ai->stop) {
                std::puts("Bitstream error notified, exit read thread");
                break;
            }
            bool plain = form == read_form::amr || form == read_form::adpcm;
            std::puts(plain ? "error reading the PCM samples " : " error reading the PCM samples ");
            if (form == read_form::wma) std::puts("error:Reached fail");
            audio_close(out);
            return;
        }
        if (n == 0) {
            std::puts("Unexpected case: read count zero");
            // Keeps repeated empty reads from spinning.
            stop_sleep(ai->slot, 10000);
            continue;
        }
        // The output header has its flags at byte 10, and 1 there means end of stream. The length
        // is tested first so that old buffer contents aren't taken for a flag. Samples in the
        // flagged buffer aren't written.
        if (n >= gen1_meta_out_size && get_u32le(ai->pcm_buf + 10) == 1) {
            std::puts("Reached end of file");
            break;
        }
        if (n > gen1_meta_out_size) {
            size_t len = static_cast<size_t>(n) - gen1_meta_out_size;
            ssize_t w = audio_write(out, ai->pcm_buf + gen1_meta_out_size, len);
            if (w != static_cast<ssize_t>(len)) {
                std::puts(" error writing the PCM \t\t\t\t\t\t\tsamples to file ");
                if (form == read_form::wma) std::puts("error:Reached fail");
                audio_close(out);
                return;
            }
            ai->wav.data_size += static_cast<uint32_t>(len);
        }
    }
    // Reached through the breaks above, when data_size is final; it completes the space left at
    // the start of the file.
    wav_write_header(out, ai->wav);
    if (!voice) std::puts(" end of recording PCM samples");
    audio_close(out);
    if (form == read_form::adpcm) std::puts("Done writing output file");
}

}  // namespace

// Thread entry for the mp3 form, which gen1_stream also uses for codecs that name no read thread.
// This form prints lines from ai->gen1, which must be set first.
void* gen1_read_thread(void* instance) {
    gen1_read(static_cast<audio_instance*>(instance), read_form::mp3);
    return nullptr;
}

void* qcp_read_thread(void* instance) {
    gen1_read(static_cast<audio_instance*>(instance), read_form::qcp);
    return nullptr;
}

void* amr_read_thread(void* instance) {
    gen1_read(static_cast<audio_instance*>(instance), read_form::amr);
    return nullptr;
}

void* wma_read_thread(void* instance) {
    gen1_read(static_cast<audio_instance*>(instance), read_form::wma);
    return nullptr;
}

void* adpcm_read_thread(void* instance) {
    gen1_read(static_cast<audio_instance*>(instance), read_form::adpcm);
    return nullptr;
}

// Both fields must be reset together, since bytes_left is what keeps copies from cursor inside the
// image.
void playback_rewind(audio_instance* ai) {
    ai->cursor = ai->image;
    ai->bytes_left = ai->file_length;
}

namespace {

// Builds the next buffer of the gen1 write path; its length. The frame
// counter rises by one per buffer, or by the frames it carries.
size_t build_gen1(audio_instance* ai, uint8_t* buf, size_t data_part, const gen1_forms& f) {
    // The last buffer of a pass may be shorter than data_part; with nothing left the result would
    // be a bare header, and callers check bytes_left beforehand.
    size_t chunk = ai->bytes_left < data_part ? ai->bytes_left : data_part;
    size_t len = 0;
    if (ai->mode) {
        if (f.meta_size == meta_in_short_size)
            meta_in_short(buf, ai->frame_counter, 0);
        else
            meta_in_gen1(buf, ai->frame_counter, 0);
        // With a frame unit of 32, a chunk of 320 bytes raises the counter by 10, and a last chunk
        // of 100 bytes by 3. The header written above carries the count before this buffer.
        ai->frame_counter += f.frame_unit ? static_cast<uint32_t>(chunk / f.frame_unit) : 1;
        len = f.meta_size;
    }
    std::memcpy(buf + len, ai->cursor, chunk);
    ai->cursor += chunk;
    ai->bytes_left -= static_cast<uint32_t>(chunk);
    return len + chunk;
}


}  // namespace

// Needs ai->fd open, the image loaded and gen1_node_start done. It configures the node, prefills
// it, starts it and writes until the data, the repeats or the user end the play. The node stays
// open: the caller must run gen1_node_end afterwards, on failure too, to stop the threads started
// for it.
int gen1_stream(audio_instance* ai, const gen1_codec& c, gen1_node& t) {
    context_slot* slot = ai->slot;
    const gen1_forms& f = c.forms;
    kvx_audio_config cfg{};
    if (audio_ioctl(ai->fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::perror("could not get config");
        return c.late_failure;
    }
    if (ai->mode) {
        cfg.meta_field = 1;
        if (f.err_threshold && audio_ioctl(ai->fd, AUDIO_SET_ERR_THRESHOLD, &ai->err_threshold) < 0) {
            std::perror("could not set error threshold value");
            return c.late_failure;
        }
    }
    if (!f.keep_rate) cfg.sample_rate = static_cast<uint32_t>(slot->sample_rate);
    if (c.config_channels)
        cfg.channel_count = slot->channels;
    else if (!f.keep_rate)
        std::printf(" in initate_play, sample_rate=%d\n", cfg.sample_rate);
    // Runs after the common fields are set, so a codec can override them before they go to the
    // driver.
    if (f.adjust_config) f.adjust_config(ai, &cfg);
    if ((ai->mode || !f.keep_rate) && audio_ioctl(ai->fd, AUDIO_SET_CONFIG, &cfg) < 0) {
        std::perror("could not set config");
        return c.late_failure;
    }
    if (c.codec_config && c.codec_config(ai) < 0) return c.late_failure;
    // Every buffer must carry data behind its header, or the play never ends.
    size_t header = ai->mode ? f.meta_size : 0;
    size_t data_part = 0;
    if (f.frame_unit)
        data_part = cfg.buffer_size / f.frame_unit * f.frame_unit;
    else if (cfg.buffer_size > header)
        data_part = cfg.buffer_size - header;
    if (data_part == 0) {
        std::printf("initiate_play: buffer_size=%d too small\n", cfg.buffer_size);
        return c.late_failure;
    }
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(data_part + header));
    if (!buf) {
        std::perror("fail to allocate buffer\n");
        return c.late_failure;
    }
    if (f.initiate_plain)
        std::printf("initiate_play: buffer_size=%d, buffer_count=%d\n", cfg.buffer_size, cfg.buffer_count);
    else if (c.config_channels || f.keep_rate)
        std::printf("initiate_play: buffer_size=%d, buffer_count=%d\n", static_cast<int>(data_part), cfg.buffer_count);
    else
        std::printf("initiate_play: buffer_size=%d, buffer_count=%d, sample_rate=%d\n", cfg.buffer_size,
                    cfg.buffer_count, cfg.sample_rate);
    std::fputs("prefill\n", stderr);
    if (ai->mode) {
        std::puts(" selected non-tunnel part");
        ai->wav.sample_rate = static_cast<uint32_t>(slot->sample_rate);
        ai->wav.channels = slot->channels;
        // The reader is started before the first buffer is written, so decoded PCM has a taker
        // from the beginning. A null result means success; otherwise it is the message to print.
        if (const char* failure = gen1_pcm_config(ai, t, c.pcm_config_line, c.pcm_extra,
                                                  f.read_thread ? f.read_thread : gen1_read_thread)) {
            std::puts(failure);
            std::free(buf);
            return c.late_failure;
        }
    }
    if (f.fill_line) std::puts(f.fill_line);
    // Queues up to buffer_count buffers before the node is started; a short file ends this early.
    for (uint32_t written = 0; written < cfg.buffer_count && ai->bytes_left > 0; ++written) {
        size_t len = build_gen1(ai, buf, data_part, f);
        if (audio_write(ai->fd, buf, len) != static_cast<ssize_t>(len)) break;
    }
    std::fputs("start playback\n", stderr);
    if (audio_ioctl(ai->fd, AUDIO_START, nullptr) < 0) {
        std::puts(c.start_failure);
        std::free(buf);
        return 0;
    }
    int writes = f.count_prefill ? static_cast<int>(cfg.buffer_count) : 0;
    // The rest of a short write (partial writes go on with it).
    const uint8_t* unsent = buf;
    size_t unsent_len = 0;
    // A pass either has bytes to write or sets at_end. The end path then finishes the play or
    // rewinds for a repeat, so quit and stop leave through the same steps as a normal end.
    for (;;) {
        if (ai->stop) break;
        bool at_end = false;
        // Leftover bytes of a partial write go first; building a new buffer now would overwrite
        // them.
        if (unsent_len > 0) {
            std::puts(f.continue_line);
        } else if (ai->bytes_left == 0) {
            at_end = true;
        } else {
            unsent_len = build_gen1(ai, buf, data_part, f);
            unsent = buf;
            if (ai->stop) break;
            // The buffer just built is dropped and the end path below still sends end of stream or
            // drains the node.
            if (playback_quit(ai)) {
                unsent_len = 0;
                at_end = true;
            }
        }
        if (!at_end) {
            if (f.suspend) gen1_suspend_step(ai);
            // A stop while the node is busy takes the normal end.
            if (stop_wait_ready(slot, ai->fd, true) == 0) {
                unsent_len = 0;
                at_end = true;
            }
        }
        // The node may take part of a buffer here: if 1000 of 4096 bytes are accepted, unsent
        // moves on by 1000 and the next pass writes the other 3096. On an error the rest of the
        // buffer is dropped after a short pause and the play goes on.
        if (!at_end && f.partial_writes) {
            ssize_t w = audio_write(ai->fd, unsent, unsent_len);
            std::printf(c.write_line, addr32(ai), ai->repeat, writes);
            if (w >= 0) {
                unsent += w;
                unsent_len -= static_cast<size_t>(w);
                ++writes;
            } else {
                std::printf(f.busy_line, errno);
                stop_sleep(slot, 5000);
                unsent_len = 0;
            }
            continue;
        }
        if (!at_end) {
            size_t len = unsent_len;
            unsent_len = 0;
            ssize_t w = audio_write(ai->fd, buf, len);
            if (w == static_cast<ssize_t>(len)) {
                ++writes;
                std::printf(c.write_line, addr32(ai), ai->repeat, writes);
                continue;
            }
            // The flush command raises ai->flush and flushes the node from the control side; the
            // effect here is a busy write. Once a retry gets through, the play restarts from the
            // beginning of the file and the flag is cleared for the read thread too.
            if (w < 0 && errno == EBUSY && ai->flush) {
                std::puts("Flush in progress");
                // Retried while the driver is busy flushing; any other failure ends the play.
                w = busy_write_retry(ai->slot, ai->fd, buf, len);
                if (w == static_cast<ssize_t>(len)) {
                    playback_rewind(ai);
                    ai->flush = 0;
                    std::fputs(c.flush_done, stdout);
                    continue;
                }
            }
            std::puts(" write return not equal to sz, exit loop");
            break;
        }
        // The header-only buffer for non-tunnel play tells the decoder that no data follows, and
        // eos_written tells gen1_node_end that the reader will end by itself. Tunnel play has no
        // header, so fsync waits for the queued data instead.
        if (ai->repeat == 0 || playback_quit(ai)) {
            std::puts(c.end_line);
            if (ai->mode) {
                uint8_t eos[meta_in_size];
                if (f.meta_size == meta_in_short_size)
                    meta_in_short(eos, ai->frame_counter, 1);
                else
                    meta_in_gen1(eos, ai->frame_counter, 1);
                if (audio_write(ai->fd, eos, f.meta_size) == static_cast<ssize_t>(f.meta_size))
                    t.eos_written = true;
                else
                    std::puts(f.eos_failed ? f.eos_failed : " writing buffer\t\t\t\t\t\t\tfor EOS failed");
                if (f.after_eos_line) std::puts(f.after_eos_line);
            } else {
                std::puts(f.fsync_line ? f.fsync_line : "FSYNC: Reached end of \t\t\t\t\t\t\tfile, calling fsync");
                stop_fsync(ai->slot, ai->fd, c.fsync_failed);
            }
            if (f.after_end_line) std::puts(f.after_end_line);
            break;
        }
        std::puts("\nRepeat playback");
        playback_rewind(ai);
        // A negative count is left alone and so repeats without end; a count of 2 gives three
        // plays in total.
        if (ai->repeat > 0) --ai->repeat;
        stop_sleep(slot, 1000000);
        writes = 0;
    }
    // The two orders differ in when the event thread is released: this one waits first, then
    // aborts its wait and stops the node, while the other aborts at once and waits afterwards.
    if (f.message_first) {
        std::puts(c.end_message);
        stop_sleep(slot, c.end_sleep_us);
        audio_ioctl(ai->fd, AUDIO_ABORT_GET_EVENT, nullptr);
        audio_ioctl(ai->fd, AUDIO_STOP, nullptr);
        stop_sleep(slot, f.final_sleep_us);
    } else {
        audio_ioctl(ai->fd, AUDIO_ABORT_GET_EVENT, nullptr);
        stop_sleep(slot, c.end_sleep_us);
        std::puts(c.end_message);
    }
    std::free(buf);
    return 0;
}

// Loads the whole file, opens the decoder node and runs one gen1 play on it. A file that can't be
// opened gives -1; later failures give the codec's late_failure. The image stays in ai on every
// path and is freed by the play thread.
int gen1_play(audio_instance* ai, const gen1_codec& c) {
    context_slot* slot = ai->slot;
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::fprintf(stderr, c.open_file_error, slot->file_path);
        return -1;
    }
    off_t size = 0;
    audio_fstat_size(file, &size);
    if (!c.aac) {
        std::printf(" play_file: count=%d,next=%p\n", static_cast<int>(size), static_cast<void*>(ai->image));
        std::printf(" play_file: count=%d,next=%p\n", static_cast<int>(size), static_cast<void*>(ai->image));
    }
    int loaded = load_file(file, &ai->image, &ai->file_length);
    audio_close(file);
    if (loaded < 0) return c.late_failure;
    if (c.aac)
        std::printf("play_file: count=%d,next=%p\n", ai->file_length, static_cast<void*>(ai->image));
    else
        std::printf(" play_file: count=%d,next=%d\n", ai->file_length, addr32(ai->image));
    playback_rewind(ai);

    std::puts(ai->mode ? c.non_tunnel_note : c.tunnel_note);
    ai->fd = audio_open(c.node, ai->mode ? O_RDWR : O_WRONLY);
    if (ai->fd < 0) {
        std::perror(c.open_node_error);
        return c.late_failure;
    }
    gen1_node t;
    // On failure gen1_node_start has already closed the node, so nothing is left to undo here.
    if (gen1_node_start(ai, t, true, c.aac) < 0) return c.late_failure;
    // Has to be set before gen1_stream, whose read thread takes its messages from it.
    ai->gen1 = &c;
    int result = gen1_stream(ai, c, t);
    // Runs whatever gen1_stream returned, as the event thread and the routing exist by now. A
    // failed unrouting changes the result except for AAC.
    if (gen1_node_end(ai, t) < 0 && !c.aac) result = -1;
    return result;
}

// Routes a tunnel session to the receive device and starts the event thread. A failure closes the
// node and sets ai->fd to -1. n must stay in place until gen1_node_end, because the thread keeps a
// pointer to its event_args.
int gen1_node_start(audio_instance* ai, gen1_node& n, bool stream_events, bool exit_sleep) {
    if (!ai->mode) {
        if (audio_ioctl(ai->fd, AUDIO_GET_SESSION_ID, &n.session) < 0) {
            std::perror("could not get decoder session id\n");
            audio_close(ai->fd);
            ai->fd = -1;
            return -1;
        }
        if (devmgr_register_session(n.session, devmgr_rx) < 0) {
            audio_close(ai->fd);
            ai->fd = -1;
            return -1;
        }
        n.registered = true;
    }
    playback_set_event_fd(ai, ai->fd);
    n.event_args = {ai, stream_events, exit_sleep};
    // If the thread can't be created the play goes on without events; have_event keeps the end
    // from joining a thread that doesn't exist.
    n.have_event = pthread_create(&n.event, nullptr, gen1_event_notify, &n.event_args) == 0;
    return 0;
}

// Returns null on success or the text of the failure. The reader starts last, since it uses
// pcm_buf and pcm_buf_size at once. A buffer allocated before a failure stays in ai and is freed
// by the play thread.
const char* gen1_pcm_config(audio_instance* ai, gen1_node& n, const char* line, uint32_t extra,
                            void* (*reader)(void*)) {
    kvx_audio_pcm_config pcm{};
    if (audio_ioctl(ai->fd, AUDIO_GET_PCM_CONFIG, &pcm) < 0) return "could not get PCM config";
    std::printf(line, pcm.pcm_feedback, pcm.buffer_count, pcm.buffer_size);
    pcm.pcm_feedback = 1;
    pcm.buffer_size += extra;
    ai->pcm_buf_size = pcm.buffer_size;
    // Room for the output header whatever size the driver gives.
    size_t room = pcm.buffer_size > gen1_meta_out_size ? pcm.buffer_size : gen1_meta_out_size;
    ai->pcm_buf = static_cast<uint8_t*>(std::calloc(1, room));
    if (!ai->pcm_buf) return "could not allocate memory for decoding";
    if (audio_ioctl(ai->fd, AUDIO_SET_PCM_CONFIG, &pcm) < 0) return "could not set PCM config";
    n.have_reader = pthread_create(&n.reader, nullptr, reader, ai) == 0;
    return nullptr;
}

// Undoes gen1_node_start and gen1_pcm_config. The order matters: the abort gets the event thread
// out of its wait before it is joined, the routing goes while the session still exists, and the
// node closes after the event thread is gone.
int gen1_node_end(audio_instance* ai, gen1_node& n) {
    audio_ioctl(ai->fd, AUDIO_ABORT_GET_EVENT, nullptr);
    if (n.have_event) pthread_join(n.event, nullptr);
    n.have_event = false;
    // Without end of stream nothing ends the read thread but this. A read
    // already inside the driver (its data flushed away after the node was
    // ready) ends only when the node closes.
    if (!n.eos_written) ai->reader_end = 1;
    bool joined = !n.have_reader;
    // Without end of stream the reader gets one second to notice reader_end. If it is still inside
    // a read, closing the node below releases it and the second join collects it. The deadline is
    // an absolute time.
    if (!joined && !n.eos_written) {
        timespec until{};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        joined = pthread_timedjoin_np(n.reader, nullptr, &until) == 0;
    } else if (!joined) {
        joined = pthread_join(n.reader, nullptr) == 0;
    }
    int result = 0;
    if (n.registered && devmgr_unregister_session(n.session, devmgr_rx) < 0) result = -1;
    n.registered = false;
    playback_set_event_fd(ai, -1);
    int fd = ai->fd;
    audio_close(fd);
    if (!joined) pthread_join(n.reader, nullptr);
    n.have_reader = false;
    ai->fd = -1;
    return result;
}

// Default preparation for gen2_play. Tunnel play fetches the session id and routes it, and
// gen2_stream removes that routing later. Non-tunnel play leaves *session alone and sets the PCM
// format the decoder should deliver.
int gen2_prepare(audio_instance* ai, uint16_t* session) {
    if (!ai->mode) {
        if (audio_ioctl(ai->fd, AUDIO_GET_SESSION_ID, session) < 0) {
            std::perror("could not get decoder session id\n");
            return -1;
        }
        return devmgr_register_session(*session, devmgr_rx) < 0 ? -1 : 0;
    }
    kvx_audio_config cfg{};
    if (audio_ioctl(ai->fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::perror("could not get config");
        return -1;
    }
    cfg.sample_rate = ai->sample_rate;
    cfg.channel_count = ai->channels;
    cfg.bits = ai->bits;
    if (audio_ioctl(ai->fd, AUDIO_SET_CONFIG, &cfg) < 0) {
        std::perror("could not set config");
        return -1;
    }
    std::printf("pcm config sample_rate=%d channels=%d bitspersample=%d \n", cfg.sample_rate, cfg.channel_count,
                cfg.bits);
    return 0;
}

int gen2_play(audio_instance* ai, const char* node, const gen2_codec& codec, const char* kind,
              const char* kind_lower, int (*prepare)(audio_instance* ai, uint16_t* session)) {
    ai->fd = audio_open(node, O_NONBLOCK | (ai->mode ? O_RDWR : O_WRONLY));
    if (ai->fd < 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Cannot open %s device", kind);
        std::perror(text);
        return -1;
    }
    playback_set_event_fd(ai, ai->fd);
    std::printf("setup %s file\n", kind_lower);
    const char* path = ai->slot->file_path;
    int file = audio_open(path, O_RDONLY);
    if (file < 0) {
        std::printf("Err while opening %s bin file for decoder                         : %s\n", kind, path);
    } else {
        // The result isn't tested because a failed load leaves the image null, the same state as a
        // file that couldn't be opened, and both are handled next.
        load_file(file, &ai->image, &ai->file_length);
        audio_close(file);
    }
    // Without data the first buffer carries end of stream.
    if (!ai->image) {
        // One byte gives the buffer code a valid address to copy zero bytes from. If even this
        // allocation fails, the null test below ends the play.
        ai->image = static_cast<uint8_t*>(std::calloc(1, 1));
        ai->file_length = 0;
    }
    std::printf("Total %s bin file len: %d, buffer start addr=0x%p\n", kind, ai->file_length,
                static_cast<void*>(ai->image));
    playback_rewind(ai);
    std::printf("Total available %s len: %d, buffer start addr=%p\n", kind_lower, ai->bytes_left,
                static_cast<void*>(ai->cursor));
    uint16_t session = 0;
    if (!ai->image || prepare(ai, &session) < 0) {
        playback_set_event_fd(ai, -1);
        audio_close(ai->fd);
        ai->fd = -1;
        return -1;
    }
    // From here gen2_stream owns the node and closes it on every path.
    return gen2_stream(ai, codec, session);
}

// Runs a prepared gen2 play to its end and cleans up. Setup steps are chained through result, so
// after a failure the remaining ones are skipped and control still reaches the common release code
// at the bottom.
int gen2_stream(audio_instance* ai, const gen2_codec& codec, uint16_t session) {
    int result = 0;
    ai->frame_counter = 0;
    gen2_handoff& h = ai->handoff;
    side_init(h.in);
    side_init(h.out);
    h.write_done = 0;
    h.ended = h.eos_out = h.eos_sent = h.requeue = h.failed = 0;
    h.pending_reads = 0;
    kvx_audio_buf_cfg buf_cfg{};
    if (codec.codec_config && codec.codec_config(ai) < 0) {
        result = -1;
    } else if (audio_ioctl(ai->fd, AUDIO_GET_BUF_CONFIG, &buf_cfg) < 0) {
        std::puts("Error getting AUDIO_GET_BUF_CONFIG");
        result = -1;
    } else {
        std::printf("Default meta_info_enable = 0x%8x\n", buf_cfg.meta_info_enable);
        std::printf("Default frames_per_buf = 0x%8x\n", buf_cfg.frames_per_buf);
        if (ai->mode) {
            buf_cfg.meta_info_enable = 1;
            if (audio_ioctl(ai->fd, AUDIO_SET_BUF_CONFIG, &buf_cfg) < 0) {
                std::puts("Error setting AUDIO_SET_BUF_CONFIG");
                result = -1;
            }
        }
    }
    if (result == 0) {
        if (audio_ioctl(ai->fd, AUDIO_START, nullptr) < 0) {
            std::puts(codec.start_failure);
            result = -1;
        } else if (codec.aac) {
            std::printf("%s: AUDIO_START success\n", codec.body);
        }
    }
    if (result == 0 && ai->mode) {
        std::puts(codec.non_tunnel_note);
        for (uint32_t i = 0; i < 2 && result == 0; ++i)
            result = setup_pmem(ai, ai->output_pmem[i], i, static_cast<uint32_t>(ai->settings.output_size) + 32, codec, "o");
        if (result == 0) {
            const pmem_entry& e = ai->output_pmem[0];
            std::printf("ASYNC_READ addr %p len %d\n", static_cast<void*>(e.addr), e.size);
            // The first read is queued before data goes in, so decoded output has a buffer
            // waiting. next_index 1 then names the buffer the read thread queues first.
            if (queue(ai, AUDIO_ASYNC_READ, e) < 0) {
                std::puts("error on async read");
                result = -1;
            } else if (codec.aac)
                ++h.pending_reads;
            h.out.next_index = 1;
        }
    }
    for (uint32_t i = 0; i < 2 && result == 0; ++i)
        result = setup_pmem(ai, ai->input_pmem[i], i, pmem_buffer_size, codec, "i");
    if (result == 0) {
        // An empty file makes this very first buffer the end of stream; eos_sent then keeps the
        // write thread from filling another.
        if (gen2_fill(ai, 0, codec.aac)) h.eos_sent = 1;
        const pmem_entry& e = ai->input_pmem[0];
        if (codec.aac)
            std::printf("ASYNC_WRITE addr %p len = %d, filled_sz = %d\n", static_cast<void*>(e.addr), e.data_len,
                        e.data_len);
        else
            std::printf("ASYNC_WRITE addr %p len %d\n", static_cast<void*>(e.addr), e.data_len);
        int r = queue(ai, AUDIO_ASYNC_WRITE, e);
        if (r < 0) {
            std::printf("error on async write=%d\n", r);
            result = r;
        }
        h.in.next_index = 1;
    }
    if (result == 0) {
        gen2_thread_args args{ai, &codec};
        pthread_t event;
        // The play runs in the event thread and this one waits for it, which also keeps args alive
        // on this stack.
        if (pthread_create(&event, nullptr, gen2_event_thread, &args) == 0) pthread_join(event, nullptr);
        std::puts("AUDIO_STOP as event thread completed");
        audio_ioctl(ai->fd, AUDIO_STOP, nullptr);
        if (h.failed) result = -1;
    }
    // The driver may use the buffers until it is stopped, so they are released after AUDIO_STOP.
    // Entries that setup never reached are skipped by free_pmem.
    for (int i = 0; i < 2; ++i) {
        free_pmem(ai->output_pmem[i]);
        free_pmem(ai->input_pmem[i]);
    }
    if (!ai->mode && devmgr_unregister_session(session, devmgr_rx) < 0) std::puts("error closing stream");
    side_destroy(h.in);
    side_destroy(h.out);
    playback_set_event_fd(ai, -1);
    audio_close(ai->fd);
    ai->fd = -1;
    return result;
}

// Handles one control command, reading its words with next_token. The result is -1 when there is
// no word or no instance; unknown words and commands give 0 and change nothing.
int playback_control(void* instance, const char* handler_name, const char* flush_note, bool rewind_on_flush,
                     bool trace) {
    if (trace) std::puts("reached here");
    const char* tok = next_token();
    audio_instance* ai = static_cast<audio_instance*>(instance);
    if (!tok || !ai) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    const char* cmd = tok + 5;
    std::printf("%s: cmd %s\n", handler_name, cmd);
    if (std::strcmp(cmd, "pause") == 0) {
        if (trace) std::puts("reached here");
        // The argument is a number passed as a pointer: 1 pauses, and the null used by resume is
        // 0.
        audio_ioctl(ai->fd, AUDIO_PAUSE, reinterpret_cast<void*>(1));
    } else if (std::strcmp(cmd, "resume") == 0) {
        audio_ioctl(ai->fd, AUDIO_PAUSE, nullptr);
    } else if (std::strcmp(cmd, "flush") == 0) {
        // Either the position is reset here, or the flag leaves the rewind to the gen1 write loop,
        // which does it once the node takes data again. The flag goes up before the ioctl so that
        // transfers failing during the flush find it set.
        if (rewind_on_flush)
            playback_rewind(ai);
        else
            ai->flush = 1;
        audio_ioctl(ai->fd, AUDIO_FLUSH, nullptr);
        if (flush_note) std::puts(flush_note);
    } else if (std::strcmp(cmd, "quit") == 0) {
        // Only a flag: the playback loops see it at their own checks and end the play there.
        ai->quit = 1;
        std::puts("quit session");
    } else if (std::strcmp(cmd, "volume") == 0) {
        tok = next_token();
        if (!tok || std::strncmp(tok, "-value=", 7) != 0) return 0;
        // Text that isn't a number is read as 0 and sets the volume to 0. A missing "-value=" word
        // leaves the volume as it is.
        int value = std::atoi(tok + 7);
        uint16_t session = 0;
        if (audio_ioctl(ai->fd, AUDIO_GET_SESSION_ID, &session) < 0) {
            std::perror("could not get decoder session id\n");
            return 0;
        }
        std::printf("session %d - volume %d \n", session, value);
        std::printf("session volume result %d\n", kvx_set_volume(session, static_cast<float>(value)));
    }
    return 0;
}
