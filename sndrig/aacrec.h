#pragma once
// "recaac": AAC recording from the encoder node into ADTS files (raw frames
// get a 7-byte ADTS header of our own), on both driver generations, tunnel
// or fed with PCM from a WAV file by a feeder thread.
#include <cstdint>

int aacrec_read_params();
void recaac_help();
int aac_rec_control_handler(void* instance);

// Writes the low count bits of value into buf, most significant first, at
// bit *pos (bit 7 of byte 0 is position 0), and advances *pos.
void put_bits(uint8_t* buf, int count, uint32_t value, int* pos);
// The 7-byte ADTS header of a frame of frame_length bytes (header
// included): AAC LC, no CRC, buffer fullness 0x660. frame_length must fit 13
// bits and channels 3 bits.
void build_adts_header(uint8_t out[7], uint32_t frame_length, uint32_t sf_index, uint32_t channels);
// sampling_frequency_index of a rate, 0 for a rate outside the table.
uint32_t adts_rate_index(int32_t rate);
