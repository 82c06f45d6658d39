#pragma once
// "playfm": the FM receiver's audio through the FM node, routed to the
// "fmradio_stereo_tx" device until stopped; no data moves through the test.
int fmplay_read_params();
void playfm_help();
int fm_play_control_handler(void* descriptor);
