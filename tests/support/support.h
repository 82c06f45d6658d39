#pragma once
// What tests need of the machine around them: running a shell command,
// reading and writing whole files, and scratch folders that go away again.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace support {

using Bytes = std::vector<uint8_t>;

// The exit code of a shell status; -1 when the command could not run or
// ended on a signal.
inline int ExitCode(int status) {
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Runs `command` with /bin/sh; its exit code (0 for success, -1 when it
// could not run or was killed).
inline int Run(const std::string& command) { return ExitCode(std::system(command.c_str())); }

// The same with its output thrown away.
inline int RunQuiet(const std::string& command) { return Run(command + " >/dev/null 2>&1"); }

// The standard output of `command`; its exit code (as Run) in *code.
inline std::string Output(const std::string& command, int* code = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (code) *code = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    if (code) *code = ExitCode(status);
    return out;
}

// The whole content of a file; empty when it cannot be read, *ok false then.
template <typename Container>
inline Container ReadAs(const std::string& path, bool* ok) {
    Container out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (ok) *ok = f != nullptr;
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    if (std::ferror(f) && ok) *ok = false;
    std::fclose(f);
    return out;
}
inline Bytes ReadFile(const std::string& path, bool* ok = nullptr) { return ReadAs<Bytes>(path, ok); }
inline std::string ReadText(const std::string& path, bool* ok = nullptr) { return ReadAs<std::string>(path, ok); }

// Writes `size` bytes as the whole file; false when it cannot.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}
inline bool WriteFile(const std::string& path, const Bytes& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}
inline bool WriteFile(const std::string& path, const std::string& text) {
    return WriteFile(path, text.data(), text.size());
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// True when folder can be listed and holds no name other than allowed.
inline bool OnlyHolds(const std::string& folder, const std::string& allowed) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (it->path().filename() != allowed) return false;
    return !ec;
}

// The folder for scratch files: $TMPDIR, else /tmp.
inline std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A fresh folder below TempRoot() named after `prefix`, removed with
// everything in it when the object goes. Holds TempRoot() itself (and removes
// nothing) when no folder could be made.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "test") {
        std::string pattern = TempRoot() + "/" + prefix + "_XXXXXX";
        if (const char* made = mkdtemp(pattern.data())) {
            path_ = made;
            owned_ = true;
        } else {
            path_ = TempRoot();
        }
    }
    ~TempDir() {
        if (!owned_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Leaves the folder in place when the object goes.
    void Keep() { owned_ = false; }
    // The path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file into the folder; its path.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string p = *this / name;
        WriteFile(p, bytes);
        return p;
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string p = *this / name;
        WriteFile(p, text);
        return p;
    }

  private:
    std::string path_;
    bool owned_ = false;
};

}  // namespace support
