#pragma once
// "playqcp": QCP voice file playback through "/dev/kvx_qcelp" (QCELP-13K)
// or "/dev/kvx_evrc" (every other codec name).
int qcpplay_read_params();
void playqcp_help();
int qcp_play_control_handler(void* instance);
