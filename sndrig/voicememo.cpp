#include "voicememo.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "kvx_driver.h"
#include "playback.h"
#include "qcp_layout.h"
#include "recording.h"

namespace {

constexpr uint32_t AUDIO_GET_VOICEMEMO_CONFIG = kvx_iow(100, 4);
constexpr uint32_t AUDIO_SET_VOICEMEMO_CONFIG = kvx_ior(101, 4);
constexpr int config_words = 9;
constexpr int word_capability = 3;
constexpr int word_frame_format = 6;
constexpr uint32_t format_qcp = 3;
constexpr uint32_t format_amr = 4;

// Filled by "config" on the server thread, read by the body under the pool
// mutex once the flag is set.
uint32_t memo_config[config_words];
std::atomic<int> configured{0};

int fd_of(void* instance) { return static_cast<int>(reinterpret_cast<intptr_t>(instance)); }

int copy_config(void* out) {
    std::memcpy(out, memo_config, sizeof memo_config);
    return 0;
}

qcp::codec codec_of_capability(uint32_t cap) {
    switch (cap) {
        case 4: return qcp::codec::qcelp_13k;
        case 8: return qcp::codec::evrc;
        case 64: return qcp::codec::amr_nb;
        default: return qcp::codec::sizes_only;
    }
}

struct memo {
    context_slot* slot;
    int out = -1;
    int fd = -1;
    uint8_t* buf = nullptr;
};

int finish(memo& m, int result) {
    rec_set_instance(m.slot, nullptr);
    if (m.fd >= 0) audio_close(m.fd);
    if (m.out >= 0) audio_close(m.out);
    std::free(m.buf);
    return result;
}

int record(context_slot* slot) {
    memo m{slot};
    m.out = audio_create_file(slot->file_path, O_RDWR);
    if (m.out < 0) {
        std::printf("Unable to create output file = %s\n", slot->file_path);
        return -1;
    }
    std::printf("file created =%s\n", slot->file_path);
    m.fd = audio_open("/dev/kvx_voicememo", O_RDWR);
    if (m.fd < 0) {
        std::printf("Unable to open audio device = %s\n", "/dev/kvx_voicememo");
        return finish(m, -1);
    }
    kvx_audio_config cfg{};
    if (audio_ioctl(m.fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        std::puts(" Error getting buf config param AUDIO_GET_CONFIG ");
        return finish(m, -1);
    }
    uint32_t driver_config[config_words] = {};
    if (audio_ioctl(m.fd, AUDIO_GET_VOICEMEMO_CONFIG, driver_config) < 0)
        std::puts("Error: AUDIO_GET_VOICEMEMO_CONFIG failed");
    // Cleared before the node is published, so no "config" is lost between.
    configured = 0;
    rec_set_instance(slot, reinterpret_cast<void*>(static_cast<intptr_t>(m.fd)));
    while (!configured)
        if (!stop_sleep(slot, 1000000)) return finish(m, 0);
    uint32_t config[config_words];
    with_pool_locked(copy_config, config);
    if (audio_ioctl(m.fd, AUDIO_SET_VOICEMEMO_CONFIG, config) < 0) std::puts("Error: AUDIO_SET_VOICEMEMO_CONFIG failed");
    audio_ioctl(m.fd, AUDIO_GET_VOICEMEMO_CONFIG, driver_config);
    audio_ioctl(m.fd, AUDIO_START, nullptr);
    std::puts("Voice Memo started ");
    kvx_audio_stats stats{};
    audio_ioctl(m.fd, AUDIO_GET_STATS, &stats);
    std::puts("\n*** RECORDING -  HIT ENTER TO STOP ***");
    const uint32_t format = config[word_frame_format];
    if (format == format_qcp) audio_lseek(m.out, qcp::header_size, SEEK_SET);
    if (format == format_amr) audio_lseek(m.out, 6, SEEK_SET);
    m.buf = static_cast<uint8_t*>(std::malloc(cfg.buffer_size ? cfg.buffer_size : 1));
    if (!m.buf) std::printf("could not allocate %u bytes\n", cfg.buffer_size);
    uint64_t written = 0;
    while (m.buf && !enter_pressed()) {
        int ready = stop_wait_ready(slot, m.fd, false);
        if (ready == 0) break;
        ssize_t n = ready < 0 ? -1 : audio_read(m.fd, m.buf, cfg.buffer_size);
        if (n <= 0) {
            std::printf("cannot read buffer error code =0x%8x", static_cast<unsigned>(n));
            break;
        }
        ssize_t w = audio_write(m.out, m.buf, static_cast<size_t>(n));
        if (w <= 0) {
            std::printf("cannot write buffer error code =0x%8x", static_cast<unsigned>(w));
            break;
        }
        written += static_cast<uint64_t>(w);
    }
    stats = {};
    audio_ioctl(m.fd, AUDIO_GET_STATS, &stats);
    std::printf("\n read_bytes = %d, read_frame_counts = %d\n", static_cast<int>(stats.byte_count),
                static_cast<int>(stats.sample_count));
    audio_ioctl(m.fd, AUDIO_STOP, nullptr);
    if (format == format_qcp) {
        // The header claims no more than the file holds: when the driver
        // counted more bytes than were written, the packets shrink with them.
        uint32_t bytes = stats.byte_count, packets = stats.sample_count;
        if (bytes > written) {
            packets = bytes ? static_cast<uint32_t>(static_cast<uint64_t>(packets) * written / bytes) : 0;
            bytes = static_cast<uint32_t>(written);
        }
        uint8_t header[qcp::header_size];
        qcp::fill_template(header);
        qcp::patch(header, codec_of_capability(config[word_capability]), bytes, packets);
        audio_lseek(m.out, 0, SEEK_SET);
        audio_write(m.out, header, sizeof header);
    } else if (format == format_amr) {
        audio_lseek(m.out, 0, SEEK_SET);
        audio_write(m.out, "#!AMR\n", 6);
    }
    std::puts("Voice Memo stopped ");
    return finish(m, 0);
}

}  // namespace

int voicememo_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    copy_token(slot->file_path, "/data/sample.raw");
    const option_row rows[] = {{"-id=", parse_int, &slot->id}, {"-out=", parse_path, slot->file_path}};
    for (const char* tok; (tok = next_token()) != nullptr;) take_option(tok, rows, 2);
    slot->context_type = 10;
    slot->instance = nullptr;
    if (start_context_thread(slot, voicememo_rec) != 0) release_context(slot);
    return 0;
}

void* voicememo_rec(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = record(slot);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

int voicememo_control_handler(void* instance) {
    const char* tok = next_token();
    int fd = fd_of(instance);
    if (!tok || fd == 0) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    const char* cmd = tok + 5;
    std::printf("%s: cmd %s\n", "voicememo_control_handler", cmd);
    if (std::strcmp(cmd, "pause") == 0) {
        audio_ioctl(fd, AUDIO_PAUSE, reinterpret_cast<void*>(1));
    } else if (std::strcmp(cmd, "resume") == 0) {
        audio_ioctl(fd, AUDIO_PAUSE, nullptr);
    } else if (std::strcmp(cmd, "config") == 0) {
        static const struct {
            const char* key;
            int word;
        } keys[] = {{"-rec=", 0}, {"-cap=", 3}, {"-maxr=", 4}, {"-minr=", 5}, {"-frame=", 6}, {"-datams=", 8}};
        for (const auto& k : keys) {
            const char* t = next_token();
            if (!t) break;
            size_t n = std::strlen(k.key);
            if (std::strncmp(t, k.key, n) == 0) memo_config[k.word] = static_cast<uint32_t>(std::atoi(t + n));
        }
        memo_config[1] = memo_config[2] = memo_config[7] = 0;
        configured = 1;
    }
    return 0;
}

void voicememo_help() {
    std::printf(
        "Record voice in QCP/AMR file format: type \n"
        "echo \"voicememo -id=xxx -out=path_of_file \" > /tmp/sndbench \n"
        "Supported control command: pause, resume, config \n"
        "examples: \n"
        "echo \"voicememo -id=xxx -out=path_of_file \" > /tmp/sndbench \n"
        "echo \"control_cmd -id=xxx -cmd=pause\" > /tmp/sndbench \n"
        "echo \"control_cmd -id=xxx -cmd=resume\" > /tmp/sndbench \n"
        "echo \"control_cmd -id=xxx cmd=config -rec=aaa -cap=bbb -maxr=ccc -minr=ddd -frame=eee -datams=fff \" > "
        "/tmp/sndbench \n");
}
