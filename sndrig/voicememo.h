#pragma once
// "voicememo": packets of the voice memo node into a raw, QCP or AMR file,
// started by a "config" control command, stopped by a line end on
// standard input.
int voicememo_read_params();
void voicememo_help();
int voicememo_control_handler(void* instance);
void* voicememo_rec(void* slot);
