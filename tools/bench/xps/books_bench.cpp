// Whole books rendered at 150 dpi by the render tool and by mutool draw, each
// as its own process: pages per second and the child's peak resident memory
// (ru_maxrss), with our figures as ratios of mutool's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// Compares two renderers on three generated books, one child process per iteration. BM_Book()
// takes the books from Made(), times its command with Spawn() and passes the mean time and highest
// memory to Report(). Results() is the state shared between benchmarks: Report() stores each run
// there and adds the ratios once both renderers of a book have an entry. The environment declared
// here is handed on to the children.
extern char** environ;

namespace {

struct Run {
    double seconds = 0;
    long maxrssKb = 0;
    // Stays false when the child cannot be started or waited for, as well as when it fails.
    bool ok = false;
};

// Runs argv as a child and waits for it; its time and peak memory.
Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from args, which must stay unchanged until the spawn. The cast is there
    // because posix_spawn takes char* entries, and the list has to end in a null pointer.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run r;
    pid_t pid;
    const auto t0 = std::chrono::steady_clock::now();
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program, as
    // /usr/bin/mutool is.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child. getrusage(RUSAGE_CHILDREN) would give the
        // largest peak of all children so far, and a small run after a big one would show the
        // wrong memory.
        if (wait4(pid, &status, 0, &usage) == pid) {
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            r.maxrssKb = usage.ru_maxrss;
            // A child ended by a signal has no exit status, so WIFEXITED is tested first.
            r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

struct Books {
    std::string dir;
    std::vector<std::string> names;
    std::map<std::string, int> pages;
};

const Books& Made() {
    static const Books books = [] {
        Books b;
        char tmpl[] = "/tmp/xps_books_bench_XXXXXX";
        b.dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        const std::string d = b.dir;
        // gs_paths starts as a PDF that gs turns into XPS. The && chain stops at the first failing
        // step, so the output directories ours and mu are made last.
        std::system(("/usr/bin/python3 " XPS_BOOKS_PY " '" + d + "' && /usr/bin/python3 " XPS_BOOKS_PY " --pdf '" + d +
                     "/gs_paths.pdf' && cd '" + d +
                     "' && gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=xpswrite -sOutputFile=gs_paths.xps gs_paths.pdf && "
                     "mkdir -p ours mu")
                        .c_str());
        for (const char* n : {"book_vectors", "book_long", "gs_paths"}) {
            b.names.emplace_back(n);
            // Pages as mutool counts them.
            const std::string count = d + "/" + n + ".count";
            // Draws each page at 1 dpi into a file of its own and counts the files, so a book of 3
            // pages leaves "3" in the .count file. The files are then removed, or they would be
            // counted again for the next book.
            std::system(("mutool draw -q -o '" + d + "/mu/count%d.pgm' -r 1 '" + d + "/" + n + ".xps' 2>/dev/null; ls '" +
                         d + "/mu' | grep -c '^count' > '" + count + "'; rm -f '" + d + "/mu/'count*")
                            .c_str());
            FILE* f = std::fopen(count.c_str(), "r");
            int pages = 0;
            // An unreadable count becomes 0, which makes the book's pages_per_s 0 too.
            if (f && std::fscanf(f, "%d", &pages) != 1) pages = 0;
            if (f) std::fclose(f);
            b.pages[n] = pages;
        }
        std::atexit([] { std::system(("rm -rf '" + Made().dir + "'").c_str()); });
        return b;
    }();
    return books;
}

std::map<std::string, Run>& Results() {
    static std::map<std::string, Run> r;
    return r;
}

void Report(benchmark::State& state, const std::string& key, const std::string& book, const Run& run) {
    const int pages = Made().pages.at(book);
    state.counters["pages_per_s"] = run.seconds > 0 ? pages / run.seconds : 0;
    state.counters["peak_rss_kb"] = double(run.maxrssKb);
    state.counters["pages"] = pages;
    // Stored before the lookup, so that the second renderer of a book finds both entries. The
    // library may call a benchmark several times while settling the iteration count; the latest
    // run replaces the earlier one.
    Results()[key] = run;
    const auto ours = Results().find("ours/" + book), mu = Results().find("mutool/" + book);
    if (ours != Results().end() && mu != Results().end() && mu->second.seconds > 0 && mu->second.maxrssKb > 0) {
        // Below 1 means less than mutool: 3 s against 4 s gives 0.75.
        state.counters["time_ratio"] = ours->second.seconds / mu->second.seconds;
        state.counters["memory_ratio"] = double(ours->second.maxrssKb) / double(mu->second.maxrssKb);
    }
}

// One book by one renderer, as a whole process per iteration.
void BM_Book(benchmark::State& state, const std::string& book, bool ours) {
    const Books& b = Made();
    const std::vector<std::string> command =
        ours ? std::vector<std::string>{XPS_RENDER_TOOL, "-r", "150", b.dir + "/ours", b.dir + "/" + book + ".xps"}
             : std::vector<std::string>{"/usr/bin/mutool", "draw", "-q", "-r", "150", "-o",
                                        b.dir + "/mu/" + book + "-%d.png", b.dir + "/" + book + ".xps"};
    Run total;
    for (auto _ : state) {
        const Run r = Spawn(command);
        if (!r.ok) state.SkipWithError("the renderer failed");
        // UseManualTime makes this the time that counts, so only the span measured in Spawn() is
        // reported.
        state.SetIterationTime(r.seconds);
        total.seconds += r.seconds;
        // Time is averaged but memory keeps its maximum: runs of 2 s and 4 s peaking at 100 and
        // 120 MB report 3 s and 120 MB.
        total.maxrssKb = std::max(total.maxrssKb, r.maxrssKb);
    }
    total.seconds /= double(state.iterations());
    Report(state, (ours ? "ours/" : "mutool/") + book, book, total);
}

// Exists for its initialiser, which registers the benchmarks before main runs. mutool comes first
// for each book, so in registration order the ratios appear on the "ours/" line; with only one of
// the two selected there are none.
const int kRegistered = [] {
    for (const char* n : {"book_vectors", "book_long", "gs_paths"}) {
        benchmark::RegisterBenchmark((std::string("mutool/") + n).c_str(), BM_Book, std::string(n), false)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("ours/") + n).c_str(), BM_Book, std::string(n), true)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}();

}  // namespace
