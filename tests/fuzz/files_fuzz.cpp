// Audio input files as the test cases read them: the first byte picks a
// test case, the rest is the file it plays, so each header and packet
// reader (WAV, ADPCM, QCP, AMR, WMA, AAC) meets damaged input in process.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "context_pool.h"
#include "devmgr.h"
#include "fuzz_main.h"
#include "server.h"
#include "support/support.h"

namespace {

std::string data_dir;

const char* const plays[] = {
    "playpcm /data/f.bin",
    "playadpcm /data/f.bin",
    "playadpcm /data/f.bin -mode=1",
    "playqcp /data/f.bin",
    "playqcp /data/f.bin -mode=1",
    "playqcp /data/f.bin -tgt=8 -mode=1",
    "playamrnb /data/f.bin -mode=1",
    "playamrwb /data/f.bin -tgt=8",
    "playwma /data/f.bin -mode=1",
    "playwmapro /data/f.bin -tgt=8 -mode=1",
    "playaac /data/f.bin -mode=1",
    "playaac /data/f.bin -tgt=8 -mode=1",
    "playmp3 /data/f.bin -mode=1",
};
constexpr size_t play_count = sizeof plays / sizeof plays[0];

bool all_free() {
    for (int i = 0; i < context_pool_size; ++i)
        if (context_at(i)->in_use) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The simulated root, removed when the run ends.
    static const support::TempDir folder("sndrig-files-fuzz");
    const char* root = folder.path().c_str();
    setenv("SNDRIG_SIM_ROOT", root, 1);
    setenv("SNDRIG_SIM_LOG", "off", 1);
    setenv("SNDRIG_SIM_CONFINE", "1", 1);
    setenv("SNDRIG_SIM_SLEEP_SCALE", "0", 1);
    unsetenv("SNDRIG_SIM_FAULTS");
    data_dir = std::string(root) + "/data";
    mkdir(data_dir.c_str(), 0755);
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    reset_context_pool();
    sndbench_init_devmgr();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > fuzz::kMaxInput) return 0;
    std::ofstream(data_dir + "/f.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    std::string line = std::string(plays[data[0] % play_count]) + "\n";
    std::memcpy(command_buffer, line.data(), line.size());
    handle_command(command_buffer, line.size());
    // A file that plays on its own ends; one that does not is stopped.
    for (int i = 0; i < 200 && !all_free(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop_active_contexts();
    join_active_contexts();
    return 0;
}
