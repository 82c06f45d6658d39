#pragma once
// "recamrnb": AMR-NB packets from "/dev/kvx_amrnb_in" into a raw file until
// a line end on standard input; "playamrnb": AMR-NB playback through
// "/dev/kvx_amrnb".
int amrnbrec_read_params();
void recamrnb_help();
int amrnb_rec_control_handler(void* instance);
void* amrnb_rec_thread(void* slot);

int amrnbplay_read_params();
void playamrnb_help();
int amrnb_play_control_handler(void* instance);
