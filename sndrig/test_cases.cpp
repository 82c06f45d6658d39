#include "test_cases.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aacplay.h"
#include "aacrec.h"
#include "adpcm.h"
#include "amrnb.h"
#include "amrwb.h"
#include "command.h"
#include "context_pool.h"
#include "devmgr.h"
#include "fmplay.h"
#include "hdmi.h"
#include "lpaplay.h"
#include "mp3play.h"
#include "mvstest.h"
#include "pcm.h"
#include "profile.h"
#include "qcpplay.h"
#include "sbcrec.h"
#include "sndsetdev.h"
#include "voiceenc.h"
#include "voicememo.h"
#include "wma.h"

namespace {

int run_control(void* arg) {
    context_slot* slot = find_context_by_id(*static_cast<int*>(arg));
    if (!slot) return -1;
    if (slot->context_type >= control_table_size) return -1;
    control_handler handler = control_table[slot->context_type];
    if (!handler) return -1;
    return handler(slot->instance);
}

}  // namespace

const test_case test_case_table[test_case_count] = {
    {"playmp3", mp3play_read_params, playmp3_help, nullptr},
    {"playpcm", pcmplay_read_params, playpcm_help, nullptr},
    {"playadpcm", adpcmplay_read_params, playadpcm_help, nullptr},
    {"playlpa", lpaplay_read_params, playlpa_help, nullptr},
    {"recpcm", pcmrec_read_params, recpcm_help, nullptr},
    {"playaac", aacplay_read_params, playaac_help, nullptr},
    {"recaac", aacrec_read_params, recaac_help, nullptr},
    {"playamrnb", amrnbplay_read_params, playamrnb_help, nullptr},
    {"playamrwb", amrwbplay_read_params, playamrwb_help, nullptr},
    {"recamrnb", amrnbrec_read_params, recamrnb_help, nullptr},
    {"playqcp", qcpplay_read_params, playqcp_help, nullptr},
    {"control_cmd", control_cmd_handler, nullptr, nullptr},
    {"playwma", wmaplay_read_params, playwma_help, nullptr},
    {"playwmapro", wmaproplay_read_params, playwmapro_help, nullptr},
    {"voicememo", voicememo_read_params, voicememo_help, nullptr},
    {"profile", profile_read_params, profile_help, nullptr},
    {"sndsetdev", sndsetdev_read_params, sndsetdev_help, nullptr},
    {"voiceenc", voiceenc_read_params, voiceenc_help, nullptr},
    {"devctl", devctl_read_params, devctl_help, nullptr},
    {"mvstest", mvstest_read_params, mvstest_help, nullptr},
    {"hdmi_ac3", hdmi_ac3_read_params, hdmi_ac3_help, nullptr},
    {"hdmi_dts", hdmi_dts_read_params, hdmi_dts_help, nullptr},
    {"playfm", fmplay_read_params, playfm_help, nullptr},
    {"recsbc", sbcrec_read_params, recsbc_help, nullptr},
};

// Indexed by context type.
const control_handler control_table[control_table_size] = {
    pcm_play_control_handler,  // 0 pcm playback (and the HDMI test cases)
    pcm_rec_control_handler,   // 1 pcm recording
    mp3_play_control_handler,  // 2 mp3 playback
    aac_play_control_handler,  // 3 aac playback
    aac_rec_control_handler,  // 4 aac recording
    amrnb_play_control_handler,  // 5 amr-nb playback
    amrnb_rec_control_handler,   // 6 amr-nb recording
    qcp_play_control_handler,  // 7 qcp playback
    nullptr,                  // 8
    wma_play_control_handler,  // 9 wma playback
    voicememo_control_handler,  // 10 voice memo
    profile_control_handler,  // 11
    amrwb_play_control_handler,  // 12 amr-wb playback
    wmapro_play_control_handler,  // 13 wma pro playback
    adpcm_play_control_handler,  // 14 adpcm playback
    voiceenc_control_handler,  // 15 voice encoder
    nullptr,                  // 16
    fm_play_control_handler,  // 17 fm playback
    lpa_play_control_handler,  // 18 low-power playback
    sbc_rec_control_handler,  // 19 sbc recording
    mvs_lp_test_control_handler,  // 20 mvs loopback
    nullptr,                  // 21
};

void print_usage() {
    std::puts(
        "After running sndbench without arguments, one can find sndbench file in /tmp\n"
        "Test case is ran by writting a command string into this file\n"
        "Format of command string depends on the test case you intend to run\n"
        "Quit sndbench app: type echo \"quit\" > /tmp/sndbench\n"
        "If there are test cases still in executing stage, sndbench exits upon \n"
        "all test cases finishes. \n"
        "Sndbench app supports concurrency. If one wishes to issue playback \n"
        "control command to a particular test case(e.g play mp3), one must specify \n"
        "an id by giving argument -id=xxx (e.g 123 must be a number) so sndbench \n"
        "knows how to dispatch control command to a particular test case. \n"
        "Issue control command: echo \"control_cmd -id=xxx -cmd=xxx\" > /tmp/sndbench \n"
        "command can be pause, flush, and etc. \n"
        "Format of command string is test case specific. Run sndbench -format test_case \n"
        "to see the format of command string for the desired test case. ");
    std::puts("list of test cases:");
    for (const test_case& t : test_case_table) std::puts(t.name);
}

void print_test_case_format(const char* name) {
    for (const test_case& t : test_case_table) {
        if (std::strcmp(t.name, name) == 0 && t.help) {
            t.help();
            return;
        }
    }
    std::fputs("sndbench: test case does not exist\n", stderr);
}

void run_test_case_exit_hooks() {
    for (const test_case& t : test_case_table)
        if (t.exit) t.exit();
}

int dispatch_test_case(const char* name) {
    for (const test_case& t : test_case_table) {
        if (std::strcmp(t.name, name) == 0 && t.start) return t.start();
    }
    std::fputs("sndbench: cmd not found\n", stderr);
    return -1;
}

int control_cmd_handler() {
    const char* tok = next_token();
    if (!tok || std::strncmp(tok, "-id=", 4) != 0) return -1;
    int id = std::atoi(tok + 4);
    std::printf("Context id =%d\n", id);
    // The pool mutex keeps the instance alive while its handler runs.
    return with_pool_locked(run_control, &id);
}
