#pragma once
// "mvstest": the multimode voice service node in a loopback, every packet
// read written straight back, with a voice call between two devices.
int mvstest_read_params();
void mvstest_help();
int mvs_lp_test_control_handler(void* instance);
void* mvs_lp_test(void* slot);
