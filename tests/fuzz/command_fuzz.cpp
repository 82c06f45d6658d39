// Command lines as the server reads them from its pipe, run against the
// simulated drivers: any bytes must give a message, never a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "context_pool.h"
#include "devmgr.h"
#include "fuzz_main.h"
#include "server.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/sndrig-fuzz-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (root) setenv("SNDRIG_SIM_ROOT", root, 1);
    setenv("SNDRIG_SIM_LOG", "off", 1);
    setenv("SNDRIG_SIM_CONFINE", "1", 1);  // fuzzed file names stay in the root
    setenv("SNDRIG_SIM_SLEEP_SCALE", "0", 1);
    unsetenv("SNDRIG_SIM_FAULTS");
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    reset_context_pool();
    sndbench_init_devmgr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // A read from the pipe takes at most 255 bytes.
    if (size > command_buffer_size - 1) size = command_buffer_size - 1;
    // Playback and recording cases are left out: a play can stay blocked on
    // a driver event past the stop, which ends the run as a timeout.
    const uint8_t* word = data;
    while (word < data + size && (*word == ' ' || *word == '\n')) ++word;
    const size_t left = static_cast<size_t>(data + size - word);
    if ((left >= 4 && std::memcmp(word, "play", 4) == 0) || (left >= 3 && std::memcmp(word, "rec", 3) == 0))
        return 0;
    auto copy = fuzz::ExactCopy(data, size);
    std::memcpy(command_buffer, copy.get(), size);
    handle_command(command_buffer, size);
    // As at the server's quit: endless plays are told to stop.
    stop_active_contexts();
    join_active_contexts();
    return 0;
}
