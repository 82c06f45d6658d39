/*
 * Keeps the audio routing state in one module object and drives the kvx mixer and ACDB calibration
 * calls from it. sndbench_init_devmgr opens the mixer, loads the calibration and picks the default
 * devices; sessions then register on the current device of their direction and unregister when
 * done. Use counts decide when a device is really switched off, and the session lists tell a
 * device switch which streams to move. The devctl handler reads its options from the shared
 * command tokens and either goes through this bookkeeping or calls the driver directly. The mutex
 * is recursive because entry points call one another while holding it.
 */
#include "devmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "command.h"
#include "kvx_libs.h"

namespace {

// Marks an empty list entry; registration tests for it before storing a session.
constexpr uint16_t free_session = 0xFFF3;
constexpr int rx_slots = 4;
constexpr int tx_slots = 2;

// The lists are packed: entries below the session count are in use, and those from the count on
// hold free_session.
struct devmgr_module {
    int mixer_open = 0;
    int acdb_loaded = 0;
    int initialised = 0;
    int current_rx = 0, current_tx = 0;
    // Raised by devmgr_enable_device and lowered by devmgr_disable_device; commands that call
    // kvx_en_device directly leave them alone.
    int rx_use_count = 0, tx_use_count = 0;
    uint16_t rx_sessions[rx_slots] = {free_session, free_session, free_session, free_session};
    int rx_session_count = 0;
    uint16_t tx_sessions[tx_slots] = {free_session, free_session};
    int tx_session_count = 0;
    // The voice pair is kept apart from the current devices, so a playback or recording switch
    // does not change which devices disable_voice_devices turns off.
    int voice_rx = 0, voice_tx = 0;
    int voice_devices_on = 0;
};

devmgr_module dm;
// Test threads register and unregister while the server runs devctl.
std::recursive_mutex dm_mutex;

const char devctl_help_text[] =
    "\n"
    "Device Control Help: MAINLY USED FOR SWITCHING THE AUDIO DEVICE.\t\n"
    "All Active playbacks will be routed to Device mentioned in this        \n"
    "command. Device IDs are generated dynamically from the driver.\t\t\n"
    "Usage: echo \"devctl -cmd=dev_switch_rx -dev_id=x\" > /data/sndbench\t\n"
    "       echo \"devctl -cmd=dev_switch_tx -dev_id=x\" > /data/sndbench\t\n"
    "       For making voice loopback from application side:-\t    \t\n"
    "\tTo start a voice call, input these commands:\t\t    \t\n"
    "\tTo load voice acdb                                             \n"
    "\techo \"devctl -cmd=load_voice_acdb -txdev_id=x -rxdev_id=y\" >  \n"
    "\t/data/sndbench                                                \n"
    "   echo \"devctl -cmd=voice_route -txdev_id=x -rxdev_id=y\" >  \t\n"
    "\t/data/sndbench\t\t\t\t\t    \t\n"
    "\techo \"devctl -cmd=enable_dev -dev_id=x\" > /data/sndbench\t\n"
    "\techo \"devctl -cmd=enable_dev -dev_id=y\" > /data/sndbench\t\n"
    "\techo \"devctl -cmd=start_voice\" > /data/sndbench\t    \t\n"
    "\tTo mute/unmute:\t\t\t\t\t\t    \t\n"
    "\techo \"devctl -cmd=voice_tx_mute -mute=z\" > /data/sndbench\t\n"
    "\tTo end started voice call, input these commands: \t    \t\n"
    "\techo \"devctl -cmd=end_voice\" > /data/sndbench\t    \t\n"
    "\techo \"devctl -cmd=disable_dev -dev_id=x\" > /data/sndbench\t\n"
    "\techo \"devctl -cmd=disable_dev -dev_id=y\" > /data/sndbench\t\n"
    "where x,y = any of the supported device IDs listed below,           \t\n"
    "z = 0/1 where 0 is unmute, 1 is mute \t\t\t\t    \t\n"
    "        echo \"devctl -cmd=loopback_set -txdev_id=x -rxdev_id=y\" >  \t\n"
    "\t/data/sndbench\t\t\t\t\t    \t\n"
    "        echo \"devctl -cmd=loopback_reset -txdev_id=x -rxdev_id=y\" >  \t\n"
    "\t/data/sndbench\t\t\t\t\t    \t\n"
    "\tTo enable active noise cancellation:\t\t\t\t\n"
    "\techo \"devctl -cmd=enable_dev -dev_id=v\" > /data/sndbench\t\n"
    "\techo \"devctl -cmd=enable_anc\" > /data/sndbench\t\t\n"
    "where v = ANC Device ID\t\t\t\t\t\t\t\n"
    "If ANC Device is already enabled, then just run the enable_anc command  \n"
    "\tTo disable active noise cancellation:\t\t\t\t\n"
    "\techo \"devctl -cmd=disable_anc\" > /data/sndbench\t\t\n"
    "        echo \"devctl -cmd=loopback_set -txdev_id=x -rxdev_id=y\" >  \t\n"
    "\t/data/sndbench\t\t\t\t\t    \t\n"
    "        echo \"devctl -cmd=loopback_reset -txdev_id=x -rxdev_id=y\" >  \t\n"
    "\t/data/sndbench\t\t\t\t\t    \t\n"
    "\tTo do device switch during VoIP call\t\t\t\t\n"
    "\techo \"devctl -cmd=mvs_dev_switch -rxdev_id=x -rxdev_id=x\"      \n"
    "\t\t\t\t\t\t > /data/sndbench\t\n"
    "Note:                                                               \t\n"
    "(i)   Handset RX/TX is set as default device for all playbacks/recordings \n"
    "(ii)  After a device switch, audio will be routed to the last set   \t\n"
    "      device                                                        \t\n"
    "(iii) Device List and their corresponding IDs can be got using      \t\n"
    "      \"sndrig -format devctl\" and also is displayed \t\n"
    "      during beginning of any playback session                      ";

// A direction other than devmgr_rx selects the TX list, so public entry points check the direction
// before they get here.
uint16_t* sessions_of(int direction, int** count, int* capacity) {
    if (direction == devmgr_rx) {
        *count = &dm.rx_session_count;
        *capacity = rx_slots;
        return dm.rx_sessions;
    }
    *count = &dm.tx_session_count;
    *capacity = tx_slots;
    return dm.tx_sessions;
}

int& current_of(int direction) { return direction == devmgr_rx ? dm.current_rx : dm.current_tx; }

// Removes s from a direction's list when listed; the entries behind move up.
void remove_session(uint16_t s, int direction) {
    int* count;
    int capacity;
    uint16_t* list = sessions_of(direction, &count, &capacity);
    for (int i = 0; i < *count; ++i) {
        if (list[i] != s) continue;
        // Closing the gap keeps the list packed: with {5, 7, 9, free} and a count of 3, removing 7
        // gives {5, 9, free, free} and a count of 2. Registration relies on list[count] being
        // free.
        for (int j = i; j + 1 < *count; ++j) list[j] = list[j + 1];
        list[*count - 1] = free_session;
        --*count;
        return;
    }
}

// The calibration loader works with ACDB ids, not device ids, so the device is mapped first; its
// capability comes from the driver.
void send_audio_calibration(int device) {
    int acdb_id = 0;
    acdb_mapper_get_acdb_id_from_dev_id(device, &acdb_id);
    acdb_loader_send_audio_cal(acdb_id, kvx_get_device_capability(device));
}

void print_device_list() {
    int count = kvx_get_device_count();
    const char** names = kvx_get_device_list();
    for (int i = 0; names && i < count; ++i) {
        int id = kvx_get_device(names[i]);
        // A name without a valid device gives a negative id and is left out of the list.
        if (id >= 0) std::printf("device name %s:dev_id: %d\n", names[i], id);
    }
}

// Moves every listed session of a direction to device n. The old device is
// switched off once and the new one on once; the use count moves with them.
void switch_device(int direction, int n) {
    const char* name = direction == devmgr_rx ? "devmgr_dev_switch_rx" : "devmgr_dev_switch_tx";
    if (!dm.mixer_open || !dm.initialised) return;
    int old = current_of(direction);
    if (n == old) {
        std::printf("%s(): Device has not changed as current device is:%d\n", name, old);
        return;
    }
    std::printf("%s: Device Switch from = %d to = %d\n", name, old, n);
    int* count;
    int capacity;
    uint16_t* list = sessions_of(direction, &count, &capacity);
    // With no session listed there is nothing to move and no device is touched; the next
    // registration enables the new device.
    if (*count == 0) {
        current_of(direction) = n;
        std::printf("%s: Device Switch Success\n", name);
        return;
    }
    // The new device comes up before the old one is given up, so a failure here leaves the
    // streams, the old device and the current device as they were.
    if (kvx_en_device(n, 1) < 0) {
        std::perror(direction == devmgr_rx ? "could not enable RX device\n" : "could not enable TX device\n");
        return;
    }
    // The calibration for n is sent before each stream is routed to it, the same order as in
    // devmgr_register_session.
    for (int i = 0; i < *count; ++i) {
        send_audio_calibration(n);
        kvx_route_stream(direction, list[i], n, 1);
    }
    if (kvx_en_device(old, 0) < 0) std::perror("could not disable device\n");
    for (int i = 0; i < *count; ++i) kvx_route_stream(direction, list[i], old, 0);
    // The use count is not changed, because the driver was called directly: with two sessions it
    // stays at 2 and now stands for device n, so the second unregister switches n off.
    current_of(direction) = n;
    std::printf("%s: Device Switch Success\n", name);
}

// Takes the next token when it begins with key; stores atoi of the rest.
bool option(const char* key, int* value) {
    // The token is used up even when it does not match, so options have to come in the order the
    // command asks for them. On a mismatch *value is not written, and callers must not read it.
    // atoi turns text that is not a number into 0.
    const char* tok = next_token();
    if (!tok || std::strncmp(tok, key, std::strlen(key)) != 0) return false;
    *value = std::atoi(tok + std::strlen(key));
    return true;
}

bool two_options(const char* k1, int* v1, const char* k2, int* v2) {
    // The second token is not taken when the first one fails, and k1 has to come before k2 in the
    // command.
    return option(k1, v1) && option(k2, v2);
}

int invalid_command() {
    std::printf("%s: Invalid command", "devmgr_devctl_handler");
    std::puts(devctl_help_text);
    return -1;
}

}  // namespace

void sndbench_init_devmgr() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    if (!dm.mixer_open) {
        // A mixer that fails to open does not stop the calibration from loading; the check further
        // down then ends the set-up before any device is looked up.
        if (kvx_mixer_open("/dev/snd/controlC0", 0) < 0)
            std::perror("Fail to open ALSA MIXER\n");
        else
            dm.mixer_open = 1;
    }
    if (!dm.acdb_loaded) {
        if (acdb_loader_init_ACDB() != 0) {
            std::puts("ACDB init failed!");
            // initialised stays 0 on this path, so switch_device does nothing until a later call
            // succeeds. The mixer may already be open, and that later call will not open it again.
            return;
        }
        dm.acdb_loaded = 1;
    }
    if (!dm.mixer_open) return;
    std::puts("Device Manager: List of Devices supported: ");
    print_device_list();
    dm.current_rx = kvx_get_device("handset_rx");
    std::printf("Setting default RX =  %d\n", dm.current_rx);
    // Voice starts on the same defaults until enable_voice_devices or mvs_dev_switch names another
    // pair.
    dm.voice_rx = dm.current_rx;
    dm.current_tx = kvx_get_device("handset_tx");
    std::printf("Setting default TX =  %d\n", dm.current_tx);
    dm.voice_tx = dm.current_tx;
    for (uint16_t& s : dm.rx_sessions) s = free_session;
    for (uint16_t& s : dm.tx_sessions) s = free_session;
    // Set last, so it is 1 only once the mixer, the calibration and the default devices have been
    // dealt with.
    dm.initialised = 1;
}

void sndbench_deinit_devmgr() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    if (dm.initialised && dm.mixer_open) {
        // When closing fails, both flags stay set, so a later call tries again.
        if (kvx_mixer_close() < 0) {
            std::perror("Fail to close ALSA MIXER\n");
        } else {
            std::printf("%s: Closed ALSA MIXER\n", "sndbench_deinit_devmgr");
            dm.mixer_open = 0;
            dm.initialised = 0;
        }
    }
    // Released on its own condition, since the calibration can be loaded without an open mixer.
    if (dm.acdb_loaded) {
        acdb_loader_deallocate_ACDB();
        --dm.acdb_loaded;
    }
}

// Lists the session, enables the current device, sends its calibration and routes the stream, in
// that order. A failure of the enable or the route undoes the earlier steps and returns -1.
int devmgr_register_session(uint16_t s, int direction) {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    std::printf("devmgr_register_session: Registering Session ID = %d\n", s);
    if (direction != devmgr_rx && direction != devmgr_tx) {
        std::perror("devmgr_register_session: Invalid route direction.\n");
        return 0;
    }
    int* count;
    int capacity;
    uint16_t* list = sessions_of(direction, &count, &capacity);
    // Records whether this call added an entry, so the failure paths remove only what was added
    // here.
    bool listed = false;
    if (*count < capacity && list[*count] == free_session) {
        list[(*count)++] = s;
        listed = true;
    }
    int device = current_of(direction);
    // Goes through the counting function, so each successful registration holds one use of the
    // device.
    if (devmgr_enable_device(device, direction) < 0) {
        std::perror(direction == devmgr_rx ? "could not enable RX device\n" : "could not enable TX device\n");
        if (listed) remove_session(s, direction);
        return -1;
    }
    send_audio_calibration(device);
    if (kvx_route_stream(direction, s, device, 1) >= 0) return 0;
    std::perror("could not route stream to Device\n");
    // Gives back the use taken above; the device goes off only if no other session of this
    // direction holds it.
    if (devmgr_disable_device(device, direction) < 0) std::perror("could not disable device\n");
    if (listed) remove_session(s, direction);
    return -1;
}

// Undoes a registration on whatever device is current now. After a switch that is the new device,
// which is where switch_device moved the listed streams. Driver failures are printed, and the
// remaining steps still run.
int devmgr_unregister_session(uint16_t s, int direction) {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    std::printf("devmgr_unregister_session: Unregistering Session ID = %d\n", s);
    if (direction != devmgr_rx && direction != devmgr_tx) {
        std::perror("devmgr_unregister_session: Invalid route direction\n");
        return 0;
    }
    remove_session(s, direction);
    int device = current_of(direction);
    // The stream is taken off the device before the device can be switched off by the count below.
    if (kvx_route_stream(direction, s, device, 0) < 0) std::perror("could not de-route stream to Device\n");
    if (devmgr_disable_device(device, direction) < 0)
        std::perror(direction == devmgr_rx ? "could not disable RX device\n"
                                           : "could not disable TX device\n");
    return 0;
}

int devmgr_enable_device(int device, int direction) {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    // The driver is called for every use, not just the first, and a failed call is not counted.
    // The caller therefore must not pair a failure with devmgr_disable_device.
    if (kvx_en_device(device, 1) < 0) return -1;
    if (direction == devmgr_rx)
        ++dm.rx_use_count;
    else if (direction == devmgr_tx)
        ++dm.tx_use_count;
    else
        std::perror("devmgr_enable_device: Invalid route direction\n");
    return 0;
}

int devmgr_disable_device(int device, int direction) {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    int* use;
    if (direction == devmgr_rx)
        use = &dm.rx_use_count;
    else if (direction == devmgr_tx)
        use = &dm.tx_use_count;
    else {
        std::perror("devmgr_disable_device: Invalid route direction\n");
        return 0;
    }
    // The count is lowered first and the driver is called only when it reaches 0. With two users
    // the first call goes from 2 to 1 and leaves the device on; the second goes from 1 to 0 and
    // switches it off.
    if (--*use == 0 && kvx_en_device(device, 0) < 0) return -1;
    return 0;
}

int enable_voice_devices(int rx_device, int tx_device) {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    // The pair is remembered because disable_voice_devices takes no arguments and mvs_dev_switch
    // has to switch the old pair off. Voice use does not enter the use counts.
    dm.voice_rx = rx_device;
    dm.voice_tx = tx_device;
    int rc = kvx_en_device(rx_device, 1);
    if (rc < 0) std::printf("Error %d enabling rx device  devid=%d \n", rc, rx_device);
    rc = kvx_en_device(tx_device, 1);
    if (rc < 0) std::printf("Error %d enabling tx device  devid=%d\n", rc, tx_device);
    dm.voice_devices_on = 1;
    return rc;
}

int disable_voice_devices() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    int rc = kvx_en_device(dm.voice_rx, 0);
    if (rc < 0) std::printf("Error %d disabling rx device  devid=%d\n", rc, dm.voice_rx);
    rc = kvx_en_device(dm.voice_tx, 0);
    if (rc < 0) std::printf("Error %d disabling tx device  devid=%d\n", rc, dm.voice_tx);
    dm.voice_devices_on = 0;
    return rc;
}

bool devmgr_holds_mixer() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    return dm.mixer_open != 0;
}

// Takes "-cmd=NAME" first and then the options of that command. A known command whose options are
// missing or out of order does nothing and still returns 0; negative results are for a first token
// without "-cmd=" and for a name that is not accepted.
int devmgr_devctl_handler() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    const char* tok = next_token();
    if (!tok) return 0;
    if (std::strncmp(tok, "-cmd=", 5) != 0) {
        std::printf("%s: Not a devmgr command\n", "devmgr_devctl_handler");
        std::puts(devctl_help_text);
        return -1;
    }
    // Skips the five characters of "-cmd=", so "-cmd=rx_route" leaves "rx_route", which has to
    // match a name in full.
    const char* cmd = tok + 5;
    int n, s, t, r, v;
    auto is = [&](const char* name) { return std::strcmp(cmd, name) == 0; };
    if (is("dev_switch_rx")) {
        if (option("-dev_id=", &n)) switch_device(devmgr_rx, n);
    } else if (is("dev_switch_tx")) {
        if (option("-dev_id=", &n)) switch_device(devmgr_tx, n);
    } else if (is("enable_dev")) {
        // Acts on the driver alone: the use counts and the current devices stay as they are.
        if (option("-dev_id=", &n)) kvx_en_device(n, 1);
    } else if (is("disable_dev")) {
        if (option("-dev_id=", &n)) kvx_en_device(n, 0);
    } else if (is("rx_route")) {
        if (two_options("-dev_id=", &n, "-sid=", &s)) {
            // Registration takes its device from current_rx, so n has to be stored before the
            // call.
            dm.current_rx = n;
            devmgr_register_session(static_cast<uint16_t>(s), devmgr_rx);
        }
    } else if (is("mute_dev")) {
        if (two_options("-dev_id=", &n, "-mute=", &v)) kvx_device_mute(n, v);
    } else if (is("tx_route")) {
        if (two_options("-dev_id=", &n, "-sid=", &s)) {
            dm.current_tx = n;
            devmgr_register_session(static_cast<uint16_t>(s), devmgr_tx);
        }
    } else if (is("rx_deroute")) {
        // Only the driver's route is removed; the session stays listed and its use of the device
        // stays counted.
        if (two_options("-dev_id=", &n, "-sid=", &s)) kvx_route_stream(devmgr_rx, s, n, 0);
    } else if (is("tx_deroute")) {
        if (two_options("-dev_id=", &n, "-sid=", &s)) kvx_route_stream(devmgr_tx, s, n, 0);
    } else if (is("voice_route")) {
        // The command names the TX device first, while the driver call takes RX first.
        if (two_options("-txdev_id=", &t, "-rxdev_id=", &r)) kvx_route_voice(r, t, 1);
    } else if (is("voice_deroute")) {
        if (two_options("-txdev_id=", &t, "-rxdev_id=", &r)) kvx_route_voice(r, t, 0);
    } else if (is("voice_rx_vol")) {
        if (option("-volume=", &v)) kvx_set_voice_rx_vol(v);
    } else if (is("start_voice")) {
        kvx_start_voice();
    } else if (is("end_voice")) {
        kvx_end_voice();
    } else if (is("voice_tx_mute")) {
        if (option("-mute=", &v)) kvx_set_voice_tx_mute(v);
    } else if (is("enable_anc")) {
        int rc = acdb_loader_send_anc_cal(26);
        // Both codes are or-ed together, so the printed value is 0 only when both calls returned
        // 0.
        rc |= kvx_enable_anc(kvx_get_device("anc_headset_stereo_rx"), 1);
        std::printf("Returned from enabling anc %d\n", rc);
    } else if (is("disable_anc")) {
        int rc = kvx_enable_anc(kvx_get_device("anc_headset_stereo_rx"), 0);
        std::printf("Returned from disabling anc %d\n", rc);
    } else if (is("load_voice_acdb")) {
        if (two_options("-txdev_id=", &t, "-rxdev_id=", &r)) {
            int tx_id = 0, rx_id = 0;
            int rc = acdb_mapper_get_acdb_id_from_dev_id(t, &tx_id);
            // The RX lookup runs only after the TX lookup succeeded, so rc belongs to the lookup
            // that failed. Calibration is sent only with both ids known.
            if (rc == 0) rc = acdb_mapper_get_acdb_id_from_dev_id(r, &rx_id);
            if (rc != 0)
                std::printf("Error %d: Get ACDB id failed.\n", rc);
            else
                acdb_loader_send_voice_cal(rx_id, tx_id);
        }
    } else if (is("loopback_set")) {
        if (two_options("-txdev_id=", &t, "-rxdev_id=", &r)) {
            std::puts("Loopback Set");
            kvx_snd_dev_loopback(r, t, 1);
        }
    } else if (is("loopback_reset")) {
        if (two_options("-txdev_id=", &t, "-rxdev_id=", &r)) {
            std::puts("Loopback Reset");
            kvx_snd_dev_loopback(r, t, 0);
        }
    } else if (is("mvs_dev_switch") && dm.voice_devices_on) {
        // Here the RX option comes first, the reverse of voice_route.
        if (two_options("-rxdev_id=", &r, "-txdev_id=", &t)) {
            std::printf(" route to new device: rxid=%d, txid=%d \n", r, t);
            // The new route is set and the old pair goes off before the new calibration is sent;
            // the new pair is enabled last, when its calibration is already in place.
            kvx_route_voice(r, t, 1);
            std::printf(" disable current device: rx=%d, tx=%d\n", dm.voice_rx, dm.voice_tx);
            kvx_en_device(dm.voice_rx, 0);
            kvx_en_device(dm.voice_tx, 0);
            std::puts(" load new acdb ");
            int rx_id = 0, tx_id = 0;
            acdb_mapper_get_acdb_id_from_dev_id(r, &rx_id);
            acdb_mapper_get_acdb_id_from_dev_id(t, &tx_id);
            acdb_loader_send_voice_cal(rx_id, tx_id);
            // Stored only after the old pair was switched off, since the calls above still need
            // the old ids. From here on disable_voice_devices acts on the new pair.
            dm.voice_rx = r;
            dm.voice_tx = t;
            std::puts(" enable new devices ");
            kvx_en_device(r, 1);
            kvx_en_device(t, 1);
        }
    } else {
        return invalid_command();
    }
    return 0;
}

int devctl_read_params() {
    if (devmgr_devctl_handler() < 0) {
        std::printf("%s() Invalid Command\n", "devctl_read_params");
        return -1;
    }
    return 0;
}

void devctl_help() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    std::puts(devctl_help_text);
    // Listing devices needs the mixer, so it is opened when the manager does not have it yet and
    // then stays open. initialised is not set, so device switches remain refused.
    if (!dm.mixer_open) {
        if (kvx_mixer_open("/dev/snd/controlC0", 0) < 0) {
            std::perror("Fail to open ALSA MIXER\n");
            return;
        }
        dm.mixer_open = 1;
    }
    print_device_list();
}

devmgr_snapshot devmgr_state() {
    std::lock_guard<std::recursive_mutex> lock(dm_mutex);
    devmgr_snapshot s{};
    s.current_rx = dm.current_rx;
    s.current_tx = dm.current_tx;
    s.rx_use_count = dm.rx_use_count;
    s.tx_use_count = dm.tx_use_count;
    s.rx_session_count = dm.rx_session_count;
    s.tx_session_count = dm.tx_session_count;
    // The copy size comes from the snapshot's arrays, so their lengths have to stay equal to
    // rx_slots and tx_slots.
    std::memcpy(s.rx_sessions, dm.rx_sessions, sizeof s.rx_sessions);
    std::memcpy(s.tx_sessions, dm.tx_sessions, sizeof s.tx_sessions);
    s.initialised = dm.initialised;
    return s;
}
