#pragma once
// Seam between sndrig and the device's kernel audio drivers: the "/dev/kvx_*"
// nodes, the "/dev/pmem_*" shared-memory buffers and the decoder entries
// under "/sys/devices/platform/kvx_adspdec". Every file, node and sleep of
// the program goes through these calls; the device backend maps them to the
// C library, the simulated backend to simulated drivers.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Request codes: direction in bits 30-31 (1 write, 2 read), size field in
// bits 16-29, magic in bits 8-15, number in bits 0-7.
constexpr uint32_t kvx_ioc_write = 1;
constexpr uint32_t kvx_ioc_read = 2;
constexpr uint32_t kvx_ioc(uint32_t dir, uint32_t magic, uint32_t nr, uint32_t size) {
    return (dir << 30) | (size << 16) | (magic << 8) | nr;
}
constexpr uint32_t kvx_ioc_nr(uint32_t code) { return code & 0xff; }
constexpr uint32_t kvx_ioc_magic(uint32_t code) { return (code >> 8) & 0xff; }
constexpr uint32_t kvx_ioc_size(uint32_t code) { return (code >> 16) & 0x3fff; }
constexpr uint32_t kvx_ioc_dir(uint32_t code) { return code >> 30; }

constexpr uint32_t AUDIO_IOCTL_MAGIC = 'a';
constexpr uint32_t SND_IOCTL_MAGIC = 's';
constexpr uint32_t kvx_iow(uint32_t nr, uint32_t size) { return kvx_ioc(kvx_ioc_write, 'a', nr, size); }
constexpr uint32_t kvx_ior(uint32_t nr, uint32_t size) { return kvx_ioc(kvx_ioc_read, 'a', nr, size); }

constexpr uint32_t AUDIO_START = kvx_iow(0, 4);
constexpr uint32_t AUDIO_STOP = kvx_iow(1, 4);
constexpr uint32_t AUDIO_FLUSH = kvx_iow(2, 4);
constexpr uint32_t AUDIO_GET_CONFIG = kvx_ior(3, 4);
constexpr uint32_t AUDIO_SET_CONFIG = kvx_iow(4, 4);
constexpr uint32_t AUDIO_GET_STATS = kvx_ior(5, 4);
constexpr uint32_t AUDIO_SET_EQ = kvx_iow(8, 4);
constexpr uint32_t AUDIO_PAUSE = kvx_iow(11, 4);
constexpr uint32_t AUDIO_GET_EVENT = kvx_ior(13, 4);
constexpr uint32_t AUDIO_ABORT_GET_EVENT = kvx_iow(14, 4);
constexpr uint32_t AUDIO_REGISTER_BUFFER = kvx_iow(15, 4);
constexpr uint32_t AUDIO_ASYNC_WRITE = kvx_iow(17, 4);
constexpr uint32_t AUDIO_ASYNC_READ = kvx_iow(18, 4);
constexpr uint32_t AUDIO_SET_INCALL = kvx_iow(19, 4);
constexpr uint32_t AUDIO_GET_PCM_CONFIG = kvx_ior(30, 4);
constexpr uint32_t AUDIO_SET_PCM_CONFIG = kvx_iow(31, 4);
constexpr uint32_t AUDIO_OUTPORT_FLUSH = kvx_iow(40, 2);
constexpr uint32_t AUDIO_SET_ERR_THRESHOLD = kvx_iow(41, 2);
constexpr uint32_t AUDIO_SET_STREAM_CONFIG = kvx_iow(80, 8);
constexpr uint32_t AUDIO_GET_STREAM_CONFIG = kvx_ior(81, 8);
constexpr uint32_t AUDIO_GET_SESSION_ID = kvx_ior(82, 2);
constexpr uint32_t AUDIO_GET_BUF_CONFIG = kvx_iow(93, 8);  // a get in a write code
constexpr uint32_t AUDIO_SET_BUF_CONFIG = kvx_iow(94, 8);

constexpr uint32_t SND_SET_DEVICE = kvx_ioc(kvx_ioc_write, 's', 2, 4);
constexpr uint32_t SND_SET_VOLUME = kvx_ioc(kvx_ioc_write, 's', 3, 4);
constexpr uint32_t SND_AVC_CTL = kvx_ioc(kvx_ioc_write, 's', 6, 4);
constexpr uint32_t SND_AGC_CTL = kvx_ioc(kvx_ioc_write, 's', 7, 4);

// Driver events (first word of the event record).
enum : uint32_t {
    AUDIO_EVENT_SUSPEND = 0,
    AUDIO_EVENT_RESUME = 1,
    AUDIO_EVENT_WRITE_DONE = 2,
    AUDIO_EVENT_READ_DONE = 3,
    AUDIO_EVENT_STREAM_INFO = 4,
    AUDIO_EVENT_BITSTREAM_ERROR_INFO = 5,
};

struct kvx_audio_config {
    uint32_t buffer_size;
    uint32_t buffer_count;
    uint32_t channel_count;
    uint32_t sample_rate;
    uint32_t type;
    uint32_t meta_field;
    uint32_t bits;
    uint32_t unused[3];
};

struct kvx_audio_stats {
    uint32_t byte_count;
    uint32_t sample_count;
    uint32_t unused[2];
};

struct kvx_audio_pcm_config {
    uint32_t pcm_feedback;
    uint32_t buffer_count;
    uint32_t buffer_size;
};

struct kvx_audio_stream_config {
    uint32_t buffer_size;
    uint32_t buffer_count;
};

struct kvx_audio_buf_cfg {
    uint32_t meta_info_enable;
    uint32_t frames_per_buf;
};

// A mapped shared-memory buffer made known to a node.
struct kvx_audio_buffer_info {
    int fd;
    void* vaddr;
};

// One asynchronous write or read; private_data comes back in the done event.
struct kvx_audio_aio_buf {
    void* buf_addr;
    uint32_t buf_len;
    uint32_t data_len;
    void* private_data;
};

struct kvx_audio_bitstream_info {
    uint32_t codec_type;
    uint32_t chan_info;
    uint32_t sample_rate;
    uint32_t stream_info;
};

struct kvx_audio_bitstream_error_info {
    uint32_t codec_type;
    uint32_t error_count;  // low 16 bits
    uint32_t error_type;
};

union kvx_audio_event_payload {
    kvx_audio_aio_buf aio_buf;
    kvx_audio_bitstream_info stream_info;
    kvx_audio_bitstream_error_info error_info;
    uint32_t reserved[4];
};

struct kvx_audio_event {
    int32_t event_type;
    int32_t timeout_ms;  // 0 waits without limit
    kvx_audio_event_payload event_payload;
};

// "/dev/kvx_snd" records.
struct snd_device_config {
    uint32_t device;
    uint32_t ear_mute;
    uint32_t mic_mute;
};

struct snd_volume_config {
    uint32_t device;
    uint32_t method;
    uint32_t volume;
};

#if defined(__arm__)
static_assert(sizeof(kvx_audio_config) == 40);
static_assert(sizeof(kvx_audio_buffer_info) == 8);
static_assert(sizeof(kvx_audio_aio_buf) == 16);
static_assert(sizeof(kvx_audio_event) == 24);
static_assert(sizeof(snd_device_config) == 12);
#endif

// Calls of the seam. Results follow the C library: -1 with errno on failure.
int audio_open(const char* path, int flags);
// Creates or truncates a file the program writes (recordings, decoded
// output) with mode 0644; flags add O_RDWR or O_WRONLY.
int audio_create_file(const char* path, int flags);
int audio_close(int fd);
ssize_t audio_read(int fd, void* buf, size_t len);
ssize_t audio_write(int fd, const void* buf, size_t len);
int audio_ioctl(int fd, uint32_t request, void* arg);
int audio_fsync(int fd);
// Waits at most timeout_ms (program time, so the simulated backend scales
// it) until fd can be read (for_write false) or written without blocking:
// 1 ready, 0 not yet, -1 with errno on failure (a closed node).
int audio_wait_ready(int fd, bool for_write, int timeout_ms);
off_t audio_lseek(int fd, off_t offset, int whence);
int audio_fstat_size(int fd, off_t* size);
void* audio_mmap(int fd, size_t len);  // shared read-write; null on failure
int audio_munmap(void* addr, size_t len);
int audio_mkfifo(const char* path, unsigned mode);
int audio_unlink(const char* path);
// Sleeps of the program; the simulated backend scales them.
void audio_usleep(unsigned usec);
void audio_sleep(unsigned sec);
