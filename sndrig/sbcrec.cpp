#include "sbcrec.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"
#include "recording.h"
#include "server.h"

namespace {

constexpr uint32_t AUDIO_GET_SBC_ENC_CONFIG = kvx_ior(101, 28);
constexpr uint32_t AUDIO_SET_SBC_ENC_CONFIG = kvx_iow(100, 28);
constexpr uint32_t read_buffer_size = 8192;

struct sbc_params {
    int32_t unused;
    int32_t sample_rate;
    int32_t bit_allocation;
    int32_t bands;
    int32_t blocks;
    int32_t bit_rate;
    int32_t channel_mode;
};

struct sbc_rec_instance {
    sbc_params params;
    char device[context_path_size];
};

struct sbc_enc_config {
    uint32_t first;  // the driver's
    uint32_t sample_rate;
    uint32_t bit_allocation;
    uint32_t bands;
    uint32_t blocks;
    uint32_t bit_rate;
    uint32_t channel_mode;
};
static_assert(sizeof(sbc_enc_config) == 28);

std::atomic<int> sbc_rec_stop{0};

const char* check_params(const sbc_params& p) {
    if (static_cast<uint32_t>(p.channel_mode) >= 4) return "invalid channel mode \n";
    if (p.sample_rate != 48000) return "invalid sample rate \n";
    if (static_cast<uint32_t>(p.bit_allocation) >= 2) return "Invalid bit allocation\n";
    if (p.bands != 1) return "Invalid number of Bands\n";
    if (static_cast<uint32_t>(p.blocks) >= 4) return "Invalid number of blocks\n";
    return nullptr;
}

int sbc_rec(context_slot* slot, const sbc_rec_instance& ri) {
    const sbc_params& p = ri.params;
    if (const char* bad = check_params(p)) {
        std::perror(bad);
        return -1;
    }
    int out = audio_create_file(slot->file_path, O_RDWR);
    if (out < 0) {
        std::perror("cannot open output file");
        return -1;
    }
    int fd = audio_open(ri.device, O_RDWR);
    if (fd < 0) {
        std::perror("cannot open kvx_sbc_in");
        audio_close(out);
        audio_unlink(slot->file_path);
        return -1;
    }
    const char* failure = nullptr;
    bool delete_file = true;
    uint16_t session = 0;
    int device = -1;
    bool routed = false;
    if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0) {
        failure = "could not get encoder session id\n";
    } else {
        std::printf("enc_id = %d\n", session);
        device = kvx_get_device("a2dp_tx");
        std::puts("Routing to A2DP");
        if (devmgr_enable_device(device, devmgr_tx) < 0) {
            failure = "could not enable TX device\n";
        } else if (kvx_route_stream(devmgr_tx, session, device, 1) < 0) {
            std::perror("could not route stream to Device\n");
            failure = "";
            if (devmgr_disable_device(device, devmgr_tx) < 0) std::perror("could not disable device\n");
        } else {
            routed = true;
        }
    }
    kvx_audio_stream_config sc{};
    if (!failure) {
        if (audio_ioctl(fd, AUDIO_GET_STREAM_CONFIG, &sc) != 0) {
            failure = "Error getting buf config param";
        } else if (audio_ioctl(fd, AUDIO_SET_STREAM_CONFIG, &sc) != 0) {
            failure = "Error setting buf config param";
        } else {
            std::printf("Default buffer size = 0x%8x\n", sc.buffer_size);
            std::printf("Default buffer count = 0x%8x\n", sc.buffer_count);
        }
    }
    uint8_t* buf = nullptr;
    if (!failure) {
        delete_file = false;
        sbc_enc_config enc{};
        if (audio_ioctl(fd, AUDIO_GET_SBC_ENC_CONFIG, &enc) != 0) {
            failure = "cannot read audio config";
        } else {
            enc.sample_rate = static_cast<uint32_t>(p.sample_rate);
            enc.bit_allocation = static_cast<uint32_t>(p.bit_allocation);
            enc.bands = static_cast<uint32_t>(p.bands);
            enc.blocks = static_cast<uint32_t>(p.blocks);
            enc.channel_mode = static_cast<uint32_t>(p.channel_mode);
            const int32_t cap = p.channel_mode == 0 ? 320000 : 512000;
            enc.bit_rate = static_cast<uint32_t>(p.bit_rate > cap ? cap : p.bit_rate);
            if (audio_ioctl(fd, AUDIO_SET_SBC_ENC_CONFIG, &enc) != 0) failure = "cannot write audio config";
        }
    }
    if (!failure) {
        std::fprintf(stderr, "buffer size %d\n", sc.buffer_size);
        if (sc.buffer_size > read_buffer_size) {
            std::fprintf(stderr, "buffer size %d too large\n", sc.buffer_size);
            failure = "";
        } else if (!(buf = static_cast<uint8_t*>(std::malloc(read_buffer_size)))) {
            failure = "cannot allocate buffer";
        } else if (audio_ioctl(fd, AUDIO_START, nullptr) < 0) {
            failure = "cannot start audio";
        }
    }
    int result = 0;
    if (failure) {
        if (*failure) std::perror(failure);
        result = -1;
    } else {
        sbc_rec_stop = 0;
        std::fputs("\n*** RECORDING IN PROGRESS ***\n", stderr);
        while (!sbc_rec_stop) {
            int ready = stop_wait_ready(slot, fd, false, &sbc_rec_stop);
            if (ready == 0) break;
            ssize_t n = ready < 0 ? -1 : audio_read(fd, buf, sc.buffer_size);
            std::printf("batch_size = %d\n", static_cast<int>(n));
            // A read of nothing ends the recording; what it holds stays.
            if (n <= 0) {
                result = -1;
                break;
            }
            if (audio_write(out, buf, static_cast<size_t>(n)) != n) {
                std::perror("cannot write buffer");
                result = -1;
                break;
            }
        }
    }
    std::free(buf);
    if (routed) {
        std::puts("Derouting from A2DP");
        if (devmgr_disable_device(device, devmgr_tx) < 0) std::perror("could not enable TX device\n");
        if (kvx_route_stream(devmgr_tx, session, device, 0) < 0) std::perror("could not route stream to Device\n");
    }
    audio_close(fd);
    audio_close(out);
    if (failure && delete_file) audio_unlink(slot->file_path);
    return result;
}

void free_sbc_instance(void* instance) {
    sbc_rec_instance* ri = static_cast<sbc_rec_instance*>(instance);
    ri->~sbc_rec_instance();
    std::free(ri);
}

void* sbc_rec_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = sbc_rec(slot, *static_cast<const sbc_rec_instance*>(slot->instance));
    release_context(slot, free_sbc_instance);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

int sbcrec_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    void* mem = std::malloc(sizeof(sbc_rec_instance));
    if (!mem) {
        std::puts("Error in allocating sbc structure");
        release_context(slot);
        return -1;
    }
    sbc_rec_instance* ri = new (mem) sbc_rec_instance();
    ri->params = {0, 48000, 1, 1, 3, 507000, 3};
    copy_token(ri->device, "/dev/kvx_a2dp_in");
    copy_token(slot->file_path, "/data/record.sbc");
    sbc_params& p = ri->params;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        std::printf("%s \n", tok);
        if (std::strncmp(tok, "-rate=", 6) == 0)
            p.sample_rate = std::atoi(tok + 6);
        else if (std::strncmp(tok, "-ba=", 4) == 0)
            p.bit_allocation = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-cmode=", 7) == 0)
            p.channel_mode = std::atoi(tok + 7);
        else if (std::strncmp(tok, "-bands=", 7) == 0)
            p.bands = std::atoi(tok + 7);
        else if (std::strncmp(tok, "-blocks=", 8) == 0)
            p.blocks = std::atoi(tok + 8);
        else if (std::strncmp(tok, "-bitrate=", 9) == 0)
            p.bit_rate = std::atoi(tok + 9);
        else if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-dev=", 5) == 0)
            copy_token(ri->device, tok + 5);
        else
            copy_token(slot->file_path, tok);
    }
    slot->context_type = 19;
    rec_set_instance(slot, ri);
    if (start_context_thread(slot, sbc_rec_thread) != 0) release_context(slot, free_sbc_instance);
    return 0;
}

int sbc_rec_control_handler(void* instance) {
    std::printf("%s: cmd \n", "sbc_rec_control_handler");
    const char* tok = next_token();
    if (!tok || !instance) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "sbc_rec_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "stop") == 0) sbc_rec_stop = 1;
    return 0;
}

void recsbc_help() {
    std::printf(
        "Record sbc file: type \n"
        "echo \"recsbc path_of_file -rate=xxx -ba=x -cmode=x -bands=x -blocks=x -bitrate=x -id=xxx "
        "-dev=/dev/kvx_a2dp_in\" > %s \n"
        "rate: 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 \n"
        "ba: bit allocation 0 or 1 \n"
        "mode: 0 or 1 or 2 or 3\n"
        "bands: 1 \n"
        "blocks: 0 or 1 or 2 or 3 \n"
        "bitrate: 320000, 512000 \n"
        "Supported control command: stop\n"
        " \n",
        command_pipe_path);
}
