// Context pool: taking, finding, giving back, and the shutdown's stop, abort
// and join.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>

#include "context_pool.h"
#include "kvx_driver.h"
#include "sim_env.h"

namespace {

// Checks how context slots are handed out, found, released and shut down, on the one pool that the
// whole process shares. A thread started on a slot releases that slot itself, and its join follows
// later, when the slot is taken again or at shutdown. The fixture therefore resets the pool first,
// and afterwards joins the threads before releasing what is left.
class Pool : public ::testing::Test {
  protected:
    void SetUp() override { reset_context_pool(); }
    void TearDown() override {
        join_active_contexts();
        for (int i = 0; i < context_pool_size; ++i) release_context(context_at(i));
    }
};

// Taking slots in index order without a release must use up the pool; a further request returns
// null and prints one line.
TEST_F(Pool, TenSlotsThenNone) {
    for (int i = 0; i < context_pool_size; ++i) {
        context_slot* s = get_free_context();
        ASSERT_EQ(s, context_at(i));
        EXPECT_EQ(s->id, free_context_id);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_free_context(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "get_free_context : no free context struct\n");
    // The lowest free slot comes back first, and its old id no longer matches.
    context_at(3)->id = 42;
    release_context(context_at(3));
    EXPECT_EQ(find_context_by_id(42), nullptr);
    EXPECT_EQ(get_free_context(), context_at(3));
}

TEST_F(Pool, FindTakesTheLowestSlotWithTheIdFreeOrNot) {
    context_slot* a = get_free_context();
    context_slot* b = get_free_context();
    a->id = 9;
    b->id = 9;
    EXPECT_EQ(find_context_by_id(9), a);
    EXPECT_EQ(find_context_by_id(free_context_id), context_at(2));  // a free slot
    EXPECT_EQ(find_context_by_id(8), nullptr);
}

TEST_F(Pool, ReleaseFreesTheInstanceAndIgnoresForeignPointers) {
    context_slot* s = get_free_context();
    s->id = 5;
    s->instance = std::calloc(1, 128);
    context_slot foreign{};
    foreign.in_use = 1;
    // The foreign slot looks taken but lies outside the pool, so it must stay unchanged.
    release_context(&foreign);
    EXPECT_EQ(foreign.in_use, 1u);
    EXPECT_EQ(s->in_use, 1u);
    release_context(s, std::free);
    EXPECT_EQ(s->instance, nullptr);
    EXPECT_EQ(s->id, free_context_id);
    EXPECT_EQ(s->in_use, 0u);
}

TEST_F(Pool, FinishedThreadsAreJoinedWhenTheirSlotIsTakenAgain) {
    // The counter is static so that the lambda needs no capture; only then does it convert to the
    // plain function pointer a thread start takes.
    static std::atomic<int> runs{0};
    auto body = [](void* arg) -> void* {
        ++runs;
        // The slot becomes free before the thread has returned, so the next taker can meet a
        // thread that is still ending and has to be joined.
        release_context(static_cast<context_slot*>(arg));
        return nullptr;
    };
    for (int i = 0; i < 50; ++i) {
        context_slot* s = nullptr;
        // A failed attempt prints a message, so stderr is captured while the loop waits for a
        // slot.
        testing::internal::CaptureStderr();
        while ((s = get_free_context()) == nullptr) sched_yield();
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(start_context_thread(s, body), 0);
    }
    join_active_contexts();
    EXPECT_EQ(runs, 50);
}

// Shutdown: a test thread blocked in an event wait ends once stopped.
TEST_F(Pool, StopAbortsEventWaitsSoJoinEnds) {
    sim_env env;
    auto body = [](void* arg) -> void* {
        context_slot* s = static_cast<context_slot*>(arg);
        kvx_audio_event e{};
        while (!s->stop) audio_ioctl(s->event_fd, AUDIO_GET_EVENT, &e);
        // The descriptor is copied before the release, because the slot may belong to someone else
        // afterwards.
        int fd = s->event_fd;
        release_context(s);
        audio_close(fd);
        return nullptr;
    };
    for (int i = 0; i < 3; ++i) {
        context_slot* s = get_free_context();
        s->event_fd = audio_open("/dev/kvx_mp3", O_WRONLY);
        ASSERT_GE(s->event_fd, 0);
        ASSERT_EQ(start_context_thread(s, body), 0);
    }
    // Stopping must come first: joining alone would wait on threads still blocked in
    // AUDIO_GET_EVENT.
    stop_active_contexts();
    join_active_contexts();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(context_at(i)->in_use, 0u);
}

// A long token keeps its first context_path_size - 1 characters, leaving room for the terminating
// zero, and a null token becomes an empty string.
TEST(PoolTokens, CopiedTokensAreCutToTheSlot) {
    char dst[context_path_size];
    std::string long_token(400, 'p');
    copy_token(dst, long_token.c_str());
    EXPECT_EQ(std::string(dst), long_token.substr(0, context_path_size - 1));
    copy_token(dst, nullptr);
    EXPECT_STREQ(dst, "");
}

}  // namespace
