#include "sndsetdev.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "context_pool.h"
#include "kvx_driver.h"

namespace {

constexpr const char* snd_path = "/dev/kvx_snd";

// Program-wide settings; mutes, AGC and AVC keep the last value given.
struct sndsetdev_settings {
    int device_index = 0;
    char method[64] = "voice";
    int volume = 3;
    int mic_mute = 0;
    int speaker_mute = 0;
    int agc = 0;
    int avc = 0;
};

sndsetdev_settings settings;
// What each slot's thread sends, taken when its command is read, so a later
// command cannot change a request half-way.
sndsetdev_settings jobs[context_pool_size];

const char* const methods[] = {"voice", "key_beep", "message", "ring", "midi", "aux"};

// The value behind a key of n characters; empty when the token is shorter.
const char* value_after(const char* tok, size_t n) { return std::strlen(tok) >= n ? tok + n : ""; }

}  // namespace

int sndsetdev_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return 0;
    settings.volume = 3;
    std::snprintf(settings.method, sizeof settings.method, "%s", "voice");
    settings.device_index = 0;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-dev", 4) == 0)
            settings.device_index = std::atoi(value_after(tok, 5));
        else if (std::strncmp(tok, "-met", 4) == 0)
            std::snprintf(settings.method, sizeof settings.method, "%s", value_after(tok, 6));
        else if (std::strncmp(tok, "-vol", 4) == 0)
            settings.volume = std::atoi(value_after(tok, 5));
        else if (std::strncmp(tok, "-mic", 4) == 0)
            settings.mic_mute = std::atoi(value_after(tok, 5));
        else if (std::strncmp(tok, "-spe", 4) == 0)
            settings.speaker_mute = std::atoi(value_after(tok, 9));
        else if (std::strncmp(tok, "-agc", 4) == 0)
            settings.agc = std::atoi(value_after(tok, 5));
        else if (std::strncmp(tok, "-avc", 4) == 0)
            settings.avc = std::atoi(value_after(tok, 5));
    }
    std::printf(
        "%s : snd settings:\n\tdevice: %d\n\tmethod: %s\n\tvolume: %d\n\tmute mic: %s\n\tmute speaker: "
        "%s\n\tagc: "
        "%d\n\tavc: %d\n",
        "sndsetdev_read_params", settings.device_index, settings.method, settings.volume,
        settings.mic_mute ? "yes" : "no", settings.speaker_mute ? "yes" : "no", settings.agc, settings.avc);
    jobs[context_index(slot)] = settings;
    if (start_context_thread(slot, sndsetdev_apply) != 0) release_context(slot);
    return 0;
}

void* sndsetdev_apply(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    const sndsetdev_settings& job = jobs[context_index(slot)];
    intptr_t result = 0;
    int fd = audio_open(snd_path, O_RDWR);
    if (fd < 0) {
        std::printf("Unable to open audio device = %s\n", snd_path);
        result = -1;
    } else {
        int device = job.device_index;
        if (device < 0) {
            std::printf("using default RBRD device (%d)\n", 0);
            device = 0;
        } else {
            std::printf("using device %d\n", device);
        }
        int method = -1;
        for (int i = 0; i < static_cast<int>(sizeof methods / sizeof methods[0]); ++i)
            if (std::strcmp(job.method, methods[i]) == 0) method = i;
        if (method < 0) {
            std::puts("unknown method ");
            method = 0;
        }
        snd_device_config dev{static_cast<uint32_t>(device), static_cast<uint32_t>(job.speaker_mute),
                              static_cast<uint32_t>(job.mic_mute)};
        snd_volume_config vol{static_cast<uint32_t>(device), static_cast<uint32_t>(method),
                              static_cast<uint32_t>(job.volume)};
        std::printf(" device = %d, mic_mute = %d, ear_mute = %d \n", device, job.mic_mute, job.speaker_mute);
        std::printf(" device = %d, method = %d, volume = %d \n", device, method, job.volume);
        int32_t avc = job.avc, agc = job.agc;
        struct {
            uint32_t code;
            void* arg;
            const char* error;
        } const steps[] = {
            {SND_SET_DEVICE, &dev, " Error setting SND_SET_DEVICE "},
            {SND_SET_VOLUME, &vol, " Error setting SND_SET_VOLUME "},
            {SND_AVC_CTL, &avc, " Error setting SND_AVC_CTL "},
            {SND_AGC_CTL, &agc, " Error setting SND_AGC_CTL "},
        };
        for (const auto& step : steps) {
            if (audio_ioctl(fd, step.code, step.arg) < 0) {
                std::puts(step.error);
                result = -1;
                break;
            }
        }
        audio_close(fd);
    }
    release_context(slot);
    return reinterpret_cast<void*>(result);
}

void sndsetdev_help() {
    std::puts(
        "\t --- snd set device --- \n"
        " echo \"sndsetdev -dev=devIndex -meth=method -vol=xx -mic=xx -speaker=xx -agc=xx -avc=xx\" > "
        "tmp/sndbench \n"
        "e.g. \n"
        "echo \"sndsetdev -dev=1 -meth=voice -vol=4\" > tmp/sndbench \n"
        "devIndex: 0 - 12, defaut: handset \n"
        "mehtod: one of voice, key_beep, message, ring, midi, aux  default:voice \n"
        "volume: 1 - 6, default:3 \n"
        "agc, avc: 0 -1, 0:disable, 1 enable\n"
        "mic, speaker: 0 - 1, 0:unmuted, 1 muted \n"
        "by default: unmuted for mic and speaker \n"
        " ");
    std::puts(
        "\n--- Device List ---\r\n"
        " \r\n"
        "  0. Handset \n"
        "  1. HFK \n"
        "  2. Mono Headset \n"
        "  3. Stereo Headset \n"
        "  4. AHFK           \n"
        "  5. Stereo DAC     \n"
        "  6. Speaker phone  \n"
        "  7. TTY HFK \n"
        "  8. TTY Headset \n"
        "  9. TTY VCO  \n"
        "  10. TTY HCO  \n"
        "  11. BT INTERCOM \n"
        "  12. BT Headset  \n"
        "                  ");
}
