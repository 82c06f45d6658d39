#pragma once
// "recsbc": SBC recording from the A2DP encoder node, routed to "a2dp_tx",
// into a file until stopped.
int sbcrec_read_params();
void recsbc_help();
int sbc_rec_control_handler(void* instance);
