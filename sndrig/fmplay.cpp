/*
 * Plays the FM receiver's audio by opening the FM node, tying its session to an output device and
 * then only waiting. The start command takes a context slot and hands it to a thread, which sets
 * up session, device and route in that order, starts the driver and sleeps in slices until
 * stopped. The node's descriptor is kept in the slot's instance word, which is how a later control
 * command reaches the running play. A process-wide flag carries the stop from the command side to
 * the waiting threads.
 */
#include "fmplay.h"

#include <fcntl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"
#include "recording.h"

namespace {

// One stop flag for every FM play: "stop" ends each one waiting.
std::atomic<int> fm_stop{1};

// Closes the node once the instance word no longer names it.
int fm_end(context_slot* slot, int fd, int result) {
    // Clearing the word first keeps a control command from picking up a descriptor number that is
    // closed or already reused.
    rec_set_instance(slot, nullptr);
    audio_close(fd);
    return result;
}

int fm_play(context_slot* slot) {
    int fd = audio_open("/dev/kvx_fm", O_WRONLY);
    if (fd < 0) {
        std::perror("fm_play: cannot open audio device");
        return -1;
    }
    rec_set_instance(slot, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
    uint16_t session = 0;
    if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0) {
        std::perror("could not get decoder session id\n");
        return fm_end(slot, fd, -1);
    }
    if (devmgr_register_session(session, devmgr_rx) < 0) return fm_end(slot, fd, -1);
    // Failures from here on unregister the session too.
    int device = kvx_get_device("fmradio_stereo_tx");
    if (kvx_en_device(device, 1) < 0) {
        std::perror("could not enable device\n");
        devmgr_unregister_session(session, devmgr_rx);
        return fm_end(slot, fd, -1);
    }
    if (kvx_route_stream(devmgr_rx, session, device, 1) < 0) {
        std::perror("could not route stream to Device\n");
        kvx_en_device(device, 0);
        devmgr_unregister_session(session, devmgr_rx);
        return fm_end(slot, fd, -1);
    }
    std::puts("start playback");
    if (audio_ioctl(fd, AUDIO_START, nullptr) < 0) {
        std::puts("fm_play: Unable to start driver");
    } else {
        // The flag stands at 1 before the first play and after a stop, so without this reset the
        // loop below would end at once.
        fm_stop = 0;
        // Checked in slices of the second's wait, so a stop or the
        // server's quit ends the play at once.
        while (!fm_stop && stop_sleep(slot, stop_slice_ms * 1000u)) {
        }
        std::puts("end of fm play");
    }
    int result = 0;
    // The route is undone only if the device could be disabled. A failure of either gives -1,
    // while the session and the node are released in both cases.
    if (kvx_en_device(device, 0) < 0) {
        std::perror("could not disable device\n");
        result = -1;
    } else if (kvx_route_stream(devmgr_rx, session, device, 0) < 0) {
        std::perror("could not route stream to Device\n");
        result = -1;
    }
    devmgr_unregister_session(session, devmgr_rx);
    return fm_end(slot, fd, result);
}

void* fm_play_thread(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    int result = fm_play(slot);
    release_context(slot);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

int fmplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    slot->instance = nullptr;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0) {
            slot->id = std::atoi(tok + 4);
            std::printf("context->cxt_id = %d\n", slot->id);
        }
    }
    slot->context_type = 17;
    // Once started, the thread owns the slot and releases it; only a failed start leaves that to
    // this function.
    if (start_context_thread(slot, fm_play_thread) != 0) release_context(slot);
    return 0;
}

int fm_play_control_handler(void* descriptor) {
    const char* tok = next_token();
    if (!tok || !descriptor) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    const char* cmd = tok + 5;
    std::printf("%s: cmd %s\n", "fm_play_control_handler", cmd);
    if (std::strcmp(cmd, "stop") == 0) {
        fm_stop = 1;
        std::printf("playback_stop = %d\n", 1);
    } else if (std::strcmp(cmd, "volume") == 0) {
        // Volume takes its number from the following token: "-cmd=volume -value=40" sets 40.0 on
        // the session.
        tok = next_token();
        if (!tok || std::strncmp(tok, "-value=", 7) != 0) return 0;
        int value = std::atoi(tok + 7);
        uint16_t session = 0;
        // The instance word holds the descriptor number itself, not an address, so it is cast back
        // rather than dereferenced.
        int fd = static_cast<int>(reinterpret_cast<intptr_t>(descriptor));
        if (audio_ioctl(fd, AUDIO_GET_SESSION_ID, &session) < 0) {
            std::perror("could not get decoder session id\n");
            return 0;
        }
        std::printf("session %d - volume %d \n", session, value);
        std::printf("session volume result %d\n", kvx_set_volume(session, static_cast<float>(value)));
    }
    return 0;
}

void playfm_help() {
    std::puts(
        "Play FM file: type \n"
        "echo \"playfm -id=xxx\" > /data/sndbench \n"
        "Supported control command: stop, volume\n"
        " ");
}
