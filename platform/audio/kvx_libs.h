#pragma once
// The device's audio libraries as sndrig calls them: mixer and routing,
// calibration loader and mapper, compressed-audio frame parser and IEC
// 60958 / IEC 61937 framer. Ids are int; a negative result is a failure
// unless said otherwise.
#include <cstdint>

extern "C" {

// Mixer and routing.
int kvx_mixer_open(const char* control_path, int card);
int kvx_mixer_close(void);
int kvx_get_device_count(void);
const char** kvx_get_device_list(void);
int kvx_get_device(const char* name);  // device id, negative when unknown
int kvx_en_device(int device, short enable);
int kvx_device_mute(int device, int mute);
int kvx_route_stream(int direction, int session_id, int device, int route);
int kvx_set_volume(int session_id, float volume);
int kvx_get_device_capability(int device);
int kvx_route_voice(int rx_device, int tx_device, int route);
int kvx_set_voice_rx_vol(int volume);
int kvx_set_voice_tx_mute(int mute);
int kvx_start_voice(void);
int kvx_end_voice(void);
int kvx_snd_dev_loopback(int rx_device, int tx_device, int set);
int kvx_enable_anc(int device, int enable);
int kvx_set_dual_mic_config(int session_id, int config);

// Calibration loader and mapper.
int acdb_loader_init_ACDB(void);  // 0 on success
void acdb_loader_deallocate_ACDB(void);
int acdb_mapper_get_acdb_id_from_dev_id(int device, int* acdb_id);  // 0 on success
int acdb_loader_send_audio_cal(int acdb_id, int capability);
int acdb_loader_send_voice_cal(int rx_acdb_id, int tx_acdb_id);
int acdb_loader_send_anc_cal(int acdb_id);

// Compressed-audio frame parser: formats 1 AC-3, 2 DTS.
struct audio_frame_info {
    uint32_t format;        // set by the caller
    uint32_t frame_length;  // AC-3: 16-bit words; DTS: bytes
    union {
        struct {
            uint32_t bsid;
            uint32_t sample_rate;
        } ac3;
        struct {
            uint32_t sample_rate;
            uint32_t channel_mode;
        } dts;
    } codec;
    uint32_t samples_per_frame;
    uint8_t stream_type;  // IEC 61937 data type: 1 AC-3; 11, 12, 13 DTS of 512, 1024, 2048 samples
    uint32_t type_info;   // AC-3: bitstream mode
};

// Starts parsing a file image (kept by the caller); the size of frame buffer
// a frame needs, -1 on failure.
int init_audio_parser(const uint8_t* data, uint32_t size, int format);
// Describes the first frame without consuming it; negative on failure.
int get_first_frame_info(audio_frame_info* info);
// Copies the next frame of info->format into frame and describes it; its
// length in bytes, negative at the end.
int get_audio_frame(uint8_t* frame, audio_frame_info* info);
// A silent DTS frame like the first one; its length.
int get_silent_frame(uint8_t* frame, audio_frame_info* info);

// IEC 60958 / IEC 61937 framer.
struct iec_framer_config {
    uint32_t format;  // set by the caller
    uint32_t dma_buffer_size;
    uint32_t burst_length;   // bytes of one burst, its repetition period
    uint32_t rep_per_60958;  // bytes of IEC 60958 frames carrying one burst
};

struct iec_burst_params {
    uint32_t format;
    uint32_t frame_length;  // payload bytes
    uint32_t samples_per_frame;
    uint8_t data_type;
    uint32_t type_info;
};

int init_60958_61937_framer(void);
// Fills the sizes for config->format (DTS after get_first_frame_info); -1 on failure.
int get_60958_61937_config(iec_framer_config* config);
// Wraps a frame in one burst of burst_length bytes; burst_length or -1.
int get_61937_burst(uint8_t* burst, uint32_t burst_length, const uint8_t* frame,
                    const iec_burst_params* params);
// Packs a burst into IEC 60958 frames; the bytes written or -1.
int get_60958_frame(uint8_t* out, uint32_t out_size, const uint8_t* burst, uint32_t burst_length);
// Fills out with pause bursts; the bytes written or -1.
int get_60958_61937_pause_burst(uint8_t* out, uint32_t out_size);
void deinit_60958_61937_framer(void);

}  // extern "C"
