/*
 * Hands out the fixed slots, runs one thread per slot and takes the slots back. A start handler
 * claims a slot with get_free_context and starts its thread; release_context makes the slot free
 * again, but the finished thread is joined later, by the slot's next taker or by
 * join_active_contexts. For shutdown, stop_active_contexts has to run before the join so that
 * waiting threads wake up.
 */
#include "context_pool.h"

#include <cstdio>
#include <cstring>

#include "kvx_driver.h"

namespace {

context_slot pool[context_pool_size];
// Recursive: a control handler runs with it held and may look slots up.
pthread_mutex_t pool_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

}  // namespace

void reset_context_pool() {
    for (context_slot& s : pool) {
        s.in_use = 0;
        s.id = free_context_id;
        s.stop = 0;
        s.event_fd = -1;
    }
}

context_slot* get_free_context() {
    context_slot* found = nullptr;
    pthread_mutex_lock(&pool_mutex);
    for (context_slot& s : pool) {
        if (s.in_use == 0) {
            s.in_use = 1;
            found = &s;
            break;
        }
    }
    pthread_mutex_unlock(&pool_mutex);
    if (!found) {
        std::fprintf(stderr, "%s : no free context struct\n", "get_free_context");
        return nullptr;
    }
    // The last user gave the slot back as its final step; its thread is ending.
    if (found->thread_started) {
        // in_use is already 1, so nobody else can take the slot while this join waits outside the
        // mutex.
        pthread_join(found->thread, nullptr);
        found->thread_started = false;
    }
    found->stop = 0;
    found->event_fd = -1;
    return found;
}

context_slot* find_context_by_id(int32_t id) {
    context_slot* found = nullptr;
    pthread_mutex_lock(&pool_mutex);
    for (context_slot& s : pool) {
        // Free slots share free_context_id, so looking up that id gives the first slot that still
        // carries it.
        if (s.id == id) {
            found = &s;
            break;
        }
    }
    pthread_mutex_unlock(&pool_mutex);
    return found;
}

void release_context(context_slot* slot, void (*free_instance)(void*)) {
    pthread_mutex_lock(&pool_mutex);
    for (context_slot& s : pool) {
        if (&s != slot) continue;
        if (free_instance && s.instance) free_instance(s.instance);
        s.instance = nullptr;
        s.id = free_context_id;
        s.event_fd = -1;
        s.in_use = 0;
    }
    pthread_mutex_unlock(&pool_mutex);
}

int start_context_thread(context_slot* slot, void* (*body)(void*)) {
    if (pthread_create(&slot->thread, nullptr, body, slot) != 0) return -1;
    // Set only after a successful create, so a join never uses an invalid thread handle.
    slot->thread_started = true;
    return 0;
}

void stop_active_contexts() {
    pthread_mutex_lock(&pool_mutex);
    for (context_slot& s : pool) {
        if (s.in_use == 0) continue;
        s.stop = 1;
        // Read once, so the descriptor tested is the one passed on.
        int fd = s.event_fd;
        if (fd >= 0) audio_ioctl(fd, AUDIO_ABORT_GET_EVENT, nullptr);
    }
    pthread_mutex_unlock(&pool_mutex);
}

void join_active_contexts() {
    // The mutex is not held here: a thread ending through release_context needs it, and waiting
    // with it held would deadlock.
    for (context_slot& s : pool) {
        if (!s.thread_started) continue;
        pthread_join(s.thread, nullptr);
        s.thread_started = false;
    }
}

int with_pool_locked(int (*fn)(void*), void* arg) {
    pthread_mutex_lock(&pool_mutex);
    int result = fn(arg);
    pthread_mutex_unlock(&pool_mutex);
    return result;
}

void copy_token(char* dst, const char* token) {
    if (!token) token = "";
    std::snprintf(dst, context_path_size, "%s", token);
}

context_slot* context_at(int index) {
    return index >= 0 && index < context_pool_size ? &pool[index] : nullptr;
}

int context_index(const context_slot* slot) {
    for (int i = 0; i < context_pool_size; ++i)
        if (&pool[i] == slot) return i;
    return -1;
}
