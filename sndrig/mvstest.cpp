#include "mvstest.h"

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "kvx_libs.h"
#include "playback.h"

namespace {

constexpr uint32_t AUDIO_SET_MVS_CONFIG = kvx_ior(101, 4);
constexpr size_t packet_size = 648;
constexpr unsigned packet_period_us = 20000;

// The parameter record of one run.
struct mvs_params {
    int32_t mode, rate_type, min_rate, max_rate, rx_devid, tx_devid, dtx_mode;
};
static_assert(sizeof(mvs_params) == 28);

// One flag for every "mvstest" run.
std::atomic<int> mvs_stop{0};

void loop_back(context_slot* slot, int fd) {
    uint8_t packet[packet_size] = {};
    while (!mvs_stop && !slot_stopping(slot)) {
        // A node that failed to open answers at once: its reads are paced too.
        int ready = fd < 0 ? 1 : stop_wait_ready(slot, fd, false, &mvs_stop);
        if (ready == 0) break;
        ssize_t n = ready < 0 ? -1 : audio_read(fd, packet, packet_size);
        if (n <= 0) {
            std::printf("MVS read returned %d \n", static_cast<int>(n));
            stop_sleep(slot, packet_period_us);
            continue;
        }
        ssize_t w = audio_write(fd, packet, packet_size);
        if (w < 0) std::printf("MVS write returned %d \n", static_cast<int>(w));
    }
}

void run(context_slot* slot, const mvs_params& p) {
    int rx = p.rx_devid, tx = p.tx_devid;
    int fd = audio_open("/dev/kvx_mvs", O_RDWR);
    if (fd < 0) std::printf("MVS open returned %d \n", fd);
    uint32_t config[5] = {static_cast<uint32_t>(p.mode), static_cast<uint32_t>(p.rate_type),
                          static_cast<uint32_t>(p.min_rate), static_cast<uint32_t>(p.max_rate),
                          static_cast<uint32_t>(p.dtx_mode)};
    std::printf("MVS ioctl returned %d \n", audio_ioctl(fd, AUDIO_SET_MVS_CONFIG, config));
    std::printf("MVS start returned %d \n", audio_ioctl(fd, AUDIO_START, nullptr));
    // The device manager's mixer serves while it is open; closing it here
    // would leave the manager's routing without one.
    bool own_mixer = !devmgr_holds_mixer();
    int rc;
    if (own_mixer && (rc = kvx_mixer_open("/dev/snd/controlC0", 0)) < 0) std::printf("Error %d opening mixer \n", rc);
    if ((rc = kvx_route_voice(rx, tx, 1)) < 0) std::printf("Error %d routing voice to handset \n", rc);
    enable_voice_devices(rx, tx);
    std::puts("Setting up voice calibration ");
    int rx_acdb = 0, tx_acdb = 0;
    acdb_mapper_get_acdb_id_from_dev_id(tx, &tx_acdb);
    acdb_mapper_get_acdb_id_from_dev_id(rx, &rx_acdb);
    acdb_loader_send_voice_cal(rx_acdb, tx_acdb);
    if ((rc = kvx_start_voice()) < 0) std::printf("Error %d starting voice \n", rc);
    if ((rc = kvx_set_voice_rx_vol(4)) < 0) std::printf("Error %d setting volume \n", rc);
    if ((rc = kvx_set_voice_tx_mute(0)) < 0) std::printf("Error %d un-muting \n", rc);
    mvs_stop = 0;
    std::puts(" start to read and write data ");
    loop_back(slot, fd);
    std::puts(" end to read and write data ");
    if ((rc = kvx_set_voice_rx_vol(0)) < 0) std::printf("Error %d setting volume\n", rc);
    if ((rc = kvx_set_voice_tx_mute(1)) < 0) std::printf("Error %d setting mute\n", rc);
    if ((rc = kvx_end_voice()) < 0) std::printf("Error %d ending voice\n", rc);
    disable_voice_devices();
    if (own_mixer && (rc = kvx_mixer_close()) < 0) std::printf("Error %d closing mixer\n", rc);
    std::printf("MVS stop returned %d \n", audio_ioctl(fd, AUDIO_STOP, nullptr));
    std::printf("MVS close returned %d \n", audio_close(fd));
}

}  // namespace

int mvstest_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    mvs_params* p = static_cast<mvs_params*>(std::calloc(1, sizeof(mvs_params)));
    if (!p) {
        std::puts("error allocating mvs instance structure ");
        release_context(slot);
        return -1;
    }
    const option_row rows[] = {
        {"-id=", parse_int, &slot->id},               {"-mvs_mode=", parse_int, &p->mode},
        {"-rate_type=", parse_int, &p->rate_type},    {"-min_rate=", parse_int, &p->min_rate},
        {"-max_rate=", parse_int, &p->max_rate},      {"-dtx_mode=", parse_int, &p->dtx_mode},
        {"-rx_devid=", parse_int, &p->rx_devid},      {"-tx_devid=", parse_int, &p->tx_devid},
    };
    for (const char* tok; (tok = next_token()) != nullptr;)
        if (take_option(tok, rows, sizeof rows / sizeof rows[0]) < 0) copy_token(slot->file_path, tok);
    slot->instance = p;
    slot->context_type = 20;
    if (start_context_thread(slot, mvs_lp_test) != 0) release_context(slot, std::free);
    return 0;
}

void* mvs_lp_test(void* arg) {
    context_slot* slot = static_cast<context_slot*>(arg);
    run(slot, *static_cast<const mvs_params*>(slot->instance));
    release_context(slot, std::free);
    return nullptr;
}

int mvs_lp_test_control_handler(void* instance) {
    const char* tok = next_token();
    if (!tok || !instance) return -1;
    if (std::strncmp(tok, "-cmd=", 5) != 0) return 0;
    std::printf("%s: cmd %s\n", "mvs_lp_test_control_handler", tok + 5);
    if (std::strcmp(tok + 5, "stop") == 0) mvs_stop = 1;
    return 0;
}

void mvstest_help() {
    std::puts(
        "MVS Loopback Test: \n"
        "push acdb file first:\n"
        "   adb shell \"mount -t vfat -o remount,rw /dev/block/mmcblk0p1 /system/\"\n"
        "   adb push audio_cal.acdb etc/   \n"
        "\n"
        "For EVRC,Qcelp 4gv use (dtx only for 4gv) \n"
        "echo \"mvstest -id=xxx -mvs_mode=x -min_rate=x -max_rate=x -dtx_mode=x -rx_devid=x -tx_devid=x\" > "
        "tmp/sndbench \n"
        "For other formats \n"
        "echo \"mvstest -id=xxx -mvs_mode=x -rate_type=x -dtx_mode=x -rx_devid=x -tx_devid=x\" > tmp/sndbench \n"
        "mvs mode: \n"
        "\t1:     MVS_MODE_IS733 \n"
        "\t2:     MVS_MODE_IS127 \n"
        "\t3:     MVS_MODE_4GV_NB \n"
        "\t4:     MVS_MODE_4GV_WB \n"
        "\t5:     MVS_MODE_AMR \n"
        "\t6:     MVS_MODE_EFR \n"
        "\t7:     MVS_MODE_FR \n"
        "\t8:     MVS_MODE_HR \n"
        "\t9:     MVS_MODE_LINEAR_PCM \n"
        "\t10:    MVS_MODE_G711 \n"
        "\t12:    MVS_MODE_PCM \n"
        "\t13:    MVS_MODE_AMR_WB \n"
        "\t14:    MVS_MODE_G729A \n"
        "\t15:    MVS_MODE_G711A \n"
        "rate type: \n"
        "\t0:\tMVS_AMR_MODE_0475 \t\n"
        "\t1:\tMVS_AMR_MODE_0515\t\n"
        "\t2:\tMVS_AMR_MODE_0590\t\n"
        "\t3:\tMVS_AMR_MODE_0670\t\n"
        "\t4:\tMVS_AMR_MODE_0740\t\n"
        "\t5:\tMVS_AMR_MODE_0795\t\n"
        "\t6:\tMVS_AMR_MODE_1020\t\n"
        "\t7:\tMVS_AMR_MODE_1220\t\n"
        "\t8:\tMVS_AMR_MODE_0660\t\n"
        "\t9:\tMVS_AMR_MODE_0885\t\n"
        "\t10:\tMVS_AMR_MODE_1265\t\n"
        "\t11:\tMVS_AMR_MODE_1425\t\n"
        "\t12:\tMVS_AMR_MODE_1585\t\n"
        "\t13:\tMVS_AMR_MODE_1825\t\n"
        "\t14:\tMVS_AMR_MODE_1985\t\n"
        "\t15:\tMVS_AMR_MODE_2305\t\n"
        "\t16:\tMVS_AMR_MODE_2385\t\n"
        "\t\t\t\t\t\n"
        "dtx mode:\n"
        "\tenable - 1 \n"
        "\tdisable - 0 \n"
        "\t\t\t\t\t\n"
        "Supported control command: stop\t\t\n"
        "echo \"control_cmd -id=xxx -cmd=stop\" > /data/sndbench \n"
        "                                         ");
}
