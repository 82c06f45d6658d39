#pragma once
// "playlpa": MP3 decoded by the MP3 node in non-tunnel mode, its PCM
// gathered into four shared buffers queued to the low-power PCM node.
int lpaplay_read_params();
void playlpa_help();
int lpa_play_control_handler(void* instance);
