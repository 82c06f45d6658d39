#pragma once
// Shared parts of the simulated audio platform: settings from the
// environment, path remapping, the call logs and the fault script.
//
// Environment:
//   SNDRIG_SIM_ROOT         folder standing in for "/" of "/data/..." and the
//                           decoder sysfs entries (default /tmp/sndrig-sim)
//   SNDRIG_SIM_LOG          folder of the logs (default $SNDRIG_SIM_ROOT/log), "off" for none
//   SNDRIG_SIM_FAULTS       fault script (see sim_support.cpp)
//   SNDRIG_SIM_SLEEP_SCALE  factor applied to every sleep (default 1)
//   SNDRIG_SIM_PCM          "sine" for a 1 kHz sine instead of the counter pattern
//   SNDRIG_SIM_CONFINE      "1": every other file path also moves under
//                           $SNDRIG_SIM_ROOT/files (for fuzzing)
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Reads the environment and the fault script again (tests change them).
void reload();

const std::string& root_dir();
const std::string& log_dir();
double sleep_scale();
bool pcm_sine();

// Where a program path lives on this machine: "/data/..." and the sysfs
// entries move under the root; anything else stays, unless confined.
std::string remap_path(const char* path);
// "kvx_mp3" for "/dev/kvx_mp3", "pmem_audio" for "/dev/pmem_audio", else "".
std::string node_name_of(const char* path);

// Logs. Every line carries a sequence number shared by all logs, so tests can
// order entries across them.
uint64_t next_seq();
void log_request(const std::string& json_body);  // requests.jsonl
void log_library(const std::string& call, const std::vector<long>& args, const std::string& text_arg,
                 long result);  // library.jsonl
void log_write(const std::string& node, const void* data, size_t len);  // writes-<node>.bin
std::string hex(const void* data, size_t len);
std::string json_escape(const std::string& s);

// Fault script queries. Each consumes one use of the rule it applies.
struct write_fault {
    int error = 0;          // errno to fail with, 0 none
    long short_len = -1;    // at most this many bytes, -1 none
};
// `writes`: writes the node has taken so far.
write_fault take_write_fault(const std::string& node, long writes);
int take_ioctl_fault(const std::string& node, const std::string& request, bool* hold);
int take_open_fault(const std::string& node);
bool take_library_fault(const std::string& call);
struct event_fault {
    uint32_t type;
    uint32_t payload[4];
};
// Events due on a node after its write number `writes` (1-based).
std::vector<event_fault> take_events(const std::string& node, long writes);
struct read_fault {
    int error = 0;        // errno to fail with, 0 none
    long short_len = -1;  // at most this many bytes (0: the read returns 0), -1 none
    bool hold = false;    // the read waits for the release
};
// `reads`: reads the node has answered so far.
read_fault take_read_fault(const std::string& node, long reads);
// True while a hold rule is due for the node's next read and not released;
// consumes nothing.
bool read_held(const std::string& node, long reads);
int take_fsync_fault(const std::string& node);
struct reply_word {
    size_t word;  // 32-bit word of the reply record
    uint32_t value;
};
std::vector<reply_word> take_reply_words(const std::string& node, const std::string& request);
struct descriptor_fault {
    std::string field;  // "count", "offset" or "size"
    uint32_t value;
};
std::vector<descriptor_fault> take_descriptor_faults(const std::string& node);
// True while the node's WRITE_DONE events are held back.
bool done_held(const std::string& node);
// True once the file "release" exists in the root folder.
bool released();
// Blocks until then.
void wait_for_release();

}  // namespace sim
