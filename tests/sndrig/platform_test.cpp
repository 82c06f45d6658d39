// The simulated audio platform behind the seam: decoder nodes in both driver
// generations, event waits, the fault script, the mixer stand-in and the logs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvx_driver.h"
#include "kvx_libs.h"
#include "sim/sim_support.h"
#include "support/support.h"

namespace {

// Drives the simulated driver, mixer and file calls the way a program would, then reads back what
// they left on disk. Device tests open a node, send requests or data, and compare the results with
// requests.jsonl and the writes-<node>.bin logs, while library calls are looked up in
// library.jsonl. The Platform fixture gives a test its own root through environment variables, and
// sim::reload() has to follow a change to them. The small readers above the fixture search log
// lines as plain text, so they depend on the exact spelling of the JSON, with no space after a
// colon.
std::string slurp(const std::string& path) { return support::ReadText(path); }

// Gives one entry per line without its newline. A file that can't be opened gives an empty list,
// the same as an empty log.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Request names in log order for one node.
std::vector<std::string> request_names(const std::string& node) {
    // Lines of other operations, such as plain reads and writes, are passed over, so an expected
    // list holds ioctl requests alone. The 8 added to the match is the length of "name":" with its
    // quotes, which puts the cut at the first letter of the value.
    std::vector<std::string> out;
    for (const std::string& l : lines_of(sim::log_dir() + "/requests.jsonl")) {
        if (l.find("\"op\":\"ioctl\"") == std::string::npos) continue;
        if (l.find("\"node\":\"" + node + "\"") == std::string::npos) continue;
        size_t at = l.find("\"name\":\"") + 8;
        out.push_back(l.substr(at, l.find('"', at) - at));
    }
    return out;
}

// Returns the raw field of the first matching record only, so a request sent twice on a node shows
// its earlier payload. An empty string means either that no record matched or that the matching
// one has no raw field.
std::string raw_of(const std::string& node, const std::string& name) {
    for (const std::string& l : lines_of(sim::log_dir() + "/requests.jsonl")) {
        if (l.find("\"node\":\"" + node + "\"") == std::string::npos) continue;
        if (l.find("\"name\":\"" + name + "\"") == std::string::npos) continue;
        size_t at = l.find("\"raw\":\"");
        if (at == std::string::npos) return "";
        at += 7;
        return l.substr(at, l.find('"', at) - at);
    }
    return "";
}

// Holds the temporary root that a test's logs, fault script and remapped files are checked under.
// Paths in the tests are built from root_, which stays a plain string copy after folder_ is reset.
class Platform : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::make_unique<support::TempDir>("sndrig-platform");
        root_ = folder_->path();
        // The variables are set before the reload so that it finds this test's root. A log
        // override or fault script left by an earlier test is removed here, because the
        // environment outlives a fixture.
        setenv("SNDRIG_SIM_ROOT", root_.c_str(), 1);
        unsetenv("SNDRIG_SIM_LOG");
        setenv("SNDRIG_SIM_SLEEP_SCALE", "0.001", 1);
        unsetenv("SNDRIG_SIM_FAULTS");
        sim::reload();
    }
    void TearDown() override { folder_.reset(); }
    // Installs a fault script in the middle of a test. The temporary stream closes at the end of
    // its statement, so the whole script is on disk before the reload. Call it before opening the
    // nodes it names, as the fault test does.
    void faults(const std::string& script) {
        std::string path = root_ + "/faults.txt";
        std::ofstream(path) << script;
        setenv("SNDRIG_SIM_FAULTS", path.c_str(), 1);
        sim::reload();
    }
    std::unique_ptr<support::TempDir> folder_;
    std::string root_;
};

// Builds an input buffer with a 32-byte header and the data behind it. Only the low byte of flags
// is stored, at byte 28, and the rest of the header is zero apart from byte 18. With 100 data
// bytes the result is 132 bytes long; with none it is a bare header, which the tests send with
// flag 1 as end of stream.
std::vector<uint8_t> meta_buffer(uint32_t flags, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(32 + data.size(), 0);
    b[18] = 32;
    b[28] = static_cast<uint8_t>(flags);
    std::copy(data.begin(), data.end(), b.begin() + 32);
    return b;
}

// Walks a blocking decoder node through one whole stream using plain writes and reads, then checks
// the logs against the bytes sent.
TEST_F(Platform, Gen1DecoderNonTunnelRoundTrip) {
    int fd = audio_open("/dev/kvx_mp3", O_RDWR);
    ASSERT_GE(fd, 0);
    uint16_t session = 0;
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session), 0);
    EXPECT_GT(session, 0);
    kvx_audio_config cfg{};
    // The config is read first and then changed, so fields the test doesn't set keep the driver's
    // values. The same struct is compared with the log at the end, so it must not be touched after
    // AUDIO_SET_CONFIG.
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_CONFIG, &cfg), 0);
    cfg.meta_field = 1;
    cfg.sample_rate = 22050;
    ASSERT_EQ(audio_ioctl(fd, AUDIO_SET_CONFIG, &cfg), 0);
    ASSERT_EQ(audio_ioctl(fd, AUDIO_START, nullptr), 0);

    std::string written;
    size_t data_total = 0;
    // Writes 100, 150 and 200 data bytes, so data_total ends at 450. The header bytes go into
    // written but not into data_total, as the driver's byte count and PCM output are expected to
    // leave them out.
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> data(100 + 50 * i, static_cast<uint8_t>(i + 1));
        std::vector<uint8_t> b = meta_buffer(0, data);
        ASSERT_EQ(audio_write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
        written.append(b.begin(), b.end());
        data_total += data.size();
    }
    std::vector<uint8_t> eos = meta_buffer(1, {});
    ASSERT_EQ(audio_write(fd, eos.data(), eos.size()), 32);
    written.append(eos.begin(), eos.end());

    // Output: 24-byte headers and PCM, then a header-only end of stream.
    size_t pcm = 0;
    uint8_t out[24 + 128];
    // A read returns at most 128 PCM bytes, so the 450 bytes need at least four reads before the
    // end-of-stream header. The guard keeps a missing end flag from looping forever.
    for (int guard = 0; guard < 100; ++guard) {
        ssize_t n = audio_read(fd, out, sizeof out);
        ASSERT_GE(n, 24);
        uint32_t flags;
        // The flags sit at offset 10, which is not aligned for a 32-bit load, so they are copied
        // out rather than read through a cast pointer.
        std::memcpy(&flags, out + 10, 4);
        if (flags & 1) {
            EXPECT_EQ(n, 24);
            break;
        }
        pcm += static_cast<size_t>(n) - 24;
    }
    EXPECT_EQ(pcm, data_total);
    kvx_audio_stats stats{};
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_STATS, &stats), 0);
    EXPECT_EQ(stats.byte_count, data_total);
    ASSERT_EQ(audio_close(fd), 0);

    // The logs replay: write log byte-exact, set-config record byte-exact.
    EXPECT_EQ(slurp(sim::log_dir() + "/writes-kvx_mp3.bin"), written);
    EXPECT_EQ(raw_of("kvx_mp3", "AUDIO_SET_CONFIG"), sim::hex(&cfg, sizeof cfg));
    std::vector<std::string> expected = {"AUDIO_GET_SESSION_ID", "AUDIO_GET_CONFIG", "AUDIO_SET_CONFIG",
                                         "AUDIO_START", "AUDIO_GET_STATS"};
    EXPECT_EQ(request_names("kvx_mp3"), expected);
}

// Both descriptors are open at the same time, so the ids must differ between live sessions on one
// node.
TEST_F(Platform, SessionIdsAreUniquePerOpen) {
    int a = audio_open("/dev/kvx_aac", O_WRONLY);
    int b = audio_open("/dev/kvx_aac", O_WRONLY);
    uint16_t sa = 0, sb = 0;
    ASSERT_EQ(audio_ioctl(a, AUDIO_GET_SESSION_ID, &sa), 0);
    ASSERT_EQ(audio_ioctl(b, AUDIO_GET_SESSION_ID, &sb), 0);
    EXPECT_NE(sa, sb);
    audio_close(a);
    audio_close(b);
}

// Opens the node with O_NONBLOCK and moves data through registered shared mappings: a buffer is
// queued with an async request, and its completion is collected later with AUDIO_GET_EVENT.
TEST_F(Platform, Gen2AsyncBuffersAndEvents) {
    int fd = audio_open("/dev/kvx_mp3", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    constexpr size_t len = 32768;
    int pmem[2];
    void* addr[2];
    // Buffer 0 carries input and buffer 1 output. Both are registered with the decoder before use,
    // since an address it doesn't know is refused further down.
    for (int i = 0; i < 2; ++i) {
        pmem[i] = audio_open("/dev/pmem_audio", O_RDWR);
        ASSERT_GE(pmem[i], 0);
        addr[i] = audio_mmap(pmem[i], len);
        ASSERT_NE(addr[i], nullptr);
        kvx_audio_buffer_info info{pmem[i], addr[i]};
        ASSERT_EQ(audio_ioctl(fd, AUDIO_REGISTER_BUFFER, &info), 0);
    }
    // Output buffer queued first; input carries a meta header and 1000 bytes.
    kvx_audio_aio_buf rd{addr[1], len, 0, reinterpret_cast<void*>(9)};
    ASSERT_EQ(audio_ioctl(fd, AUDIO_ASYNC_READ, &rd), 0);
    std::vector<uint8_t> in = meta_buffer(0, std::vector<uint8_t>(1000, 0x55));
    std::memcpy(addr[0], in.data(), in.size());
    kvx_audio_aio_buf wr{addr[0], len, static_cast<uint32_t>(in.size()), reinterpret_cast<void*>(7)};
    ASSERT_EQ(audio_ioctl(fd, AUDIO_ASYNC_WRITE, &wr), 0);

    // Although the read was queued first, the write completes first, because the output buffer
    // can't be filled until there is input. The write event reports the 1032 bytes handed in,
    // header included.
    kvx_audio_event e{};
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), 0);
    EXPECT_EQ(e.event_type, static_cast<int32_t>(AUDIO_EVENT_WRITE_DONE));
    EXPECT_EQ(e.event_payload.aio_buf.private_data, reinterpret_cast<void*>(7));
    EXPECT_EQ(e.event_payload.aio_buf.data_len, in.size());
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), 0);
    EXPECT_EQ(e.event_type, static_cast<int32_t>(AUDIO_EVENT_READ_DONE));
    EXPECT_EQ(e.event_payload.aio_buf.private_data, reinterpret_cast<void*>(9));
    const uint8_t* out = static_cast<const uint8_t*>(addr[1]);
    // The output buffer starts with its own metadata. The offset counts from byte 32, so the
    // reported length is 32 + offset + size; with an offset of 0 that would be 1032 for the 1000
    // data bytes.
    uint32_t frames, offset, size;
    std::memcpy(&frames, out + 28, 4);
    std::memcpy(&offset, out + 32, 4);
    std::memcpy(&size, out + 36, 4);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(e.event_payload.aio_buf.data_len, 32 + offset + size);

    // End of stream comes back as a status-only buffer.
    std::vector<uint8_t> eos = meta_buffer(1, {});
    std::memcpy(addr[0], eos.data(), eos.size());
    // Both descriptors are reused, and only the write's data_len changes, to the bare header's 32
    // bytes. The input left behind that header in the mapping must not be taken again.
    wr.data_len = 32;
    ASSERT_EQ(audio_ioctl(fd, AUDIO_ASYNC_WRITE, &wr), 0);
    ASSERT_EQ(audio_ioctl(fd, AUDIO_ASYNC_READ, &rd), 0);
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), 0);
    EXPECT_EQ(e.event_type, static_cast<int32_t>(AUDIO_EVENT_WRITE_DONE));
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), 0);
    EXPECT_EQ(e.event_type, static_cast<int32_t>(AUDIO_EVENT_READ_DONE));
    uint32_t eos_flags;
    std::memcpy(&frames, out + 28, 4);
    std::memcpy(&eos_flags, out + 52, 4);
    EXPECT_EQ(frames, 0xffffffffu);
    EXPECT_EQ(eos_flags, 1u);

    // Lengths beyond the mapping and unregistered addresses are refused.
    kvx_audio_aio_buf too_long{addr[0], len + 1, 10, nullptr};
    EXPECT_EQ(audio_ioctl(fd, AUDIO_ASYNC_WRITE, &too_long), -1);
    EXPECT_EQ(errno, EINVAL);
    kvx_audio_aio_buf over{addr[0], len, len + 1, nullptr};
    EXPECT_EQ(audio_ioctl(fd, AUDIO_ASYNC_WRITE, &over), -1);
    uint8_t stack[64];
    kvx_audio_aio_buf foreign{stack, sizeof stack, 0, nullptr};
    EXPECT_EQ(audio_ioctl(fd, AUDIO_ASYNC_READ, &foreign), -1);

    // The log should hold 1032 + 32 = 1064 bytes, so the refused requests must have left nothing
    // in it.
    std::string expected(in.begin(), in.end());
    expected.append(eos.begin(), eos.end());
    EXPECT_EQ(slurp(sim::log_dir() + "/writes-kvx_mp3.bin"), expected);
    for (int i = 0; i < 2; ++i) {
        audio_munmap(addr[i], len);
        audio_close(pmem[i]);
    }
    audio_close(fd);
}

TEST_F(Platform, AbortReleasesBlockedEventWaitAndTimeoutExpires) {
    int fd = audio_open("/dev/kvx_aac", O_WRONLY);
    int result = 0, err = 0;
    // errno belongs to the calling thread, so the waiter copies it before it ends. The main thread
    // reads result and err only after the join, which orders those accesses.
    std::thread waiter([&] {
        kvx_audio_event e{};
        result = audio_ioctl(fd, AUDIO_GET_EVENT, &e);
        err = errno;
    });
    // Gives the waiter time to enter the event wait, so that the abort meets a blocked call.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(audio_ioctl(fd, AUDIO_ABORT_GET_EVENT, nullptr), 0);
    waiter.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(err, ENODEV);

    // This wait ends with ETIMEDOUT and not ENODEV, so an abort releases the waits of its moment
    // and doesn't spoil later ones. At the fixture's scale of 0.001, 20 ms become 0.02 ms.
    kvx_audio_event e{};
    e.timeout_ms = 20;  // scaled by the sleep factor
    EXPECT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    audio_close(fd);
}

// Runs through one script whose faults are used up by count, after which the same calls succeed
// again.
TEST_F(Platform, FaultScriptDrivesWritesRequestsEventsAndLibraries) {
    faults(
        "write kvx_aac ebusy 2\n"
        "write kvx_aac short 3\n"
        "ioctl kvx_aac AUDIO_START fail 5 1\n"
        "event kvx_aac STREAM_INFO after 1 2 1 48000 7\n"
        "lib kvx_en_device fail 1\n");
    int fd = audio_open("/dev/kvx_aac", O_WRONLY);
    // The array is exactly full: seven letters and the terminating zero, so writing 8 bytes sends
    // the zero too.
    const char data[8] = "abcdefg";
    // The two ebusy faults are spent before the short one applies: two writes fail, the third
    // takes 3 of the 8 bytes, and the fourth takes them all.
    EXPECT_EQ(audio_write(fd, data, 8), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(audio_write(fd, data, 8), -1);
    EXPECT_EQ(audio_write(fd, data, 8), 3);
    EXPECT_EQ(audio_write(fd, data, 8), 8);
    // The 5 in the script's ioctl line is the errno to report, EIO on Linux, and the 1 limits it
    // to a single failure.
    EXPECT_EQ(audio_ioctl(fd, AUDIO_START, nullptr), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(audio_ioctl(fd, AUDIO_START, nullptr), 0);
    kvx_audio_event e{};
    ASSERT_EQ(audio_ioctl(fd, AUDIO_GET_EVENT, &e), 0);
    EXPECT_EQ(e.event_type, static_cast<int32_t>(AUDIO_EVENT_STREAM_INFO));
    EXPECT_EQ(e.event_payload.stream_info.sample_rate, 48000u);
    // Failed writes leave no bytes, and the short one leaves only its accepted part: "abc" and
    // then the full 8 bytes, 11 in all. The zero byte is appended separately because a string
    // built from a literal stops at it.
    EXPECT_EQ(slurp(sim::log_dir() + "/writes-kvx_aac.bin"), "abcabcdefg" + std::string(1, '\0'));
    audio_close(fd);

    EXPECT_EQ(kvx_en_device(0, 1), -1);
    EXPECT_EQ(kvx_en_device(0, 1), 0);
}

TEST_F(Platform, RequestsAnswerPerNode) {
    // One code, two meanings: 'a' 4 configures an IEC codec on the
    // low-power interface node and sets the configuration elsewhere.
    int lpa = audio_open("/dev/kvx_lpa_if_out", O_WRONLY);
    // The log must use the node's own name for the request and keep all 16 bytes of the array as
    // its raw payload.
    uint32_t iec[4] = {6144, 0, 0, 48000};
    ASSERT_EQ(audio_ioctl(lpa, AUDIO_SET_CONFIG, iec), 0);
    EXPECT_EQ(request_names("kvx_lpa_if_out").back(), "AUDIO_SET_IEC_CODEC_CONFIG");
    EXPECT_EQ(raw_of("kvx_lpa_if_out", "AUDIO_SET_IEC_CODEC_CONFIG"), sim::hex(iec, sizeof iec));
    audio_close(lpa);

    int snd = audio_open("/dev/kvx_snd", O_RDWR);
    // The initializer follows the field order device, ear_mute, mic_mute, which the decoded fields
    // in the log must repeat as 3, 0, 1.
    snd_device_config dev{3, 0, 1};
    EXPECT_EQ(audio_ioctl(snd, SND_SET_DEVICE, &dev), 0);
    EXPECT_EQ(audio_ioctl(snd, AUDIO_START, nullptr), -1);  // no audio requests on the sound node
    EXPECT_EQ(errno, ENOTTY);
    audio_close(snd);
    std::string log = slurp(sim::log_dir() + "/requests.jsonl");
    EXPECT_NE(log.find("\"fields\":{\"device\":3,\"ear_mute\":0,\"mic_mute\":1}"), std::string::npos);
}

// Follows the order of a routing call sequence: open the mixer, look up devices by name, route a
// stream, map the device to its calibration id, send the calibration, close.
TEST_F(Platform, MixerAndCalibrationStandIns) {
    EXPECT_EQ(kvx_mixer_open("/dev/snd/controlC0", 0), 0);
    int rx = kvx_get_device("handset_rx");
    int hdmi = kvx_get_device("hdmi_pass_through");
    EXPECT_GE(rx, 0);
    EXPECT_GE(hdmi, 0);
    EXPECT_LT(kvx_get_device("no_such_device"), 0);
    const char** names = kvx_get_device_list();
    int count = kvx_get_device_count();
    ASSERT_GT(count, 6);
    // A device id doubles as an index into the name list, so the lookup and the list must keep the
    // same order.
    EXPECT_STREQ(names[rx], "handset_rx");
    EXPECT_EQ(kvx_route_stream(1, 5, rx, 1), 0);
    int acdb = -1;
    EXPECT_EQ(acdb_mapper_get_acdb_id_from_dev_id(rx, &acdb), 0);
    EXPECT_EQ(acdb_loader_send_audio_cal(acdb, kvx_get_device_capability(rx)), 0);
    // An id outside the device list must be reported as an error by the mapper, here with a
    // nonzero result.
    EXPECT_NE(acdb_mapper_get_acdb_id_from_dev_id(999, &acdb), 0);
    EXPECT_EQ(kvx_mixer_close(), 0);
    std::string log = slurp(sim::log_dir() + "/library.jsonl");
    EXPECT_NE(
        log.find("\"call\":\"kvx_route_stream\",\"args\":[1,5," + std::to_string(rx) + ",1],\"result\":0"),
        std::string::npos);
    EXPECT_NE(log.find("\"call\":\"kvx_mixer_close\""), std::string::npos);
}

TEST_F(Platform, FilesAreRemappedAndCreatedTruncated) {
    int fd = audio_create_file("/data/out.wav", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(audio_write(fd, "0123456789", 10), 10);
    audio_close(fd);
    fd = audio_create_file("/data/out.wav", O_RDWR);
    // Without truncation the second, shorter write would leave "ab23456789" in the file.
    ASSERT_EQ(audio_write(fd, "ab", 2), 2);
    audio_close(fd);
    std::string real = root_ + "/data/out.wav";
    EXPECT_EQ(slurp(real), "ab");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_EQ(audio_mkfifo("/data/pipe", 0660), 0);
    ASSERT_EQ(stat((root_ + "/data/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A plain mkfifo under a umask of 022 would give 0640, so this check needs the requested bits
    // to arrive unmasked. The repeated call then fails because the name is already taken.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(audio_mkfifo("/data/pipe", 0660), -1);
}

}  // namespace

// Confined, no file outside the root is created or opened: file paths move
// below it, device nodes stay nodes.
TEST_F(Platform, ConfinedPathsStayBelowTheRoot) {
    setenv("SNDRIG_SIM_CONFINE", "1", 1);
    sim::reload();
    // Absolute and relative names both go below files/, while /data keeps its own place under the
    // root, as it does without confinement.
    EXPECT_EQ(sim::remap_path("/etc/sndrig-probe"), root_ + "/files/etc/sndrig-probe");
    EXPECT_EQ(sim::remap_path("out.wav"), root_ + "/files/out.wav");
    EXPECT_EQ(sim::remap_path("/data/in.mp3"), root_ + "/data/in.mp3");
    EXPECT_EQ(sim::remap_path("/dev/kvx_mp3"), "/dev/kvx_mp3");
    EXPECT_LT(audio_create_file("/sndrig-probe-dir/x.wav", O_WRONLY), 0);
    EXPECT_NE(access("/sndrig-probe-dir", F_OK), 0);
    // Names that climb out of the root, or lead out through a link, are refused.
    EXPECT_EQ(sim::remap_path("/dev/../etc/x"), root_ + "/files/etc/x");
    // The result of mkdir is ignored, since the directory may already exist. The link is then
    // planted inside the root but leads to /tmp, so a check of the name's text alone would let it
    // pass.
    mkdir((root_ + "/data").c_str(), 0755);
    ASSERT_EQ(symlink("/tmp", (root_ + "/data/out").c_str()), 0);
    // The directory holding the root is where the first climbing names would land:
    // root/data/../../ resolves to it, and so does root/files/../../ for the relative name.
    std::string parent = root_.substr(0, root_.rfind('/'));
    for (const char* name : {"/data/../../sndrig-probe.wav", "/data/../../sndrig-probe/x.wav", "../../sndrig-probe.wav",
                             "/../../../sndrig-probe.wav", "/data/out/sndrig-probe.wav"}) {
        // An empty string is the refusal from remap_path, and the create and fifo calls must turn
        // it into a failure of their own.
        EXPECT_EQ(sim::remap_path(name), "") << name;
        EXPECT_LT(audio_create_file(name, O_WRONLY), 0) << name;
        EXPECT_LT(audio_mkfifo(name, 0660), 0) << name;
    }
    // Checks the places the names would have reached, since a call could report failure and still
    // have left something behind.
    EXPECT_NE(access((parent + "/sndrig-probe.wav").c_str(), F_OK), 0);
    EXPECT_NE(access((parent + "/sndrig-probe").c_str(), F_OK), 0);
    EXPECT_NE(access("/tmp/sndrig-probe.wav", F_OK), 0);
    // SetUp doesn't clear this variable, so leaving it set would confine the tests that run later
    // in the same process.
    unsetenv("SNDRIG_SIM_CONFINE");
    sim::reload();
}
