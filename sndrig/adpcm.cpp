#include "adpcm.h"

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command.h"
#include "devmgr.h"
#include "kvx_driver.h"
#include "playback.h"
#include "server.h"

namespace {

constexpr uint16_t ima_adpcm_tag = 0x11;
constexpr int adpcm_header_read = 48;

unsigned addr32(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool read_exact(int fd, void* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = audio_read(fd, static_cast<uint8_t*>(buf) + got, len - got);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Validates the header and loads the data chunk; fills the stream's
// channels and rate. -1 after the message.
int load_adpcm(audio_instance* ai, uint32_t* channels, uint32_t* rate) {
    const char* path = ai->slot->file_path;
    int fd = audio_open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "playwav: cannot open '%s'\n", path);
        return -1;
    }
    uint8_t h[adpcm_header_read];
    int result = -1;
    uint32_t size = 0;
    if (!read_exact(fd, h, sizeof h)) {
        std::fputs("playwav: cannot read header\n", stderr);
    } else if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
               std::memcmp(h + 12, "fmt ", 4) != 0) {
        std::fprintf(stderr, "playwav: '%s' is not a riff/wave file\n", path);
    } else if (u16(h + 20) != ima_adpcm_tag) {
        std::fprintf(stderr, "playwav: '%s' is not adpcm format %d and fmt size is %d\n", path, u16(h + 20),
                     get_u32le(h + 16));
    } else {
        *channels = u16(h + 22);
        *rate = get_u32le(h + 24);
        ai->data_start = u16(h + 38);  // samples per block
        uint32_t id = get_u32le(h + 40);
        size = get_u32le(h + 44);
        bool ok = true;
        if (std::memcmp(h + 40, "fact", 4) == 0) {
            std::printf("Fact chunk id is %d and size is %d\n", id, size);
            uint8_t next[8];
            if (audio_lseek(fd, adpcm_header_read + static_cast<off_t>(size), SEEK_SET) < 0 ||
                !read_exact(fd, next, sizeof next)) {
                std::fputs("playwav: cannot read header\n", stderr);
                ok = false;
            } else if (std::memcmp(next, "data", 4) != 0) {
                std::printf("Unable to parse header data id_data is %d\n", get_u32le(next));
                ok = false;
            } else {
                size = get_u32le(next + 4);
                std::printf("Data size is %d\n", size);
            }
        } else if (std::memcmp(h + 40, "data", 4) == 0) {
            std::printf("Data size is %d\n", size);
        } else {
            std::printf("Unable to parse header data id_data is %d\n", id);
            ok = false;
        }
        if (ok) {
            // A data size beyond the file is refused before anything is allocated.
            off_t file_size = 0, at = audio_lseek(fd, 0, SEEK_CUR);
            audio_fstat_size(fd, &file_size);
            const bool fits = int64_t{size} <= int64_t{file_size} - at;
            uint8_t* data = fits ? static_cast<uint8_t*>(std::malloc(size ? size : 1)) : nullptr;
            std::printf(" play_file: count=%d,next=%p\n", size, static_cast<void*>(data));
            if (!data && fits) {
                std::fprintf(stderr, "could not allocate %d bytes\n", size);
            } else if (!data || !read_exact(fd, data, size)) {
                std::fprintf(stderr, "could not read %d bytes\n", size);
                std::free(data);
            } else {
                ai->image = ai->cursor = data;
                ai->file_length = ai->bytes_left = size;
                result = 0;
            }
        }
    }
    audio_close(fd);
    return result;
}

// The gen1 path of the MP3 scheme in its ADPCM forms: the stream from the
// file's header (the slot's rate and channels set from it), the
// header-offset in the bits word, 14-byte headers, no error threshold.
void adpcm_config(audio_instance* ai, kvx_audio_config* cfg) { cfg->bits = ai->data_start; }

const gen1_codec adpcm_gen1 = {
    "/dev/kvx_adpcm",
    nullptr,
    -1,
    "tunnel mode open",
    "non tunnel mode open",
    "adpcm_play: cannot open audio device",
    true,
    nullptr,
    pcm_config_line,
    0,
    "adpcm_play: Unable to start driver",
    " adpcm_play: instance=%d repeat_cont=%d cntW=%d\n",
    "Flush done",
    " File reached end or quit cmd issued, exit loop ",
    "fsync \t\t\t\t\t\t\t\tfailed",
    3000000,
    "end of adpcm play",
    nullptr,
    nullptr,
    false,
    {meta_in_short_size, false, adpcm_config, true, adpcm_read_thread, "Before fill loop", true, false,
     " fill return NON NULL, exit loop ", true, false, 0, false, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};


int adpcm_play(audio_instance* ai) {
    uint32_t channels = 0, rate = 0;
    if (load_adpcm(ai, &channels, &rate) < 0) return -1;
    std::puts(ai->mode ? adpcm_gen1.non_tunnel_note : adpcm_gen1.tunnel_note);
    ai->fd = audio_open(adpcm_gen1.node, ai->mode ? O_RDWR : O_WRONLY);
    if (ai->fd < 0) {
        std::perror(adpcm_gen1.open_node_error);
        return -1;
    }
    gen1_node node;
    if (gen1_node_start(ai, node, false, false) < 0) return -1;
    ai->slot->sample_rate = static_cast<int32_t>(rate);
    ai->slot->channels = static_cast<uint16_t>(channels);
    int result = gen1_stream(ai, adpcm_gen1, node);
    if (gen1_node_end(ai, node) < 0) result = -1;
    return result;
}

}  // namespace

int adpcmplay_read_params() {
    context_slot* slot = get_free_context();
    if (!slot) return -1;
    copy_token(slot->file_path, "/data/data.wav");
    audio_instance* ai = audio_instance_create(slot);
    if (!ai) {
        std::puts("error allocating audio instance structure ");
        release_context(slot);
        return -1;
    }
    std::printf("Created audio instance 0x%8x\n", addr32(ai));
    copy_token(ai->out_path, default_pcm_out_path);
    slot->context_type = 14;
    slot->target = gen1_target;
    for (const char* tok; (tok = next_token()) != nullptr;) {
        if (std::strncmp(tok, "-id=", 4) == 0)
            slot->id = std::atoi(tok + 4);
        else if (std::strncmp(tok, "-mode=", 6) == 0)
            ai->mode = std::atoi(tok + 6);
        else if (std::strncmp(tok, "-rat", 4) == 0)
            slot->sample_rate = std::atoi(value_after(tok, 6));
        else if (std::strncmp(tok, "-cha", 4) == 0)
            slot->channels = static_cast<uint16_t>(std::atoi(value_after(tok, 10)));
        else if (std::strncmp(tok, "-blo", 4) == 0)
            ai->data_start = static_cast<uint32_t>(std::atoi(value_after(tok, 7)));
        else if (std::strncmp(tok, "-out=", 5) == 0)
            copy_token(ai->out_path, tok + 5);
        else if (std::strncmp(tok, "-repeat=", 8) == 0)
            ai->repeat = repeat_of(tok + 8);
        else
            copy_token(slot->file_path, tok);
    }
    slot->instance = ai;
    if (start_play_thread(slot, adpcm_play, " Free audio instance 0x%8x \n") != 0) {
        release_context(slot, audio_instance_free);
        return -1;
    }
    return 0;
}

int adpcm_play_control_handler(void* instance) {
    return playback_control(instance, "adpcm_play_control_handler", nullptr);
}

void playadpcm_help() {
    std::printf(
        "Play ADPCM file: type \n"
        "echo \"playadpcm path_of_file -id=xxx -repeat=x -out=<filename>\" > %s \n"
        "Sample rate of ADPCM file <= 48000 \n"
        "Bits per sample = 16 bits \n"
        "Repeat 'x' no. of times, repeat infinitely if repeat = 0\n"
        "Supported control command: pause, resume, volume, flush, quit\n"
        " ",
        command_pipe_path);
}
