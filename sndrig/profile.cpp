#include "profile.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "command.h"
#include "kvx_driver.h"
#include "server.h"

namespace {

constexpr int decoder_count = 5;
constexpr const char* concurrency_path = "/sys/devices/platform/kvx_adspdec/concurrency";

enum class profile_action { none, set, get };

void close_decoders(const int* fds, int count) {
    for (int i = count - 1; i >= 0; --i) audio_close(fds[i]);
}

}  // namespace

int profile_read_params() {
    char buffer[100];
    std::memset(buffer, 0, sizeof buffer);
    char paths[decoder_count][64];
    int decoders[decoder_count];
    for (int i = 0; i < decoder_count; ++i) {
        std::snprintf(paths[i], sizeof paths[i], "/sys/devices/platform/kvx_adspdec/decoder%d", i);
        decoders[i] = audio_open(paths[i], O_RDONLY);
        if (decoders[i] < 0) {
            std::printf("error opening decoder node: %s\n", paths[i]);
            close_decoders(decoders, i);
            return -1;
        }
    }
    int concurrency = audio_open(concurrency_path, O_RDWR);
    if (concurrency < 0) {
        std::printf("error opening profile node: %s\n", concurrency_path);
        close_decoders(decoders, decoder_count);
        return -1;
    }
    profile_action action = profile_action::none;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "set", 3) == 0) {
            action = profile_action::set;
        } else if (std::strncmp(tok, "-value=", 7) == 0) {
            // Two characters behind the equals sign, or a digit and its end.
            buffer[0] = tok[7];
            buffer[1] = tok[7] ? tok[8] : 0;
        } else if (std::strncmp(tok, "get", 3) == 0) {
            action = profile_action::get;
        }
    }
    if (action == profile_action::get) {
        std::memset(buffer, 0, sizeof buffer);
        if (audio_read(concurrency, buffer, 2) < 0)
            std::puts("error reading profile");
        else
            std::printf("Current profile %s\n", buffer);
        for (int n = 0; n < decoder_count; ++n) {
            std::memset(buffer, 0, sizeof buffer);
            // One byte stays zero, so the text printed is terminated.
            if (audio_read(decoders[n], buffer, sizeof buffer - 1) < 0)
                std::printf("error reading decoder DEC%d\n", n);
            else
                std::printf("DEC%d:%s\n", n, buffer);
        }
    } else if (action == profile_action::set) {
        if (audio_write(concurrency, buffer, 2) < 0) std::puts("error writing profile");
    }
    audio_close(concurrency);
    close_decoders(decoders, decoder_count);
    return 0;
}

void profile_help() {
    const char* pipe = command_pipe_path;
    std::printf("Select/Read audio profile: \n");
    std::printf("echo \"profile get\" > %s \n", pipe);
    std::printf("echo \"profile set -value=x\" > %s \n", pipe);
    std::printf("value: 0 - Audio LP, 1 -6 different supported profile \n");
    std::printf("examples: \n");
    std::printf("echo \"profile get\" > %s \n", pipe);
    std::printf("echo \"profile set -value=<0 - 6>\" > %s \n", pipe);
}

int profile_control_handler(void*) { return 0; }
