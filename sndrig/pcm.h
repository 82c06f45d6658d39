#pragma once
#include <cstdint>

// "playpcm": 16-bit PCM WAV playback through a PCM playback node, with
// volume, stop and equalizer presets; "recpcm": 16-bit PCM recording from a
// capture node into a WAV file.
int pcmplay_read_params();
void playpcm_help();
int pcm_play_control_handler(void* descriptor);
void* pcm_play_thread(void* slot);
// Sends equalizer preset 0 to 16 to a node; 0 or -1.
int pcm_apply_eq_preset(int fd, int preset);

int pcmrec_read_params();
void recpcm_help();
int pcm_rec_control_handler(void* instance);
void* pcm_rec_thread(void* slot);

// Reads a 16-bit PCM WAV file's header and samples into memory (at least
// one byte allocated), with the "playwav:" messages on its checks; 0, or -1
// after the message with *samples null.
int wav_load_pcm(const char* path, uint8_t** samples, uint32_t* bytes, uint32_t* channels, uint32_t* rate);
