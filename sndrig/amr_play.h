#pragma once
// The AMR playback paths that "playamrnb" and "playamrwb" share.
#include "playback.h"

struct amr_codec {
    bool wb;  // AMR-WB: stream parameters from the command, plain buffers
    const char* node;
    const char* open_node_error;
    const char* gen2_open_error;
    const char* read_line;
    const char* continue_line;
    const char* write_line;
    const char* busy_line;
    const char* end_line;
    const char* eos_failed;
    const char* fsync_failed;
    const char* end_message;
    const char* start_failure;
};

// The gen1 path on a loaded file image; 0 or -1.
int amr_gen1(audio_instance* ai, const amr_codec& c);
// The gen2 path on a loaded file image; 0 or -1.
int amr_gen2(audio_instance* ai, const amr_codec& c, const gen2_codec& codec);
