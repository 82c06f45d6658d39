#pragma once
// Device manager: mixer and calibration, the current RX and TX devices, the
// sessions routed to them and the use counts that switch them on and off.
// Every entry point takes the manager's mutex.
#include <cstdint>

constexpr int devmgr_rx = 1;
constexpr int devmgr_tx = 2;

void sndbench_init_devmgr();
void sndbench_deinit_devmgr();
int devmgr_register_session(uint16_t session_id, int direction);
int devmgr_unregister_session(uint16_t session_id, int direction);
int devmgr_enable_device(int device, int direction);
int devmgr_disable_device(int device, int direction);
int enable_voice_devices(int rx_device, int tx_device);
int disable_voice_devices();
// True while the device manager has the mixer open.
bool devmgr_holds_mixer();
// Handles the tokens of a "devctl" command; negative for an invalid command.
int devmgr_devctl_handler();
int devctl_read_params();
void devctl_help();

// State for tests.
struct devmgr_snapshot {
    int current_rx, current_tx;
    int rx_use_count, tx_use_count;
    int rx_session_count, tx_session_count;
    uint16_t rx_sessions[4];
    uint16_t tx_sessions[2];
    int initialised;
};
devmgr_snapshot devmgr_state();
