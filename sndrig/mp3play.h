#pragma once
// "playmp3": MP3 playback through "/dev/kvx_mp3", gen1 or gen2 driver
// interface, tunnel or non-tunnel mode.
int mp3play_read_params();
void playmp3_help();
int mp3_play_control_handler(void* instance);
