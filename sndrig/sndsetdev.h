#pragma once
// "sndsetdev": sound device, method volume, AVC and AGC through "/dev/kvx_snd".
int sndsetdev_read_params();
void sndsetdev_help();
void* sndsetdev_apply(void* slot);
