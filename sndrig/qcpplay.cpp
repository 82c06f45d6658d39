#include "qcpplay.h"

#include <fcntl.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "playback.h"
#include "qcp_layout.h"
#include "server.h"

namespace {

// Module settings, reset by every "playqcp" command.
playback_settings qcp_settings = {320, 8224, 1};

constexpr uint32_t qcp_header_size = qcp::header_size;
constexpr uint32_t qcp_fmt_end = qcp::fmt_end;
constexpr uint32_t vrat_size = qcp::vrat_size;
constexpr uint32_t data_header_size = qcp::data_header_size;
constexpr uint32_t input_header_size = 14;
constexpr int rate_map_size = qcp::rate_map_entries;

const gen2_codec qcp_gen2 = {"qcp_start_gen2",         "selected non-tunnel part", "qcp_dec_event_gen2",
                             "qcp_write_thread_gen2", "qcp_read_thread_gen2",     "qcptest: unable to start driver", false, nullptr};

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool is_qcelp(const uint8_t* header) {
    char name[qcp::name_size + 1];
    std::memcpy(name, header + qcp::name, qcp::name_size);
    name[qcp::name_size] = 0;
    return std::strcmp(name, "Qcelp 13K") == 0;
}

struct rate_entry {
    uint8_t size, rate;
};

bool read_exact(int fd, void* buf, size_t len) { return audio_read(fd, buf, len) == static_cast<ssize_t>(len); }

// Everything the gen1 path opens, freed on every way out.
struct gen1_play {
    int file = -1;
    uint8_t* header = nullptr;
    uint8_t* transcode = nullptr;
    gen1_node node;
};

int gen1_packets(audio_instance* ai, gen1_play& g, const uint8_t* h, const rate_entry* rates, int rate_count);

int qcp_play_gen1(audio_instance* ai) {
    context_slot* slot = ai->slot;
    gen1_play g;
    // Only read: the file is never written.
    g.file = audio_open(slot->file_path, O_RDONLY);
    if (g.file < 0) {
        std::printf("unable to open qcp  file =%s\n", slot->file_path);
        return -1;
    }
    int result = -1;
    g.header = static_cast<uint8_t*>(std::calloc(1, qcp_fmt_end));
    rate_entry rates[rate_map_size] = {};
    int rate_count = 0;
    const uint8_t* h = g.header;
    audio_lseek(g.file, 0, SEEK_SET);
    std::printf("\n");
    if (!g.header || !read_exact(g.file, g.header, qcp_fmt_end)) {
        std::printf("qcp file %s is shorter than its header\n", slot->file_path);
    } else {
        ai->data_start = qcp_fmt_end;
        uint32_t riff = get_u32le(h + qcp::riff_size);
        std::printf("size of riff chunk = %d and size of a file = %d\n", riff, riff + 8);
        std::printf("size of fmt_chunk : %d\n", get_u32le(h + qcp::fmt_chunk_size));
        std::printf("major:minor = %d:%d\n", h[qcp::major_version], h[qcp::major_version + 1]);
        char name[qcp::name_size + 1];
        std::memcpy(name, h + qcp::name, qcp::name_size);
        name[qcp::name_size] = 0;
        std::printf("Name of the codec = %s\n", name);
        std::printf("Average bps of the codec = %hd\n", static_cast<short>(u16(h + qcp::average_bps)));
        std::printf("Bytes per packet = %hd\n", static_cast<short>(u16(h + qcp::packet_size)));
        std::printf("Samples per block = %hd\n", static_cast<short>(u16(h + qcp::block_size)));
        std::printf("Samples per sec = %hd\n", static_cast<short>(u16(h + qcp::sample_rate)));
        std::printf("Bits per sample = %hd\n", static_cast<short>(u16(h + qcp::sample_size)));
        std::printf("No of possible rates = %d\n", h[qcp::rate_count]);
        bool ok = true;
        if (h[qcp::rate_count] != 0) {
            // The map has eight entries; further announced rates are not used.
            rate_count = h[qcp::rate_count] < rate_map_size ? h[qcp::rate_count] : rate_map_size;
            for (int i = 0; i < rate_count; ++i) {
                rates[i] = {h[qcp::rate_map + 2 * i], h[qcp::rate_map + 1 + 2 * i]};
                std::printf("size = %hhd rate = %hhd\n", static_cast<signed char>(rates[i].size),
                            static_cast<signed char>(rates[i].rate));
            }
            uint8_t vrat[vrat_size];
            if (!read_exact(g.file, vrat, sizeof vrat)) {
                std::printf("qcp file %s is shorter than its header\n", slot->file_path);
                ok = false;
            } else {
                ai->data_start += vrat_size;
                std::printf("%c %c %c %c \n", vrat[0], vrat[1], vrat[2], vrat[3]);
                std::printf("size of the vrat_chunk = %hhd\n", static_cast<signed char>(vrat[4]));
                std::printf("variable rate = %d\n", get_u32le(vrat + 8));
                std::printf("data chubk size in packets = %d\n", get_u32le(vrat + 12));
            }
        }
        if (ok) result = gen1_packets(ai, g, h, rates, rate_count);
    }
    std::free(g.header);
    audio_close(g.file);
    return result;
}

int gen1_packets(audio_instance* ai, gen1_play& g, const uint8_t* h, const rate_entry* rates, int rate_count) {
    bool qcelp = is_qcelp(h);
    const char* node = qcelp ? "/dev/kvx_qcelp" : "/dev/kvx_evrc";
    const uint32_t slot_size = qcelp ? 36 : 24;
    uint32_t header = ai->mode ? input_header_size : 0;
    ai->fd = audio_open(node, ai->mode ? O_RDWR : O_WRONLY);
    if (ai->fd < 0) {
        std::printf("Unable to open audio device = %s\n", node);
        return -1;
    }
    int result = -1;
    if (gen1_node_start(ai, g.node, false, false) < 0) return -1;
    std::puts("qcp_play thread start");
    kvx_audio_config cfg{};
    uint32_t per_buffer = 0;
    uint16_t packet_size = u16(h + qcp::packet_size);
    const char* failure = nullptr;
    if (audio_ioctl(ai->fd, AUDIO_GET_CONFIG, &cfg) < 0) {
        failure = "could not get config";
    } else if (ai->mode && (cfg.meta_field = 1, audio_ioctl(ai->fd, AUDIO_SET_CONFIG, &cfg) < 0)) {
        failure = "could not get config";
    } else if ((per_buffer = cfg.buffer_size / slot_size) == 0) {
        failure = "buffer size too small for one packet";
    } else if (rate_count == 0 && (packet_size == 0 || packet_size > slot_size - 1)) {
        // A fixed-rate packet is copied from slot byte 1 on and must fit.
        failure = "unsupported packet size";
    } else {
        g.transcode = static_cast<uint8_t*>(std::calloc(1, per_buffer * slot_size + header));
        if (!g.transcode)
            failure = "could not allocate memory for store transcoded data";
        else
            std::printf("transcodebuf = %d", addr32(g.transcode));
    }
    if (!failure && ai->mode) {
        std::puts(" selected non-tunnel part");
        ai->wav.sample_rate = 8000;
        ai->wav.channels = 1;
        failure = gen1_pcm_config(ai, g.node, pcm_config_line, 0, qcp_read_thread);
    }
    uint8_t data_header[data_header_size];
    if (!failure && !read_exact(g.file, data_header, sizeof data_header)) failure = "qcp file is shorter than its header";
    if (failure) {
        std::puts(failure);
    } else {
        ai->data_start += data_header_size;
        uint32_t data_size = get_u32le(data_header + 4);
        std::printf("Data chunk size = %d\n", data_size);
        uint32_t consumed = 0, filled = 0, sent = 0;
        bool said_fixed = false;
        uint8_t* buf = g.transcode;
        for (;;) {
            bool end_of_data = consumed >= data_size;
            if (!end_of_data) {
                if (playback_quit(ai)) break;
                uint8_t* slot = buf + header + filled * slot_size;
                if (ai->mode && filled == 0) meta_in_short(buf, ai->frame_counter, 0);
                uint32_t take;
                if (rate_count) {
                    if (!read_exact(g.file, slot + 1, 1)) {
                        end_of_data = true;  // the file ends before its data size
                    } else {
                        int k = 0;
                        while (k < rate_count && rates[k].rate != slot[1]) ++k;
                        if (k == rate_count) {
                            std::puts("Unknown Rate");
                            break;
                        }
                        take = rates[k].size;
                        // The payload follows the rate byte inside one slot.
                        if (take > slot_size - 2) {
                            std::puts("Packet larger than its slot");
                            break;
                        }
                        end_of_data = !read_exact(g.file, slot + 2, take);
                        consumed += 1 + take;
                    }
                } else {
                    if (!said_fixed) std::puts("I am reading Fixed rate encoded data");
                    said_fixed = true;
                    take = packet_size;
                    end_of_data = !read_exact(g.file, slot + 1, take);
                    consumed += take;
                }
                if (!end_of_data) {
                    ++sent;
                    if (++filled == per_buffer) {
                        ai->frame_counter += per_buffer;
                        gen1_suspend_step(ai);
                        if (audio_write(ai->fd, buf, per_buffer * slot_size + header) < 0 && ai->flush) {
                            std::puts("Flush in progress ");
                            stop_sleep(ai->slot, 5000);
                            std::printf("start_ptr = %d\n", ai->data_start);
                            audio_lseek(g.file, ai->data_start, SEEK_SET);
                            consumed = 0;
                            ai->flush = 0;
                        }
                        if (sent == 2 * per_buffer) audio_ioctl(ai->fd, AUDIO_START, nullptr);
                        filled = 0;
                    }
                    continue;
                }
            }
            if (ai->repeat == 0 || playback_quit(ai)) break;
            std::puts("\nRepeat playback");
            audio_lseek(g.file, ai->data_start, SEEK_SET);
            if (ai->repeat > 0) --ai->repeat;
            stop_sleep(ai->slot, 1000000);
            filled = 0;
            consumed = 0;
        }
        if (filled) {
            ai->frame_counter += filled;
            std::printf("write last buffer with remaining frames: %d\n", filled);
            std::printf("ret = %d\n", static_cast<int>(audio_write(ai->fd, buf, filled * slot_size + header)));
        }
        if (!qcelp) stop_sleep(ai->slot, 50000);
        if (ai->mode) {
            std::puts("EOS: write with nflags 1");
            std::memset(buf, 0, per_buffer * slot_size + header);
            meta_in_short(buf, ai->frame_counter, 1);
            if (audio_write(ai->fd, buf, input_header_size) == static_cast<ssize_t>(input_header_size))
                g.node.eos_written = true;
            else
                std::puts("Error writing buffer with EOS");
        } else {
            std::puts("FSYNC: Reached end of file, calling fsync");
            stop_fsync(ai->slot, ai->fd, " fsync failed");
        }
        stop_sleep(ai->slot, 2000000);
        audio_ioctl(ai->fd, AUDIO_STOP, nullptr);
        std::printf("count = %d\n", sent);
        result = 0;
    }
    gen1_node_end(ai, g.node);
    std::free(g.transcode);
    return result;
}

int qcp_play_gen2(audio_instance* ai) {
    context_slot* slot = ai->slot;
    ai->sample_rate = 8000;
    ai->channels = 1;
    ai->bits = 16;
    if (!gen2_sizes_fit(ai->settings)) return -1;
    std::puts("setup qcp file");
    int file = audio_open(slot->file_path, O_RDONLY);
    if (file < 0) {
        std::printf("Err while opening qcp file %s\n", slot->file_path);
        return -1;
    }
    int loaded = load_file(file, &ai->image, &ai->file_length);
    audio_close(file);
    if (loaded < 0) return -1;
    std::printf("Total file len: %d, buffer start addr=%p\n", ai->file_length, static_cast<void*>(ai->image));
    if (ai->file_length < qcp_header_size) {
        std::printf("qcp file %s is shorter than its header\n", slot->file_path);
        return -1;
    }
    bool qcelp = is_qcelp(ai->image);
    std::puts(qcelp ? "qcelp open" : "evrc open");
    ai->fd = audio_open(qcelp ? "/dev/kvx_qcelp" : "/dev/kvx_evrc", O_NONBLOCK | (ai->mode ? O_RDWR : O_WRONLY));
    if (ai->fd < 0) {
        std::puts("Unable to open driver");
        return -1;
    }
    playback_set_event_fd(ai, ai->fd);
    ai->bytes_left = ai->file_length - qcp_header_size;
    ai->cursor = ai->image + qcp_header_size;
    std::printf("Total available len: %d, buffer start addr=%p\n", ai->bytes_left, static_cast<void*>(ai->cursor));
    uint16_t session = 0;
    if (gen2_prepare(ai, &session) < 0) {
        playback_set_event_fd(ai, -1);
        audio_close(ai->fd);
        ai->fd = -1;
        return -1;
    }
    return gen2_stream(ai, qcp_gen2, session);
}

int qcp_play(audio_instance* ai) {
    return ai->slot->target == gen1_target ? qcp_play_gen1(ai) : qcp_play_gen2(ai);
}

}  // namespace

int qcpplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf("Created audio instance 0x%8x \n", addr32(ai));
    copy_token(slot->file_path, "/data/sample.qcp");
    slot->context_type = 7;
    slot->target = gen1_target;
    copy_token(ai->out_path, default_pcm_out_path);
    qcp_settings = {320, 8224, 1};
    const option_row rows[] = {
        {"-id=", parse_int, &slot->id},
        {"-mode=", parse_int, &ai->mode},
        {"-out=", parse_path, ai->out_path},
        {"-repeat=", parse_repeat, &ai->repeat},
        {"-tgt=", parse_u16, &slot->target},
        {"-wr=", parse_int, &qcp_settings.write_to_file},
        {"-outsize=", parse_output_size, &qcp_settings.output_size},
        {"-insize=", parse_input_size, &qcp_settings.input_chunk},
    };
    for (const char* tok; (tok = next_token()) != nullptr;)
        if (take_option(tok, rows, sizeof rows / sizeof rows[0]) < 0) copy_token(slot->file_path, tok);
    ai->settings = qcp_settings;
    slot->instance = ai;
    if (ai->mode == 1) {
        slot->sample_rate = 8000;
        slot->channels = 1;
    }
    if (start_play_thread(slot, qcp_play, "Free audio instance 0x%8x \n") != 0) {
        release_context(slot, audio_instance_free);
        return -1;
    }
    return 0;
}

int qcp_play_control_handler(void* instance) {
    return playback_control(instance, "qcp_play_control_handler", "flush");
}

void playqcp_help() {
    const char* pipe = command_pipe_path;
    std::printf(
        "Play QCP file: type \n"
        "echo \"playqcp path_of_file -id=xxx -mode=x -out=path_of_outfile -repeat=x\" > %s \n"
        "Codec type of QCP file: Qcelp 13K or EVRC \n"
        "mode= 0(tunnel mode) or 1 (non-tunnel mode) \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, volume, flush, quit \n"
        "examples: \n"
        "echo \"playqcp path_of_file -id=xxx -mode=<0 or 1>\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=pause\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=resume\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=flush\" > %s \n"
        "echo \"control_cmd -id=xxx -cmd=volume -value=yyyy\" > %s \n",
        pipe, pipe, pipe, pipe, pipe, pipe);
}
