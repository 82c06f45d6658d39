// The stop rule: every play and recording ends within a second of a stop,
// whatever it was doing; driver faults end each test case without an
// unpaused retry; gen2 sizes are checked on the option values. In process
// (the server's handle_command, then the shutdown's stop and join) and end
// to end at the real sleep scale.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio_files.h"
#include "context_pool.h"
#include "devmgr.h"
#include "harness.h"
#include "server.h"
#include "sim_env.h"

namespace {

using namespace std::chrono_literals;

std::string data_dir(const sim_env& env) { return env.root() + "/data"; }

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The input files of the commands below, in a "/data" folder.
void make_inputs(const std::string& d) {
    mkdir(d.c_str(), 0755);
    using namespace audio_files;
    write_file(d + "/in.mp3", random_bytes(40000, 1));
    write_file(d + "/in.aac", random_bytes(40000, 2));
    write_file(d + "/in.amr", random_bytes(20000, 3));
    write_file(d + "/in.strm", random_bytes(20000, 4));
    write_file(d + "/in.wav", wav_file(random_bytes(40000, 5), 8000, 1));
    write_file(d + "/adpcm.wav", adpcm_file(random_bytes(20000, 6), 8000, 1, false));
    write_file(d + "/in.qcp", variable_qcp(200, 7).file());
    write_file(d + "/short.wav", "RIFF");
}

// Runs one command as the server does.
void run(const std::string& line) {
    std::string bytes = line + "\n";
    ASSERT_LT(bytes.size(), static_cast<size_t>(command_buffer_size));
    std::memcpy(command_buffer, bytes.data(), bytes.size());
    handle_command(command_buffer, bytes.size());
}

// join_active_contexts within a limit; a join that hangs is left behind.
bool joined_within(std::chrono::milliseconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> f = done->get_future();
    std::thread([done] {
        join_active_contexts();
        done->set_value();
    }).detach();
    return f.wait_for(limit) == std::future_status::ready;
}

bool all_slots_free() {
    for (int i = 0; i < context_pool_size; ++i)
        if (context_at(i)->in_use) return false;
    return true;
}

// Standard output of the program goes nowhere while a block runs.
class quiet_stdout {
  public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

  private:
    int saved_;
};

class Stop : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_context_pool();
        sndbench_init_devmgr();
    }
    void TearDown() override {
        stop_active_contexts();
        join_active_contexts();
        sndbench_deinit_devmgr();
    }
};

// One command of every landed kind: each target and mode, damaged sizes,
// missing and damaged files, an output into a missing folder.
const char* const every_kind[] = {
    "playmp3 -mode=1 -tgt=9 -outsize=-40",
    "playmp3 /data/in.mp3 -repeat=0",
    "playmp3 /data/in.mp3 -mode=1 -repeat=0",
    "playmp3 /data/in.mp3 -tgt=8",
    "playmp3 /data/in.mp3 -tgt=8 -mode=1",
    "playmp3 /data/in.mp3 -tgt=8 -mode=1 -wr=0 -out=/dev/kvx_pcm_out",
    "playmp3 /data/in.mp3 -tgt=8 -insize=0",
    "playmp3 /data/in.mp3 -mode=1 -out=/data/none/x.wav",
    "playmp3 /data/none.mp3",
    "playpcm /data/in.wav -repeat=0",
    "playpcm /data/short.wav",
    "playadpcm /data/adpcm.wav -repeat=0",
    "playadpcm /data/adpcm.wav -mode=1",
    "playadpcm /data/in.mp3",
    "recpcm /data/rec.wav",
    "recpcm /data/none/rec.wav",
    "playaac /data/in.aac -repeat=0",
    "playaac /data/in.aac -mode=1",
    "playaac /data/in.aac -tgt=8 -mode=1",
    "playaac /data/in.aac -tgt=8 -outsize=32705",
    "playamrnb /data/in.amr -repeat=0",
    "playamrnb /data/in.amr -mode=1",
    "playamrnb /data/in.amr -tgt=8 -mode=1",
    "playamrwb /data/in.amr -mode=1 -repeat=0",
    "playamrwb /data/in.amr -tgt=8",
    "recamrnb /data/r.amr",
    "playqcp /data/in.qcp -repeat=0",
    "playqcp /data/in.qcp -mode=1",
    "playqcp /data/in.qcp -tgt=8 -mode=1",
    "playqcp /data/in.mp3",
    "playwma /data/in.strm -repeat=0",
    "playwma /data/in.strm -mode=1",
    "playwma /data/in.strm -tgt=8 -mode=1 -ftag=353",
    "playwmapro /data/in.strm -mode=1",
    "playwmapro /data/in.strm -tgt=9",
    "profile -get",
    "sndsetdev -dev=1",
    "devctl -cmd=start_voice",
    "voiceenc -fmt=1 -out=/data/v.qcp",
    "voiceenc -mode=1 -infile=/data/in.wav -type=3 -fmt=1 -out=/data/v.qcp",
    "voiceenc -tgt=8 -mode=1 -infile=/data/in.wav -type=3 -fmt=2 -out=/data/v.amr",
    "voiceenc -tgt=8 -type=4 -frames=3 -out=/data/none/v.raw",
    "voicememo -out=/data/m.qcp",
    "mvstest -mvs_mode=5 -rate_type=7 -rx_devid=0 -tx_devid=1",
};

// A stop ends every test case at once; the joins are given 5 s so that a
// loaded machine does not fail them, which still tells a hang (a play held
// by a sleep or a wait) from a stop that works. 200 runs of each; fewer
// under the sanitizers and the emulator, which run every one many times
// slower.
constexpr auto join_limit = 5s;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__arm__)
constexpr int stop_runs = 25;
#else
constexpr int stop_runs = 200;
#endif

TEST_F(Stop, AStopRightAfterTheStartEndsEveryKind) {
    sim_env env;
    make_inputs(data_dir(env));
    // As the command fuzz target runs: no sleeps, no logs.
    setenv("SNDRIG_SIM_SLEEP_SCALE", "0", 1);
    setenv("SNDRIG_SIM_LOG", "off", 1);
    sim::reload();
    std::string failed;
    for (const char* command : every_kind) {
        quiet_stdout quiet;
        for (int i = 0; i < stop_runs && failed.empty(); ++i) {
            run(command);
            stop_active_contexts();
            if (!joined_within(join_limit))
                failed = std::string(command) + ": the join took longer than the limit, run " + std::to_string(i);
            else if (!all_slots_free())
                failed = std::string(command) + ": a slot is still taken";
        }
        if (!failed.empty()) break;
    }
    EXPECT_EQ(failed, "");
}

// Ten at once, stopped while streaming.
TEST_F(Stop, TenRunningTestCasesEndOnTheStop) {
    sim_env env;
    make_inputs(data_dir(env));
    {
        quiet_stdout quiet;
        for (const char* command : {"playmp3 /data/in.mp3 -repeat=0", "playmp3 /data/in.mp3 -mode=1 -repeat=0",
                                    "playmp3 /data/in.mp3 -tgt=8 -mode=1", "playpcm /data/in.wav -repeat=0",
                                    "playqcp /data/in.qcp -repeat=0", "playamrnb /data/in.amr -repeat=0",
                                    "playwma /data/in.strm -repeat=0", "playadpcm /data/adpcm.wav -repeat=0",
                                    "recpcm /data/rec.wav", "recamrnb /data/r.amr"})
            run(command);
        std::this_thread::sleep_for(100ms);
        stop_active_contexts();
    }
    EXPECT_TRUE(joined_within(join_limit));
    EXPECT_TRUE(all_slots_free());
}

std::string requests(const sim_env& env) { return harness::slurp(env.root() + "/log/requests.jsonl"); }

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Driver faults: each test case ends by itself (or, where the driver never
// answers, on the stop) with the slot free; retries are paused and bounded.
TEST_F(Stop, DriverFaultsEndEachTestCase) {
    struct fault_case {
        const char* command;
        const char* script;
        bool needs_stop;       // the driver never answers: only the stop ends it
        const char* message;   // printed on the way, when not null
        const char* op;        // an op or request of the log ...
        size_t most;           // ... issued at most this often
    };
    const fault_case cases[] = {
        {"playmp3 /data/in.mp3", "fsync kvx_mp3 fail 16\n", false, " fsync failed", "\"op\":\"fsync\"", 5},
        {"playmp3 /data/in.mp3", "fsync kvx_mp3 fail 5\n", false, " fsync failed", "\"op\":\"fsync\"", 1},
        {"playadpcm /data/adpcm.wav", "fsync kvx_adpcm fail 16\n", false, nullptr, "\"op\":\"fsync\"", 5},
        {"playqcp /data/in.qcp", "fsync kvx_qcelp fail 16\n", false, " fsync failed", "\"op\":\"fsync\"", 5},
        {"playwma /data/in.strm", "fsync kvx_wma fail 16\n", false, " fsync failed", "\"op\":\"fsync\"", 5},
        {"playamrnb /data/in.amr", "fsync kvx_amrnb fail 16\n", false, nullptr, "\"op\":\"fsync\"", 5},
        {"playmp3 /data/in.mp3 -mode=1", "read kvx_mp3 fail\n", false, " error reading the PCM samples ", nullptr, 0},
        {"playmp3 /data/in.mp3 -mode=1", "read kvx_mp3 zero 20\n", false, "Unexpected case: read count zero",
         nullptr, 0},
        {"playmp3 /data/in.mp3 -mode=1", "read kvx_mp3 hold\n", true, nullptr, nullptr, 0},
        {"playaac /data/in.aac -mode=1", "read kvx_aac hold\n", true, nullptr, nullptr, 0},
        {"playmp3 /data/in.mp3 -mode=1 -tgt=8", "ioctl kvx_mp3 AUDIO_GET_EVENT fail 19\n", true, "errno #19",
         "AUDIO_GET_EVENT", 1000},
        {"playmp3 /data/in.mp3 -tgt=8", "ioctl kvx_mp3 AUDIO_ASYNC_WRITE fail 22 1 \n", false, "error on async write",
         nullptr, 0},
        {"playmp3 /data/in.mp3 -tgt=8 -mode=1", "ioctl kvx_mp3 AUDIO_ASYNC_READ fail 22\n", false,
         "error on async read", nullptr, 0},
        {"playmp3 /data/in.mp3 -mode=1", "ioctl kvx_mp3 AUDIO_GET_EVENT fail 19\n", false, nullptr, nullptr, 0},
        {"recpcm /data/rec.wav", "read kvx_pcm_in fail\n", false, "cannot read buffer", nullptr, 0},
        {"recpcm /data/rec.wav", "read kvx_pcm_in hold\n", true, nullptr, nullptr, 0},
        {"recamrnb /data/r.amr", "read kvx_amrnb_in hold\n", true, nullptr, nullptr, 0},
        {"recamrnb /data/r.amr", "read kvx_amrnb_in zero\n", false, nullptr, nullptr, 0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " / " + c.script);
        sim_env env(c.script);
        make_inputs(data_dir(env));
        testing::internal::CaptureStdout();
        run(c.command);
        if (c.needs_stop) {
            // The fault has been met before the stop (slow under an emulator).
            for (int i = 0; c.op && i < 300 && count_of(requests(env), c.op) == 0; ++i)
                std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(50ms);
            stop_active_contexts();
        }
        bool joined = joined_within(c.needs_stop ? join_limit : 10s);
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(joined);
        EXPECT_TRUE(all_slots_free());
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out.substr(0, 2000);
        }
        if (c.op) {
            EXPECT_LE(count_of(requests(env), c.op), c.most);
        }
    }
}

// "-insize=" and "-outsize=" are checked on the values the command gave,
// on every gen2 codec; the largest values play within the mappings.
TEST_F(Stop, Gen2SizesAreCheckedOnTheOptionValues) {
    sim_env env;
    make_inputs(data_dir(env));
    const char* const plays[] = {"playmp3 /data/in.mp3",   "playaac /data/in.aac",   "playamrnb /data/in.amr",
                                 "playamrwb /data/in.amr", "playqcp /data/in.qcp",   "playwma /data/in.strm"};
    const char* const refused[] = {"-insize=0",  "-insize=-1",  "-insize=32737", "-outsize=0",
                                   "-outsize=-32", "-outsize=-40", "-outsize=32705", "-insize=x",
                                   "-outsize=99999999999999999999", "-insize=-99999999999999999999"};
    for (const char* play : plays) {
        for (const char* size : refused) {
            std::string command = std::string(play) + " -tgt=8 -mode=1 " + size;
            testing::internal::CaptureStderr();
            {
                quiet_stdout quiet;
                run(command);
                ASSERT_TRUE(joined_within(5s)) << command;
            }
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find("configured input / output size morethan pmem allocation"), std::string::npos)
                << command;
        }
        std::string command = std::string(play) + " -tgt=8 -mode=1 -insize=32736 -outsize=32704";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run(command);
        ASSERT_TRUE(joined_within(5s)) << command;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("morethan pmem"), std::string::npos) << command;
        EXPECT_EQ(out.find("error on async"), std::string::npos) << command;
        EXPECT_NE(out.find("ASYNC_WRITE"), std::string::npos) << command;
    }
    // The sim refuses a buffer past its mapping: none was.
    EXPECT_EQ(count_of(requests(env), "\"errno\":22"), 0u);
}

}  // namespace

namespace {

// Every routing of the library log is undone, and every device switched
// off, before the device manager closes its mixer.
void expect_undone_before_mixer_close(const std::vector<std::string>& calls) {
    std::set<std::string> routed;
    std::map<std::string, int> enabled;  // the last switch of each device
    for (const std::string& c : calls) {
        if (c == "kvx_mixer_close()") {
            EXPECT_TRUE(routed.empty()) << *routed.begin();
            for (const auto& [device, on] : enabled) EXPECT_EQ(on, 0) << "device " << device;
            return;
        }
        auto args = [&] { return c.substr(c.find('(') + 1, c.size() - c.find('(') - 2); };
        if (c.rfind("kvx_route_stream(", 0) == 0) {
            std::string a = args();
            std::string stream = a.substr(0, a.rfind(','));
            if (a.back() == '1')
                routed.insert(stream);
            else
                routed.erase(stream);
        } else if (c.rfind("kvx_en_device(", 0) == 0) {
            std::string a = args();
            enabled[a.substr(0, a.find(','))] = a.back() == '1';
        }
    }
    ADD_FAILURE() << "no kvx_mixer_close";
}

// At the real sleep scale ten test cases run at once; "quit" ends the
// program within a second, every session unrouted and every device off
// before the mixer closes, every WAV with its header.
TEST(StopProgram, QuitEndsTenRunningTestCasesAtOnce) {
    harness::program p;
    make_inputs(p.root() + "/data");
    p.faults("read kvx_aac hold\n");
    p.sleep_scale("1");
    ASSERT_TRUE(p.start());
    const char* const commands[] = {
        "playmp3 /data/in.mp3 -repeat=0 -out=/data/a.wav",  "playmp3 /data/in.mp3 -tgt=8 -mode=1 -out=/data/b.wav",
        "playpcm /data/in.wav -repeat=0",                   "playqcp /data/in.qcp -repeat=0",
        "playamrnb /data/in.amr -repeat=0",                 "playwma /data/in.strm -repeat=0",
        "playadpcm /data/adpcm.wav -repeat=0",              "playaac /data/in.aac -mode=1 -out=/data/c.wav",
        "recpcm /data/rec.wav",                             "recamrnb /data/r.amr"};
    for (const char* c : commands) ASSERT_TRUE(p.command(c));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(p.send("quit\n"));
    // Within a second here; the bound leaves room for a loaded machine (and
    // an emulator) yet stays below the 3, 5 and 10 s sleeps a stop cuts short.
    int limit_ms = std::strlen(SNDRIG_EMULATOR) ? 8000 : 2500;
    EXPECT_EQ(p.wait_exit(limit_ms), 0);
    EXPECT_EQ(p.out().find("no free context"), std::string::npos);
    expect_undone_before_mixer_close(harness::library_calls(p.log("library.jsonl")));
    for (const char* wav : {"/data/c.wav", "/data/rec.wav"}) {
        std::string w = harness::slurp(p.root() + wav);
        ASSERT_GE(w.size(), 44u) << wav;
        EXPECT_EQ(w.substr(0, 4), "RIFF") << wav;
        EXPECT_EQ(w.substr(36, 4), "data") << wav;
    }
}

}  // namespace
