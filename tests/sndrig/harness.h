#pragma once
// Runs the sndrig program on the simulated drivers and talks to it through
// its command pipe. Each server gets a fresh root folder for the simulated
// "/data", sysfs entries and logs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logs.h"
#include "support/support.h"

extern char** environ;

namespace harness {

struct result {
    int status = -1;
    std::string out, err;
};

class program {
  public:
    program() : folder_("sndrig-e2e"), root_(folder_.path()) {
        if (std::getenv("SNDRIG_KEEP_ROOT") != nullptr) folder_.Keep();
        mkdir((root_ + "/data").c_str(), 0755);
    }
    ~program() {
        if (stdin_w_ >= 0) close(stdin_w_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& root() const { return root_; }
    std::string pipe() const { return root_ + "/data/sndbench"; }
    std::string log(const std::string& name) const { return root_ + "/log/" + name; }
    std::string out() const { return slurp(root_ + "/stdout.txt"); }
    std::string err() const { return slurp(root_ + "/stderr.txt"); }

    void faults(const std::string& script) {
        std::ofstream(root_ + "/faults.txt") << script;
        fault_file_ = root_ + "/faults.txt";
    }
    void release() { std::ofstream(root_ + "/release") << ""; }
    // An environment setting of the next start (SNDRIG_SIM_SOURCE_<node>).
    void env(const std::string& name, const std::string& value) { env_.push_back(name + "=" + value); }
    // The scale of the simulated sleeps of the next start (default 0.001).
    void sleep_scale(const std::string& scale) { sleep_scale_ = scale; }

    // The server started next reads its standard input from a pipe that
    // type() writes into.
    void with_stdin() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        stdin_r_ = fds[0];
        stdin_w_ = fds[1];
    }
    // Ends the server's standard input.
    void close_stdin() {
        if (stdin_w_ >= 0) close(stdin_w_);
        stdin_w_ = -1;
    }
    bool type(const std::string& bytes) {
        return stdin_w_ >= 0 && write(stdin_w_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Runs the program with arguments to its end.
    result run(const std::vector<std::string>& args) {
        pid_t pid = spawn(args, root_ + "/run-out.txt", root_ + "/run-err.txt");
        result r;
        waitpid(pid, &r.status, 0);
        r.out = slurp(root_ + "/run-out.txt");
        r.err = slurp(root_ + "/run-err.txt");
        return r;
    }

    // Starts the server and waits for its pipe.
    bool start() {
        pid_ = spawn({}, root_ + "/stdout.txt", root_ + "/stderr.txt");
        for (int i = 0; i < 2000; ++i) {
            struct stat st;
            if (stat(pipe().c_str(), &st) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Writes bytes into the pipe in one write.
    bool send(const std::string& bytes) {
        int fd = open(pipe().c_str(), O_WRONLY);
        if (fd < 0) return false;
        bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        return ok;
    }

    // Waits until the server's standard output (or error) holds text.
    bool wait_for(const std::string& text, bool on_stderr = false, int ms = 10000) {
        for (int i = 0; i < ms / 5; ++i) {
            if ((on_stderr ? err() : out()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Sends a command and waits until the server has echoed it.
    bool command(const std::string& line) { return raw_command(line + "\n", line + " \n"); }

    // Sends a command and waits until its handler has returned: the server
    // runs one command at a time, so the echo of a "devctl" without tokens,
    // which does nothing, comes after it.
    bool command_done(const std::string& line) {
        return command(line) && raw_command("devctl\n", "devctl \n");
    }

    // Sends bytes and waits until the server prints echo after them.
    bool raw_command(const std::string& bytes, const std::string& echo) {
        size_t before = out().size();
        if (!send(bytes)) return false;
        for (int i = 0; i < 2000; ++i) {
            if (out().size() > before && out().find(echo, before) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits for the server to end; its exit status, or -1 after ms.
    int wait_exit(int ms = 10000) {
        for (int i = 0; i < ms / 2; ++i) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

  private:
    pid_t spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
        std::vector<std::string> argv;
        std::istringstream emulator(SNDRIG_EMULATOR);
        for (std::string w; emulator >> w;) argv.push_back(w);
        argv.push_back(SNDRIG_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "SNDRIG_", 7) != 0) env.push_back(*e);
        env.push_back("SNDRIG_SIM_ROOT=" + root_);
        env.push_back("SNDRIG_SIM_SLEEP_SCALE=" + sleep_scale_);
        if (!fault_file_.empty()) env.push_back("SNDRIG_SIM_FAULTS=" + fault_file_);
        env.insert(env.end(), env_.begin(), env_.end());
        std::vector<char*> cargv, cenv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (std::string& e : env) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (stdin_r_ >= 0) {
            posix_spawn_file_actions_adddup2(&fa, stdin_r_, 0);
            posix_spawn_file_actions_addclose(&fa, stdin_w_);
        }
        pid_t pid = -1;
        std::string file = cargv[0];
        if (posix_spawnp(&pid, file.c_str(), &fa, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (stdin_r_ >= 0) {
            close(stdin_r_);
            stdin_r_ = -1;
        }
        return pid;
    }

    support::TempDir folder_;

    std::string root_;
    std::string fault_file_;
    std::vector<std::string> env_;
    std::string sleep_scale_ = "0.001";
    pid_t pid_ = -1;
    int stdin_r_ = -1, stdin_w_ = -1;
};

}  // namespace harness
