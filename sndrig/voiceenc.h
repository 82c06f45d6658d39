#pragma once
// "voiceenc": QCELP-13K, EVRC, AMR-NB or (gen2) AMR-WB packets from a voice
// encoder node into a packet file, a QCP file or an AMR file; tunnel from
// the transmit device or non-tunnel fed from a WAV file.
int voiceenc_read_params();
void voiceenc_help();
int voiceenc_control_handler(void* instance);
void* voiceenc_rec(void* slot);
