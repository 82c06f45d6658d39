// Simulated mixer, routing and calibration libraries. Device ids are the
// positions in the device list; each call is logged and can be made to fail
// from the fault script ("lib <call> fail").
#include <atomic>
#include <cstring>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include "kvx_libs.h"
#include "sim/sim_support.h"

namespace {

// The position is the id, so an entry put in the middle shifts the ids after it, and with them the
// calibration ids (1000 + id) and capabilities (0x100 + id). handset_rx is 0 and speaker_mono_tx
// is 10.
const char* device_names[] = {
    "handset_rx",         "handset_tx",      "speaker_stereo_rx",     "headset_stereo_rx",
    "headset_mono_tx",    "a2dp_tx",         "a2dp_rx",               "fmradio_stereo_tx",
    "anc_headset_stereo_rx", "hdmi_pass_through", "speaker_mono_tx",
};
constexpr int device_count = sizeof device_names / sizeof device_names[0];

std::mutex lib_mutex;

// The fault is looked up first, so a matching rule is used up even when ok is already -1. Logging
// comes last, so the log holds the result the caller gets.
int call(const char* name, std::vector<long> args, int ok, const std::string& text = std::string()) {
    int result = sim::take_library_fault(name) ? -1 : ok;
    sim::log_library(name, args, text, result);
    return result;
}

bool valid_device(int device) { return device >= 0 && device < device_count; }

// Device and routing calls fail once the mixer was closed, until it opens again.
enum { mixer_unused, mixer_opened, mixer_closed };
// Starts as unused, which counts as usable: device calls made before the first open succeed.
std::atomic<int> mixer_state{mixer_unused};

bool mixer_usable() { return mixer_state != mixer_closed; }
// A bad id or a closed mixer turns the result into -1 but still goes through call, so the refused
// call is logged and counts for the fault script.
int device_call(const char* name, std::vector<long> args, bool valid, int ok = 0) {
    return call(name, std::move(args), valid && mixer_usable() ? ok : -1);
}

}  // namespace

extern "C" {

int kvx_mixer_open(const char* control_path, int card) {
    int r = call("kvx_mixer_open", {card}, 0, control_path ? control_path : "");
    // A failed open leaves the state alone, so a closed mixer stays closed.
    if (r >= 0) mixer_state = mixer_opened;
    return r;
}
int kvx_mixer_close(void) {
    int r = call("kvx_mixer_close", {}, 0);
    // A close that the fault script fails leaves device calls working.
    if (r >= 0) mixer_state = mixer_closed;
    return r;
}
int kvx_get_device_count(void) { return call("kvx_get_device_count", {}, device_count); }
// Returns the static table itself, which the caller must not free. No null entry ends it;
// kvx_get_device_count gives the length.
const char** kvx_get_device_list(void) {
    sim::log_library("kvx_get_device_list", {}, "", 0);
    return device_names;
}
int kvx_get_device(const char* name) {
    int id = -1;
    // A null name skips the loop and gives -1, like an unknown name.
    for (int i = 0; name && i < device_count; ++i)
        if (std::strcmp(name, device_names[i]) == 0) id = i;
    return call("kvx_get_device", {}, id, name ? name : "");
}
int kvx_en_device(int device, short enable) {
    return device_call("kvx_en_device", {device, enable}, valid_device(device));
}
int kvx_device_mute(int device, int mute) {
    return device_call("kvx_device_mute", {device, mute}, valid_device(device));
}
int kvx_route_stream(int direction, int session_id, int device, int route) {
    return device_call("kvx_route_stream", {direction, session_id, device, route}, valid_device(device));
}
int kvx_set_volume(int session_id, float volume) {
    // The log takes whole numbers, so the volume loses its fraction: 0.8 is logged as 0.
    return call("kvx_set_volume", {session_id, static_cast<long>(volume)}, 0);
}
int kvx_get_device_capability(int device) {
    return call("kvx_get_device_capability", {device}, valid_device(device) ? 0x100 + device : -1);
}
// Neither device id is checked here; only a closed mixer or a fault makes the call fail.
int kvx_route_voice(int rx_device, int tx_device, int route) {
    return device_call("kvx_route_voice", {rx_device, tx_device, route}, true);
}
int kvx_set_voice_rx_vol(int volume) { return call("kvx_set_voice_rx_vol", {volume}, 0); }
int kvx_set_voice_tx_mute(int mute) { return call("kvx_set_voice_tx_mute", {mute}, 0); }
int kvx_start_voice(void) { return call("kvx_start_voice", {}, 0); }
int kvx_end_voice(void) { return call("kvx_end_voice", {}, 0); }
int kvx_snd_dev_loopback(int rx_device, int tx_device, int set) {
    return call("kvx_snd_dev_loopback", {rx_device, tx_device, set}, 0);
}
int kvx_enable_anc(int device, int enable) { return call("kvx_enable_anc", {device, enable}, 0); }
int kvx_set_dual_mic_config(int session_id, int config) {
    return call("kvx_set_dual_mic_config", {session_id, config}, 0);
}

int acdb_loader_init_ACDB(void) { return call("acdb_loader_init_ACDB", {}, 0); }
void acdb_loader_deallocate_ACDB(void) { sim::log_library("acdb_loader_deallocate_ACDB", {}, "", 0); }
int acdb_mapper_get_acdb_id_from_dev_id(int device, int* acdb_id) {
    std::lock_guard<std::mutex> lock(lib_mutex);
    // Failure is a positive 22 here, not the -1 that call gives, and leaves acdb_id untouched.
    // Device 3 maps to 1003.
    int result = sim::take_library_fault("acdb_mapper_get_acdb_id_from_dev_id") || !valid_device(device) ? 22 : 0;
    if (result == 0 && acdb_id) *acdb_id = 1000 + device;
    sim::log_library("acdb_mapper_get_acdb_id_from_dev_id", {device}, "", result);
    return result;
}
int acdb_loader_send_audio_cal(int acdb_id, int capability) {
    return call("acdb_loader_send_audio_cal", {acdb_id, capability}, 0);
}
int acdb_loader_send_voice_cal(int rx_acdb_id, int tx_acdb_id) {
    return call("acdb_loader_send_voice_cal", {rx_acdb_id, tx_acdb_id}, 0);
}
int acdb_loader_send_anc_cal(int acdb_id) { return call("acdb_loader_send_anc_cal", {acdb_id}, 0); }

}  // extern "C"
