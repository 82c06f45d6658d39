// Command lines as the server reads them from its pipe, run against the
// simulated drivers: any bytes must give a message, never a crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "context_pool.h"
#include "devmgr.h"
#include "fuzz_main.h"
#include "server.h"
#include "../sndrig/audio_files.h"
#include "../sndrig/iec_frames.h"
#include "support/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The simulated root, removed when the run ends.
    static const support::TempDir root("sndrig-fuzz");
    setenv("SNDRIG_SIM_ROOT", root.path().c_str(), 1);
    // Inputs the seeds name, so that plays stream.
    {
        using namespace audio_files;
        const std::string data = root / "data";
        mkdir(data.c_str(), 0755);
        const std::pair<const char*, std::string> files[] = {
            {"in.mp3", random_bytes(20000, 1)},
            {"in.aac", random_bytes(20000, 2)},
            {"in.amr", random_bytes(8000, 3)},
            {"in.strm", random_bytes(8000, 4)},
            {"in.wav", wav_file(random_bytes(20000, 5), 8000, 1)},
            {"adpcm.wav", adpcm_file(random_bytes(8000, 6), 8000, 1, false)},
            {"in.qcp", variable_qcp(100, 7).file()},
        };
        for (const auto& [name, bytes] : files) std::ofstream(data + "/" + name, std::ios::binary) << bytes;
        // Pass-through streams of a few frames.
        std::ofstream ac3(data + "/in.ac3", std::ios::binary), dts(data + "/in.dts", std::ios::binary);
        for (int i = 0; i < 4; ++i) {
            iec_frames::bytes a = iec_frames::ac3_frame(0, 20, 384), d = iec_frames::dts_frame(512, 1000);
            ac3.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size()));
            dts.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
        }
    }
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
    auto copy = fuzz::ExactCopy(data, size);
    std::memcpy(command_buffer, copy.get(), size);
    handle_command(command_buffer, size);
    // As at the server's quit: every play and recording ends on the stop.
    stop_active_contexts();
    join_active_contexts();
    return 0;
}
