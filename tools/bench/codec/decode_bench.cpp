// bench_codec_decode: decoding speed beside ffmpeg, whole processes pinned to
// one core. Three 300-frame x264 streams are made at start (CIF Baseline
// CAVLC and CIF Main CABAC at about 1 Mbit/s, 720p High at about 3 Mbit/s,
// all without B frames); each is decoded by velto_dec with no output, by
// ffmpeg with its C code only (-cpuflags 0) and by plain ffmpeg, one thread
// each. A run on the first access unit alone measures each program's
// start-up, which is subtracted. Times are processor time (user and system)
// of the decoding process. Frames per second per run and, at the end,
// velto_dec's speed as a ratio of each ffmpeg's. On the 720p stream
// velto_dec also runs with concealment: the intact stream under
// "CONCEALMENT_MODE" 2 (side fields and tracing beside mode 0), and every
// tenth picture lost and concealed through ConcealLostFrame under mode 1 and
// under mode 2 at granularities 16 and 4 with the motion filter.
//
//   bench_codec_decode [--benchmark_filter=...]   (VELTO_DEC names velto_dec)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct StreamSpec {
    const char* name;
    const char* size;
    const char* x264;
};

constexpr int kFrames = 300;
const StreamSpec kStreams[] = {
    {"cif_baseline", "352x288", "--profile baseline --bitrate 1000"},
    {"cif_main", "352x288", "--profile main --bitrate 1000"},
    {"hd_high", "1280x720", "--profile high --bitrate 3000"},
};

const std::string& WorkDir() {
    static const std::string dir = [] {
        const auto d = std::filesystem::temp_directory_path() / ("velto_decode_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
    return dir;
}

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The stream, made once, and a copy holding its first access unit alone.
std::string Stream(const StreamSpec& s, bool firstOnly) {
    const std::string full = WorkDir() + "/" + s.name + ".264";
    const std::string first = WorkDir() + "/" + s.name + "_first.264";
    if (!std::filesystem::exists(full)) {
        const std::string src = WorkDir() + "/" + s.name + ".yuv";
        Run(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=") + s.size + ":rate=25 -frames:v " +
            std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo -y " + src);
        Run(std::string("x264 --quiet --threads 1 --bframes 0 --fps 25 --input-res ") + s.size + " " + s.x264 +
            " -o " + full + " " + src);
        std::filesystem::remove(src);
        std::ifstream in(full, std::ios::binary);
        std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
        // Up to the second picture's first slice (first_mb_in_slice 0).
        size_t end = bytes.size();
        int pictures = 0;
        for (size_t i = 0; i + 4 < bytes.size(); ++i) {
            if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
            const int type = bytes[i + 3] & 31;
            if ((type == 1 || type == 5) && (uint8_t(bytes[i + 4]) & 0x80) && pictures++ == 1) {
                end = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
                break;
            }
        }
        std::ofstream(first, std::ios::binary).write(bytes.data(), std::streamsize(end));
    }
    return firstOnly ? first : full;
}

std::string VeltoDec() {
    if (const char* env = std::getenv("VELTO_DEC")) return env;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    return self + "/velto_dec";
}

std::string Core() { return std::to_string(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)) - 1); }

enum Program { kVelto, kFfmpegC, kFfmpeg, kVeltoMode2, kVeltoLost1, kVeltoLost2g16, kVeltoLost2g4 };
const char* const kProgramNames[] = {"velto_dec", "ffmpeg_c", "ffmpeg", "velto_mode2",
                                     "velto_lost_mode1", "velto_lost_mode2_g16", "velto_lost_mode2_g4"};
const char* const kVeltoArgs[] = {"", "", "", "-conceal 2 ", "-conceal 1 -drop-every 10 ",
                                  "-conceal 2 -granularity 16 -filter-mv -drop-every 10 ",
                                  "-conceal 2 -granularity 4 -filter-mv -drop-every 10 "};

std::string Command(Program p, const std::string& file) {
    const std::string pin = "taskset -c " + Core() + " ";
    switch (p) {
        case kVelto:
        case kVeltoMode2:
        case kVeltoLost1:
        case kVeltoLost2g16:
        case kVeltoLost2g4:
            return pin + VeltoDec() + " -null " + kVeltoArgs[p] + file;
        case kFfmpegC:
            return pin + "ffmpeg -v error -threads 1 -cpuflags 0 -i " + file + " -f null -";
        default:
            return pin + "ffmpeg -v error -threads 1 -i " + file + " -f null -";
    }
}

// Processor time (user and system) of the command's processes: on a shared
// machine it varies far less with the load than the elapsed time does.
double ChildSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double Seconds(const std::string& command) {
    const double t0 = ChildSeconds();
    if (!Run(command)) return -1;
    return ChildSeconds() - t0;
}

std::map<std::string, double> g_fps;  // "stream program" -> best frames/s

void Decode(benchmark::State& state, const StreamSpec* s, Program p) {
    const std::string full = Stream(*s, false), first = Stream(*s, true);
    double best = 0;
    for (auto _ : state) {
        const double startup = Seconds(Command(p, first));
        const double total = Seconds(Command(p, full));
        if (startup < 0 || total < 0) {
            state.SkipWithError("the decoder failed");
            return;
        }
        const double decoding = std::max(total - startup, 1e-6);
        state.SetIterationTime(decoding);
        best = std::max(best, (kFrames - 1) / decoding);
    }
    state.counters["fps"] = best;
    g_fps[std::string(s->name) + " " + kProgramNames[p]] = best;
}

}  // namespace

int main(int argc, char** argv) {
    for (const StreamSpec& s : kStreams)
        for (Program p : {kVelto, kFfmpegC, kFfmpeg})
            benchmark::RegisterBenchmark((std::string(s.name) + "/" + kProgramNames[p]).c_str(), Decode, &s, p)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
    for (Program p : {kVeltoMode2, kVeltoLost1, kVeltoLost2g16, kVeltoLost2g4})
        benchmark::RegisterBenchmark((std::string(kStreams[2].name) + "/" + kProgramNames[p]).c_str(), Decode,
                                     &kStreams[2], p)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-14s %10s %10s %10s %12s %10s\n", "stream", "velto fps", "C fps", "SIMD fps", "velto/C", "velto/SIMD");
    for (const StreamSpec& s : kStreams) {
        const std::string n = s.name;
        const double v = g_fps[n + " velto_dec"], c = g_fps[n + " ffmpeg_c"], simd = g_fps[n + " ffmpeg"];
        if (v > 0 && c > 0 && simd > 0)
            std::printf("%-14s %10.1f %10.1f %10.1f %12.2f %10.2f\n", s.name, v, c, simd, v / c, v / simd);
    }
    const std::string hd = std::string(kStreams[2].name) + " ";
    if (const double base = g_fps[hd + "velto_dec"]; base > 0) {
        std::printf("\n%-22s %10s %12s\n", "720p velto_dec", "fps", "of mode 0");
        for (Program p : {kVeltoMode2, kVeltoLost1, kVeltoLost2g16, kVeltoLost2g4})
            if (const double v = g_fps[hd + kProgramNames[p]]; v > 0)
                std::printf("%-22s %10.1f %12.2f\n", kProgramNames[p], v, v / base);
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(WorkDir());
    return 0;
}
