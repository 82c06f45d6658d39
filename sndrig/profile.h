#pragma once
// "profile": reads or sets the DSP decoder profile through sysfs.
int profile_read_params();
void profile_help();
int profile_control_handler(void* instance);
