#pragma once
// "playamrwb": AMR-WB playback through "/dev/kvx_amrwb".
int amrwbplay_read_params();
void playamrwb_help();
int amrwb_play_control_handler(void* instance);
