#pragma once
// "playadpcm": IMA ADPCM WAV playback through "/dev/kvx_adpcm" (gen1 only).
int adpcmplay_read_params();
void playadpcm_help();
int adpcm_play_control_handler(void* instance);
