#pragma once
// "hdmi_ac3" and "hdmi_dts": AC-3 or DTS streams passed undecoded to HDMI
// in IEC 61937 bursts packed in IEC 60958 frames, with pause bursts while
// paused ("-pause=1" on a start command, "-pause=0" to resume).
int hdmi_ac3_read_params();
int hdmi_dts_read_params();
void hdmi_ac3_help();
void hdmi_dts_help();
