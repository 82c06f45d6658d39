#pragma once
// "playwma" and "playwmapro": raw WMA and WMA Pro streams through
// "/dev/kvx_wma" and "/dev/kvx_wmapro", described by the command's options.
int wmaplay_read_params();
void playwma_help();
int wma_play_control_handler(void* instance);

int wmaproplay_read_params();
void playwmapro_help();
int wmapro_play_control_handler(void* instance);
