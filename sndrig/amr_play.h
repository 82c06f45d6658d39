#pragma once
// The AMR playback paths that "playamrnb" and "playamrwb" share.
#include "playback.h"

struct amr_codec {
    bool wb;  // AMR-WB: stream parameters from the command, plain buffers
    const char* node;
    const char* open_node_error;
    const char* gen2_open_error;
    const char* read_line;
    const gen1_codec* gen1;  // the gen1 write path's messages and forms
};

// The end-of-file line of the AMR plays in tunnel mode.
constexpr const char* amr_fsync_line = "FSYNC: Reached end of \t\t\t\t\t\t\t\tfile, calling fsync";

// The gen1 path on a loaded file image; 0 or -1.
int amr_gen1(audio_instance* ai, const amr_codec& c);
// The gen2 path on a loaded file image; 0 or -1.
int amr_gen2(audio_instance* ai, const amr_codec& c, const gen2_codec& codec);
