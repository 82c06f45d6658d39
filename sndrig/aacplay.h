#pragma once
// "playaac": AAC playback through "/dev/kvx_aac" (or "/dev/kvx_multi_aac"
// for 5.1 streams on gen2), with the AAC configuration of the stream.
int aacplay_read_params();
void playaac_help();
int aac_play_control_handler(void* instance);
