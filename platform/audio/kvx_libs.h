#pragma once
// The device's audio libraries as sndrig calls them: mixer and routing,
// calibration loader and mapper. Ids are int; a negative result is a
// failure unless said otherwise.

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

}  // extern "C"
