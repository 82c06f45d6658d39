#pragma once
// Context pool: ten slots, one per running test case, guarded by one mutex.
#include <pthread.h>

#include <atomic>
#include <cstdint>

constexpr int32_t free_context_id = 0xFFF3;
constexpr int context_pool_size = 10;
constexpr int context_path_size = 256;

struct context_slot {
    int32_t id;
    pthread_t thread;
    // Kept command tokens are copied here when the test case starts: the
    // command buffer is overwritten by the next command.
    char file_path[context_path_size];
    char second_path[context_path_size];
    int32_t sample_rate;
    uint16_t channels;
    uint16_t codec_params[5];
    void* instance;
    uint16_t target;
    uint32_t frame_param;
    uint8_t context_type;
    std::atomic<uint32_t> in_use;
    // Shutdown support: the server sets stop and aborts the event wait of
    // event_fd (a node descriptor, -1 for none) before joining the thread.
    std::atomic<int> stop;
    std::atomic<int> event_fd;
    // A thread was created for this slot and has not been joined yet.
    bool thread_started;
};

// Marks every slot free; called before any thread exists.
void reset_context_pool();
// Takes the first free slot, or prints "get_free_context : no free context
// struct" and returns null. A thread left by the slot's last user is joined.
context_slot* get_free_context();
// The first slot whose id matches, free or not.
context_slot* find_context_by_id(int32_t id);
// Gives a slot back. free_instance, when given, releases the instance word
// under the pool mutex, so a control handler running under the same mutex
// never sees it freed.
void release_context(context_slot* slot, void (*free_instance)(void*) = nullptr);
// Starts the test thread of a slot taken by a start handler; 0 or -1.
int start_context_thread(context_slot* slot, void* (*body)(void*));
// Sets the stop flag of every slot in use and aborts its event wait.
void stop_active_contexts();
// Waits for every test thread that was started and not joined yet.
void join_active_contexts();
// Runs fn with the pool mutex held (control commands reach instances so).
int with_pool_locked(int (*fn)(void*), void* arg);
// Copies a command token into a slot path, cut to the buffer.
void copy_token(char* dst, const char* token);
context_slot* context_at(int index);
int context_index(const context_slot* slot);
