/*
 * Supplies the shared state of the simulation: settings from the environment, path remapping, JSON
 * and raw logs, and a script of faults. Settings and rules are read on first use and kept until
 * reload drops them. The take_ functions find the rules that match a node or call and return what
 * to simulate; carrying it out, including any wait, is left to the caller. Both JSON logs draw
 * from one sequence counter, so their lines can be merged in order. Code that holds fault_mutex or
 * log_mutex may take settings_mutex, never the reverse.
 */
#include "sim/sim_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace sim {
namespace {

struct settings {
    std::string root;
    std::string log;
    double scale = 1.0;
    bool sine = false;
    bool logging = true;
    bool confined = false;  // every file path lives below the root
};

// Creates each leading part in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash. Errors of mkdir are ignored because most parts usually exist; a real failure
// shows when a file in the folder is opened.
void make_dirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
}

settings read_settings() {
    settings r;
    const char* root = std::getenv("SNDRIG_SIM_ROOT");
    r.root = root && *root ? root : "/tmp/sndrig-sim";
    const char* log = std::getenv("SNDRIG_SIM_LOG");
    // The default log folder hangs below the root, so the root must be settled first. The word
    // "off" in place of a folder turns logging off.
    r.log = log && *log ? log : r.root + "/log";
    r.logging = r.log != "off";
    const char* scale = std::getenv("SNDRIG_SIM_SLEEP_SCALE");
    if (scale && *scale) {
        char* end = nullptr;
        double v = std::strtod(scale, &end);
        // Text without a leading number, a negative value or one above 1000 leaves the scale at
        // 1.0. Zero is accepted.
        if (end != scale && v >= 0 && v <= 1000) r.scale = v;
    }
    const char* pcm = std::getenv("SNDRIG_SIM_PCM");
    r.sine = pcm && std::strcmp(pcm, "sine") == 0;
    const char* confine = std::getenv("SNDRIG_SIM_CONFINE");
    r.confined = confine && std::strcmp(confine, "1") == 0;
    // The log writers only create files, not folders, so the folder has to exist before the first
    // line is logged.
    if (r.logging) make_dirs(r.log);
    return r;
}

// Guards the creation and reset of current_settings, not later reads through the reference that
// the_settings returns. Such references end at reload, so none may be kept across it.
std::mutex settings_mutex;
std::unique_ptr<settings> current_settings;

// Entries of the decoder platform device, made when its folder is first used.
void make_decoder_entries(const std::string& dir) {
    // Opening the streams truncates, so this resets decoder0 to decoder4 and the concurrency
    // entry; remap_path therefore calls it only for a new folder.
    for (int i = 0; i < 5; ++i) std::ofstream(dir + "/decoder" + std::to_string(i)) << "idle\n";
    std::ofstream(dir + "/concurrency") << "0\n";
}

// A changed environment variable has no effect until reload. read_settings runs with the lock
// held, so it must not call root_dir or log_dir, which would lock the same mutex again.
const settings& the_settings() {
    std::lock_guard<std::mutex> lock(settings_mutex);
    if (!current_settings) current_settings = std::make_unique<settings>(read_settings());
    return *current_settings;
}

std::mutex log_mutex;
// Guarded by log_mutex and not reset by reload, so numbers keep rising for the life of the
// process.
uint64_t seq_counter = 0;

// Call with log_mutex held. The file is closed after each line, so a reader sees the line at once
// and a changed log folder needs no extra step. If the file can't be opened the line is dropped,
// leaving a gap in the sequence numbers.
void append_line(const char* file, const std::string& line) {
    std::string path = log_dir() + "/" + file;
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

// Fault script: one rule per line, '#' starts a comment, "*" matches any node.
//   write <node> ebusy <count> [after <N>] next <count> writes fail with EBUSY,
//                                          once the node has taken N writes
//   write <node> short <bytes> [count] [after <N>]
//                                          writes return at most <bytes>
//   ioctl <node> <request> fail [errno] [count]
//   ioctl <node> <request> hold [count]    the request waits for <root>/release
//   open <node> fail [errno]
//   event <node> <type> after <N> [w0 w1 w2 w3]
//   lib <call> fail [count] [after <N>]    the N calls before pass
//   done <node> hold                       WRITE_DONE events of asynchronous
//                                          writes wait for <root>/release
//   read <node> fail [errno] [count] [after <N>]
//   read <node> short <bytes> [count] [after <N>]
//   read <node> zero [count] [after <N>]    reads return 0
//   read <node> hold [count] [after <N>]    reads wait for <root>/release; the
//                                          node is not ready meanwhile
//   fsync <node> fail [errno] [count]
//   reply <node> <request> <word> <value> [count]
//                                          word <word> of a get request's reply
//   descriptor <node> count|offset|size <value> [count]
//                                          damages the next gen2 encoder buffers:
//                                          the frame count, or the first
//                                          descriptor's offset or size
// <request> is a request name of the request log or its number; <type> an
// event name (SUSPEND, RESUME, STREAM_INFO, BITSTREAM_ERROR, ...) or number.
struct rule {
    // The kind decides which of the fields below are used and what they mean.
    std::string kind, node, what, action;
    long count = -1;  // uses left; -1 without limit
    // An errno, a byte limit or a replacement value, depending on the kind. For "lib" rules it
    // starts at 0 and counts the calls let through.
    long value = 0;
    // Writes, reads or calls that pass before the rule applies; "reply" rules keep the word index
    // here.
    long after = 0;
    uint32_t payload[4] = {0, 0, 0, 0};
    // Makes an "event" rule work once; those rules have no count.
    bool fired = false;
};

// Matching a rule often changes its count, so lookups need this lock as much as loading does.
std::mutex fault_mutex;

std::vector<rule> read_rules() {
    std::vector<rule> out;
    const char* file = std::getenv("SNDRIG_SIM_FAULTS");
    // Without a script there are no rules. A file that can't be opened ends the same way, as the
    // first getline fails.
    if (!file || !*file) return out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ss(line);
        std::vector<std::string> t;
        for (std::string w; ss >> w;) t.push_back(w);
        if (t.empty()) continue;
        rule x;
        x.kind = t[0];
        // The "after" pair is cut off the end first, so that the optional numbers before it can be
        // left out. "read * short 64 after 2" shrinks to four words: the limit is 64, the count
        // stays -1 and after is 2.
        if (x.kind == "read" && t.size() >= 5 && t[t.size() - 2] == "after") {
            x.after = std::strtol(t.back().c_str(), nullptr, 0);
            t.resize(t.size() - 2);
        }
        // Gives def for a missing word. Base 0 accepts decimal, 0x hex and octal; a name such as
        // EIO would read as 0, so errno values must be written as numbers.
        auto num = [&](size_t i, long def) {
            return i < t.size() ? std::strtol(t[i].c_str(), nullptr, 0) : def;
        };
        if (x.kind == "read" && t.size() >= 3) {
            x.node = t[1];
            x.action = t[2];
            if (x.action == "fail") {
                x.value = num(3, EIO);
                x.count = num(4, -1);
            } else if (x.action == "short") {
                x.value = num(3, 0);
                x.count = num(4, -1);
            } else {
                x.count = num(3, -1);
            }
        } else if (x.kind == "fsync" && t.size() >= 3) {
            x.node = t[1];
            x.value = num(3, EIO);
            x.count = num(4, -1);
        } else if (x.kind == "reply" && t.size() >= 5) {
            x.node = t[1];
            x.what = t[2];
            x.after = num(3, 0);  // the word
            x.value = num(4, 0);
            x.count = num(5, -1);
        } else if (x.kind == "descriptor" && t.size() >= 4) {
            x.node = t[1];
            x.what = t[2];
            x.value = num(3, 0);
            x.count = num(4, -1);
        } else if (x.kind == "write" && t.size() >= 4) {
            x.node = t[1];
            x.action = t[2];
            // Index where "after" is expected. "write * ebusy 2 after 5" has it at 4; "write *
            // short 100 3 after 5" has a count at 4, which moves it to 5.
            size_t after = 4;
            if (x.action == "ebusy") {
                x.count = num(3, 1);
            } else {
                x.value = num(3, 0);
                // Without a count a short write happens once, unlike most other rules, which then
                // have no limit.
                x.count = t.size() > 4 && t[4] != "after" ? num(4, 1) : 1;
                if (t.size() > 4 && t[4] != "after") after = 5;
            }
            if (t.size() > after + 1 && t[after] == "after") x.after = num(after + 1, 0);
        } else if (x.kind == "ioctl" && t.size() >= 4) {
            x.node = t[1];
            x.what = t[2];
            x.action = t[3];
            if (x.action == "fail") {
                x.value = num(4, EIO);
                x.count = num(5, -1);
            } else {
                x.count = num(4, -1);
            }
        } else if (x.kind == "open" && t.size() >= 3) {
            x.node = t[1];
            x.value = num(3, ENODEV);
        } else if (x.kind == "event" && t.size() >= 5) {
            x.node = t[1];
            x.what = t[2];
            // Word 3 is the literal "after" and is not checked; the number follows it. Missing
            // payload words become 0.
            x.after = num(4, 0);
            for (int i = 0; i < 4; ++i) x.payload[i] = static_cast<uint32_t>(num(5 + i, 0));
        } else if (x.kind == "lib" && t.size() >= 3) {
            x.what = t[1];
            // "lib kvx_en_device fail after 2" has no count, so word 3 must not be read as one:
            // the count is -1 and the loop below finds the 2.
            x.count = t.size() > 3 && t[3] != "after" ? num(3, -1) : -1;
            for (size_t i = 3; i + 1 < t.size(); ++i)
                if (t[i] == "after") x.after = num(i + 1, 0);
        } else if (x.kind == "done" && t.size() >= 3) {
            x.node = t[1];
            x.action = t[2];
        } else {
            // An unknown kind or a rule with too few words is reported and skipped; the other
            // lines still count.
            std::fprintf(stderr, "sim: ignoring fault rule '%s'\n", line.c_str());
            continue;
        }
        out.push_back(x);
    }
    return out;
}

std::unique_ptr<std::vector<rule>> current_rules;

// Called with fault_mutex held.
std::vector<rule>& rules() {
    if (!current_rules) current_rules = std::make_unique<std::vector<rule>>(read_rules());
    return *current_rules;
}

bool node_matches(const rule& r, const std::string& node) { return r.node == "*" || r.node == node; }

// Takes one use from a rule. A count of 0 is spent and -1 is never lowered, so it lasts. Spent
// rules stay in the list, which lets a later rule for the same node take over.
bool use(rule& r) {
    if (r.count == 0) return false;
    if (r.count > 0) --r.count;
    return true;
}

uint32_t event_type_of(const std::string& s) {
    static const std::map<std::string, uint32_t> names = {{"SUSPEND", 0},     {"RESUME", 1},
                                                          {"WRITE_DONE", 2},  {"READ_DONE", 3},
                                                          {"STREAM_INFO", 4}, {"BITSTREAM_ERROR", 5}};
    auto it = names.find(s);
    // Other text is read as a number, so "7" and "0x7" both give 7.
    return it != names.end() ? it->second : static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0));
}

}  // namespace

void reload() {
    {
        // This lock is released before fault_mutex is taken. done_held and read_held lock in the
        // opposite order, through released and root_dir, so holding both here could deadlock.
        std::lock_guard<std::mutex> lock(settings_mutex);
        current_settings.reset();
    }
    std::lock_guard<std::mutex> lock(fault_mutex);
    current_rules.reset();
}

const std::string& root_dir() { return the_settings().root; }
const std::string& log_dir() { return the_settings().log; }
double sleep_scale() { return the_settings().scale; }
bool pcm_sine() { return the_settings().sine; }

namespace {

// An absolute path without empty, "." and ".." parts ("/.." stays "/").
std::string normalise(const std::string& path) {
    // Works on the text alone, without following links: "/a/./b/../c" gives "/a/c". A relative
    // path gains a leading slash.
    std::vector<std::string> parts;
    std::istringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(part);
        }
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

bool below(const std::string& path, const std::string& dir) {
    // The slash after dir matters: "/tmp/sim-old" is not below "/tmp/sim". A path equal to dir is
    // not below it either.
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// Empty means failure, with errno left as realpath set it; stays_below_root reads it right after.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// A confined path stays below the root: lexically, and through the real
// path (links followed) of its nearest existing part.
bool stays_below_root(const std::string& path) {
    // The path must already be normalised, since it is compared with the normalised root as text.
    std::string root = normalise(root_dir());
    if (!below(path, root)) return false;
    std::string real_root = real_path(root);
    // A root that does not exist has no real path, so nothing can be shown to lie below it.
    if (real_root.empty()) return false;
    // Drops one part at a time until something exists. For "/r/a/b/c" with only "/r/a" present it
    // tries "/r/a/b/c", "/r/a/b" and "/r/a", and the real path of the last decides.
    for (std::string at = path;; at = at.substr(0, at.rfind('/'))) {
        if (at.empty()) return false;
        std::string real = real_path(at);
        if (!real.empty()) return real == real_root || below(real, real_root);
        if (errno != ENOENT) return false;  // a link loop, a part that is no folder
    }
}

}  // namespace

// Paths under the two prefixes move below the root with their full name, and their folder is
// created on the way. Others stay as they are unless confined; then only device nodes do, and the
// rest go under "files". A null path gives "".
std::string remap_path(const char* path) {
    if (!path) return std::string();
    static const char* const data_prefix = "/data/";
    static const char* const decoder_prefix = "/sys/devices/platform/kvx_adspdec/";
    bool confined = the_settings().confined;
    for (const char* prefix : {data_prefix, decoder_prefix}) {
        if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) {
            std::string out = root_dir() + path;
            // Refused names map to "", which no call opens.
            if (confined && !stays_below_root(out = normalise(out))) return std::string();
            std::string dir = out.substr(0, out.rfind('/'));
            // Must be tested before make_dirs, which would make the folder exist and so keep the
            // decoder entries from being written.
            bool fresh = access(dir.c_str(), F_OK) != 0;
            make_dirs(dir);
            if (fresh && prefix == decoder_prefix) make_decoder_entries(dir);
            return out;
        }
    }
    if (!confined || !node_name_of(path).empty()) return path;
    // "/etc/x.conf" becomes "/etc/x.conf" below the "files" folder, and "a.wav" lands directly in
    // it. No folder is created here, unlike in the branch above.
    std::string out = normalise(root_dir() + "/files/" + std::string(path[0] == '/' ? path + 1 : path));
    return stays_below_root(out) ? out : std::string();
}

std::string node_name_of(const char* path) {
    if (!path || std::strncmp(path, "/dev/", 5) != 0) return std::string();
    const char* name = path + 5;
    if (std::strncmp(name, "kvx_", 4) == 0 || std::strncmp(name, "pmem_", 5) == 0) {
        // A further slash is refused, so only names directly in /dev count. The confined case of
        // remap_path relies on this, because it passes such paths on unchanged.
        if (std::strchr(name, '/') == nullptr && name[4] != 0) return name;
    }
    return std::string();
}

// Takes a number from the counter the logs use, so that number will appear on no line of theirs.
// The first one is 1.
uint64_t next_seq() {
    std::lock_guard<std::mutex> lock(log_mutex);
    return ++seq_counter;
}

// json_body holds the members without the outer braces. The number is drawn and the line written
// under one lock, so the lines in the file stand in sequence order.
void log_request(const std::string& json_body) {
    if (!the_settings().logging) return;
    std::lock_guard<std::mutex> lock(log_mutex);
    append_line("requests.jsonl", "{\"seq\":" + std::to_string(++seq_counter) + "," + json_body + "}");
}

void log_library(const std::string& call, const std::vector<long>& args, const std::string& text_arg,
                 long result) {
    if (!the_settings().logging) return;
    // The text is built before locking to keep the lock short. A finished line looks like
    // {"seq":7,"call":"kvx_en_device","args":[2,1],"result":0}; "text" appears only when it is not
    // empty.
    std::string line = "\"call\":\"" + call + "\",\"args\":[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) line += ',';
        line += std::to_string(args[i]);
    }
    line += "]";
    if (!text_arg.empty()) line += ",\"text\":\"" + json_escape(text_arg) + "\"";
    line += ",\"result\":" + std::to_string(result);
    std::lock_guard<std::mutex> lock(log_mutex);
    append_line("library.jsonl", "{\"seq\":" + std::to_string(++seq_counter) + "," + line + "}");
}

void log_write(const std::string& node, const void* data, size_t len) {
    if (!the_settings().logging) return;
    // Keeps the bytes of two writes to one node from mixing in its file.
    std::lock_guard<std::mutex> lock(log_mutex);
    std::string path = log_dir() + "/writes-" + node + ".bin";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const char* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error
    // drops the rest of the data.
    while (len > 0) {
        ssize_t n = ::write(fd, p, len);
        if (n <= 0) break;
        p += n;
        len -= static_cast<size_t>(n);
    }
    ::close(fd);
}

std::string hex(const void* data, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < len; ++i) {
        // High half first: the bytes 0x0a and 0xff give "0aff".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            // Quotes and backslashes get a backslash. Control bytes and those from 0x7f up are
            // escaped one by one, which keeps the log plain ASCII but turns a two-byte UTF-8
            // character into two escapes.
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

write_fault take_write_fault(const std::string& node, long writes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    write_fault f;
    for (rule& r : rules()) {
        // The first rule with uses left wins, so the order in the script matters. With "after 5"
        // the rule is skipped while writes is 0 to 4 and applies from 5 on.
        if (r.kind != "write" || !node_matches(r, node) || r.count == 0 || writes < r.after) continue;
        use(r);
        if (r.action == "ebusy")
            f.error = EBUSY;
        else
            f.short_len = r.value;
        break;
    }
    return f;
}

// Returns the errno to fail with, or 0. A hold also returns 0 and is told apart only by the flag,
// so the caller has to check both.
int take_ioctl_fault(const std::string& node, const std::string& request, bool* hold) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    *hold = false;
    for (rule& r : rules()) {
        if (r.kind != "ioctl" || !node_matches(r, node) || r.what != request || r.count == 0) continue;
        use(r);
        if (r.action == "hold") {
            *hold = true;
            return 0;
        }
        return static_cast<int>(r.value);
    }
    return 0;
}

int take_open_fault(const std::string& node) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    // Open rules carry no count, so a matching one fails every open until reload.
    for (rule& r : rules())
        if (r.kind == "open" && node_matches(r, node)) return static_cast<int>(r.value);
    return 0;
}

bool take_library_fault(const std::string& call) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (rule& r : rules()) {
        if (r.kind != "lib" || r.what != call) continue;
        // Each rule counts the calls it lets through. With "fail 1 after 2" calls one and two
        // pass, the third fails and the fourth passes. The search goes on after a pass, so another
        // rule can still fail the same call.
        if (r.value < r.after) {
            ++r.value;  // calls passed so far
            continue;
        }
        if (use(r)) return true;
    }
    return false;
}

// Uses nothing up, so it can be polled; the answer turns false once the release file exists.
bool done_held(const std::string& node) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (const rule& r : rules())
        if (r.kind == "done" && node_matches(r, node) && r.action == "hold") return !released();
    return false;
}

std::vector<event_fault> take_events(const std::string& node, long writes) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    std::vector<event_fault> out;
    for (rule& r : rules()) {
        if (r.kind != "event" || r.fired || !node_matches(r, node) || writes < r.after) continue;
        // Marked so that the next call does not deliver it again. Events due at the same time come
        // out in script order.
        r.fired = true;
        event_fault e;
        e.type = event_type_of(r.what);
        std::memcpy(e.payload, r.payload, sizeof e.payload);
        out.push_back(e);
    }
    return out;
}

// Picks one rule, as take_write_fault does. A "zero" rule is passed on as a short length of 0, and
// a hold only sets the flag.
read_fault take_read_fault(const std::string& node, long reads) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    read_fault f;
    for (rule& r : rules()) {
        if (r.kind != "read" || !node_matches(r, node) || r.count == 0 || reads < r.after) continue;
        use(r);
        if (r.action == "fail")
            f.error = static_cast<int>(r.value);
        else if (r.action == "short")
            f.short_len = r.value;
        else if (r.action == "zero")
            f.short_len = 0;
        else
            f.hold = true;
        break;
    }
    return f;
}

// Looks at the rule the next take_read_fault would use without spending it. The conditions must
// stay the same in both, or the node would report a readiness that its read does not follow.
bool read_held(const std::string& node, long reads) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (const rule& r : rules()) {
        if (r.kind != "read" || !node_matches(r, node) || r.count == 0 || reads < r.after) continue;
        return r.action == "hold" && !released();
    }
    return false;
}

// use comes last in the condition, so a rule loses a use only when it matches, and a spent one is
// passed over.
int take_fsync_fault(const std::string& node) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    for (rule& r : rules())
        if (r.kind == "fsync" && node_matches(r, node) && use(r)) return static_cast<int>(r.value);
    return 0;
}

// Unlike the read and write faults, all matching rules apply, so one reply can have several words
// replaced. Each gives up one use.
std::vector<reply_word> take_reply_words(const std::string& node, const std::string& request) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    std::vector<reply_word> out;
    for (rule& r : rules())
        if (r.kind == "reply" && node_matches(r, node) && r.what == request && use(r))
            out.push_back({static_cast<size_t>(r.after), static_cast<uint32_t>(r.value)});
    return out;
}

std::vector<descriptor_fault> take_descriptor_faults(const std::string& node) {
    std::lock_guard<std::mutex> lock(fault_mutex);
    std::vector<descriptor_fault> out;
    for (rule& r : rules())
        if (r.kind == "descriptor" && node_matches(r, node) && use(r))
            out.push_back({r.what, static_cast<uint32_t>(r.value)});
    return out;
}

// The file's presence is the whole signal: holds stay lifted until it is deleted.
bool released() { return access((root_dir() + "/release").c_str(), F_OK) == 0; }

// Polls every 5 ms, unaffected by the sleep scale and without a time limit. Don't call it with
// fault_mutex held, as other threads could then get no faults until the release.
void wait_for_release() {
    while (!released()) usleep(5000);
}

}  // namespace sim
