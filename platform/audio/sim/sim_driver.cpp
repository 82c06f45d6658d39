// Simulated kernel audio drivers behind the seam of kvx_driver.h.
//
// Each open of a "/dev/kvx_*" or "/dev/pmem_*" path makes one node instance,
// identified by a real descriptor on "/dev/null" so that its number never
// collides with files the program opens. Decoder nodes turn written
// bitstream into PCM (a counter pattern or a sine) that reads, or
// asynchronous reads on registered buffers, hand back with the output
// headers; encoder nodes produce PCM or frames from a source file (fed
// encoders one frame per input buffer, gen2 encoders N frames behind their
// descriptors). Every
// request is answered from a per-node table of record sizes and logged.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvx_driver.h"
#include "sim/sim_support.h"

namespace {

// Set once at open from the node's name; it selects the request tables and decides whether reads
// and writes are accepted and what they do.
enum class node_kind { decoder, encoder, sink, voice, snd, pmem };

// Order matters: exact decoder names first, then the pmem prefix, then the "_in" suffix, and
// whatever is left is a sink. "kvx_a2dp_in" becomes an encoder, "kvx_lpa_if_out" a sink.
node_kind kind_of(const std::string& name) {
    static const char* const decoders[] = {"kvx_mp3",   "kvx_aac",   "kvx_multi_aac", "kvx_amrnb",  "kvx_amrwb",
                                           "kvx_qcelp", "kvx_evrc",  "kvx_wma",       "kvx_wmapro", "kvx_adpcm",
                                           "kvx_pcm_dec", "kvx_pcm_lp_dec"};
    for (const char* d : decoders)
        if (name == d) return node_kind::decoder;
    if (name.rfind("pmem_", 0) == 0) return node_kind::pmem;
    if (name == "kvx_snd") return node_kind::snd;
    if (name == "kvx_mvs") return node_kind::voice;
    // The size test keeps the position size() - 3 from wrapping on names shorter than the suffix.
    if (name == "kvx_voicememo" || (name.size() > 3 && name.compare(name.size() - 3, 3, "_in") == 0))
        return node_kind::encoder;
    return node_kind::sink;
}

// How a request passes its argument.
enum class arg_kind { value, in, out, event };

struct request_info {
    uint32_t code;
    const char* name;
    arg_kind kind;
    // Bytes copied to or from the argument. This table value is what counts, not the size encoded
    // in the code: the AAC config code says 4 while 20 bytes move.
    size_t size;
    const char* record;  // record store shared by a set and its get; null for none
};

// Entries with a record name are stored and returned as raw bytes; those with null are handled by
// code in run_request.
const request_info common_requests[] = {
    {AUDIO_START, "AUDIO_START", arg_kind::value, 0, nullptr},
    {AUDIO_STOP, "AUDIO_STOP", arg_kind::value, 0, nullptr},
    {AUDIO_FLUSH, "AUDIO_FLUSH", arg_kind::value, 0, nullptr},
    {AUDIO_GET_CONFIG, "AUDIO_GET_CONFIG", arg_kind::out, sizeof(kvx_audio_config), nullptr},
    {AUDIO_SET_CONFIG, "AUDIO_SET_CONFIG", arg_kind::in, sizeof(kvx_audio_config), nullptr},
    {AUDIO_GET_STATS, "AUDIO_GET_STATS", arg_kind::out, sizeof(kvx_audio_stats), nullptr},
    {AUDIO_SET_EQ, "AUDIO_SET_EQ", arg_kind::in, 224, "eq"},
    {AUDIO_PAUSE, "AUDIO_PAUSE", arg_kind::value, 0, nullptr},
    {AUDIO_GET_EVENT, "AUDIO_GET_EVENT", arg_kind::event, sizeof(kvx_audio_event), nullptr},
    {AUDIO_ABORT_GET_EVENT, "AUDIO_ABORT_GET_EVENT", arg_kind::value, 0, nullptr},
    {AUDIO_REGISTER_BUFFER, "AUDIO_REGISTER_BUFFER", arg_kind::in, sizeof(kvx_audio_buffer_info), nullptr},
    {AUDIO_ASYNC_WRITE, "AUDIO_ASYNC_WRITE", arg_kind::in, sizeof(kvx_audio_aio_buf), nullptr},
    {AUDIO_ASYNC_READ, "AUDIO_ASYNC_READ", arg_kind::in, sizeof(kvx_audio_aio_buf), nullptr},
    {AUDIO_SET_INCALL, "AUDIO_SET_INCALL", arg_kind::in, 4, "incall"},
    {AUDIO_GET_PCM_CONFIG, "AUDIO_GET_PCM_CONFIG", arg_kind::out, sizeof(kvx_audio_pcm_config), nullptr},
    {AUDIO_SET_PCM_CONFIG, "AUDIO_SET_PCM_CONFIG", arg_kind::in, sizeof(kvx_audio_pcm_config), nullptr},
    {AUDIO_OUTPORT_FLUSH, "AUDIO_OUTPORT_FLUSH", arg_kind::value, 0, nullptr},
    {AUDIO_SET_ERR_THRESHOLD, "AUDIO_SET_ERR_THRESHOLD", arg_kind::in, 2, "err_threshold"},
    {AUDIO_SET_STREAM_CONFIG, "AUDIO_SET_STREAM_CONFIG", arg_kind::in, sizeof(kvx_audio_stream_config), nullptr},
    {AUDIO_GET_STREAM_CONFIG, "AUDIO_GET_STREAM_CONFIG", arg_kind::out, sizeof(kvx_audio_stream_config), nullptr},
    {AUDIO_GET_SESSION_ID, "AUDIO_GET_SESSION_ID", arg_kind::out, 2, nullptr},
    {AUDIO_GET_BUF_CONFIG, "AUDIO_GET_BUF_CONFIG", arg_kind::out, sizeof(kvx_audio_buf_cfg), nullptr},
    {AUDIO_SET_BUF_CONFIG, "AUDIO_SET_BUF_CONFIG", arg_kind::in, sizeof(kvx_audio_buf_cfg), nullptr},
};

const request_info snd_requests[] = {
    {SND_SET_DEVICE, "SND_SET_DEVICE", arg_kind::in, sizeof(snd_device_config), "snd_device"},
    {SND_SET_VOLUME, "SND_SET_VOLUME", arg_kind::in, sizeof(snd_volume_config), "snd_volume"},
    {SND_AVC_CTL, "SND_AVC_CTL", arg_kind::in, 4, "avc"},
    {SND_AGC_CTL, "SND_AGC_CTL", arg_kind::in, 4, "agc"},
};

// Codec requests: one code means different things on different nodes.
struct node_request {
    const char* node;
    request_info info;
};

// Looked up by node name and code together, since the same number can be a set on one node and a
// get on another: kvx_iow(100, 4) sets the AAC config but gets the AMR-NB one. The arg_kind
// column, not the direction in the code, decides which way data is copied.
const node_request codec_requests[] = {
    {"kvx_aac", {kvx_iow(100, 4), "AUDIO_SET_AAC_CONFIG", arg_kind::in, 20, "aac_config"}},
    {"kvx_aac", {kvx_ior(101, 4), "AUDIO_GET_AAC_CONFIG", arg_kind::out, 20, "aac_config"}},
    {"kvx_multi_aac", {kvx_iow(100, 4), "AUDIO_SET_AAC_CONFIG", arg_kind::in, 20, "aac_config"}},
    {"kvx_multi_aac", {kvx_ior(101, 4), "AUDIO_GET_AAC_CONFIG", arg_kind::out, 20, "aac_config"}},
    {"kvx_aac_in", {kvx_iow(100, 4), "AUDIO_SET_AAC_CONFIG", arg_kind::in, 20, "aac_config"}},
    {"kvx_aac_in", {kvx_ior(101, 4), "AUDIO_GET_AAC_CONFIG", arg_kind::out, 20, "aac_config"}},
    {"kvx_aac_in", {kvx_iow(103, 16), "AUDIO_SET_AAC_ENC_CONFIG", arg_kind::in, 16, "aac_enc_config"}},
    {"kvx_aac_in", {kvx_ior(104, 16), "AUDIO_GET_AAC_ENC_CONFIG", arg_kind::out, 16, "aac_enc_config"}},
    {"kvx_amrnb_in", {kvx_iow(100, 4), "AUDIO_GET_AMRNB_ENC_CONFIG", arg_kind::out, 14, "amrnb_enc_config"}},
    {"kvx_amrnb_in", {kvx_ior(101, 4), "AUDIO_SET_AMRNB_ENC_CONFIG", arg_kind::in, 14, "amrnb_enc_config"}},
    // The voice encoders' 12-byte records; the AMR ones carry the get in a
    // write code and the set in a read code.
    {"kvx_amrnb_in", {kvx_iow(102, 12), "AUDIO_GET_AMRNB_ENC_CONFIG_V2", arg_kind::out, 12, "amrnb_enc_config_v2"}},
    {"kvx_amrnb_in", {kvx_ior(103, 12), "AUDIO_SET_AMRNB_ENC_CONFIG_V2", arg_kind::in, 12, "amrnb_enc_config_v2"}},
    {"kvx_amrwb_in", {kvx_iow(100, 12), "AUDIO_GET_AMRWB_ENC_CONFIG", arg_kind::out, 12, "amrwb_enc_config"}},
    {"kvx_amrwb_in", {kvx_ior(101, 12), "AUDIO_SET_AMRWB_ENC_CONFIG", arg_kind::in, 12, "amrwb_enc_config"}},
    {"kvx_qcelp_in", {kvx_ior(1, 12), "AUDIO_GET_QCELP_ENC_CONFIG", arg_kind::out, 12, "qcelp_enc_config"}},
    {"kvx_qcelp_in", {kvx_iow(0, 12), "AUDIO_SET_QCELP_ENC_CONFIG", arg_kind::in, 12, "qcelp_enc_config"}},
    {"kvx_evrc_in", {kvx_ior(3, 12), "AUDIO_GET_EVRC_ENC_CONFIG", arg_kind::out, 12, "evrc_enc_config"}},
    {"kvx_evrc_in", {kvx_iow(2, 12), "AUDIO_SET_EVRC_ENC_CONFIG", arg_kind::in, 12, "evrc_enc_config"}},
    {"kvx_wma", {kvx_iow(101, 4), "AUDIO_SET_WMA_CONFIG", arg_kind::in, 10, "wma_config"}},
    {"kvx_wma", {kvx_iow(103, 24), "AUDIO_SET_WMA_CONFIG_V2", arg_kind::in, 24, "wma_config_v2"}},
    {"kvx_wmapro", {kvx_iow(101, 4), "AUDIO_SET_WMAPRO_CONFIG", arg_kind::in, 24, "wmapro_config"}},
    {"kvx_voicememo", {kvx_iow(100, 4), "AUDIO_GET_VOICEMEMO_CONFIG", arg_kind::out, 36, "voicememo_config"}},
    {"kvx_voicememo", {kvx_ior(101, 4), "AUDIO_SET_VOICEMEMO_CONFIG", arg_kind::in, 36, "voicememo_config"}},
    {"kvx_a2dp_in", {kvx_ior(101, 28), "AUDIO_GET_SBC_ENC_CONFIG", arg_kind::out, 28, "sbc_enc_config"}},
    {"kvx_a2dp_in", {kvx_iow(100, 28), "AUDIO_SET_SBC_ENC_CONFIG", arg_kind::in, 28, "sbc_enc_config"}},
    {"kvx_mvs", {kvx_ior(101, 4), "AUDIO_SET_MVS_CONFIG", arg_kind::in, 20, "mvs_config"}},
    {"kvx_lpa_if_out", {kvx_iow(4, 4), "AUDIO_SET_IEC_CODEC_CONFIG", arg_kind::in, 16, "iec_codec_config"}},
};

// Codec entries come first so that they win over a common request with an equal code. Sound
// control nodes see only their own table and pmem nodes have no requests. The pointer refers to a
// static table and stays valid.
const request_info* find_request(const std::string& node, node_kind kind, uint32_t code) {
    for (const node_request& r : codec_requests)
        if (node == r.node && r.info.code == code) return &r.info;
    if (kind == node_kind::snd) {
        for (const request_info& r : snd_requests)
            if (r.code == code) return &r;
        return nullptr;
    }
    if (kind == node_kind::pmem) return nullptr;
    for (const request_info& r : common_requests)
        if (r.code == code) return &r;
    return nullptr;
}

struct mapping {
    uint8_t* addr;
    size_t len;
};

// State of one open. It is shared: the table holds one reference and each running call another, so
// a close during a blocked read does not free it. name, kind, fd and flags are set before the node
// enters the table; mu guards what changes later, and cv signals changes that waiting calls look
// for.
struct node {
    std::string name;
    node_kind kind;
    int fd = -1;
    int flags = 0;
    uint16_t session = 0;
    // Set by audio_close; blocked calls wake, see it and fail instead of waiting on a node that
    // left the table.
    bool closed = false;

    std::mutex mu;
    std::condition_variable cv;

    kvx_audio_config config{};
    kvx_audio_pcm_config pcm_config{};
    kvx_audio_stream_config stream_config{};
    kvx_audio_buf_cfg buf_cfg{};
    kvx_audio_stats stats{};
    // Raw bytes by record name. A set and its get name the same record, so a get returns what was
    // last set.
    std::map<std::string, std::vector<uint8_t>> records;
    bool started = false;
    bool paused = false;

    std::deque<kvx_audio_event> events;
    std::deque<kvx_audio_event> held_done;  // WRITE_DONE events held by the fault script
    // One-shot: the next event wait that sees it clears it.
    bool abort_wait = false;

    // The pmem node lists what was mapped through it; an audio node copies an entry from there
    // when a buffer is registered, and asynchronous requests are checked against that copy.
    std::vector<mapping> maps;        // pmem nodes: their mappings
    std::vector<mapping> registered;  // audio nodes: registered buffers
    std::deque<kvx_audio_aio_buf> reads;

    size_t pcm_pending = 0;  // decoded PCM bytes not yet read back
    // End of stream is handed back once, and only after pending PCM has drained, so input and
    // output each need a flag.
    bool eos_in = false;     // end of stream written
    bool eos_out = false;    // end of stream handed back
    // Runs on across reads and is not reset by a flush, so the counter pattern shows lost or
    // repeated samples.
    uint64_t pcm_index = 0;  // 16-bit samples generated so far
    // Also the position that write faults and scripted events are keyed on.
    long writes = 0;
    long reads_done = 0;  // plain reads answered

    std::vector<uint8_t> source;  // encoder frames
    // Frame lengths from the ".sizes" file, used in a cycle; empty when the source is to be handed
    // out in one piece.
    std::vector<size_t> frame_sizes;
    size_t source_pos = 0, frame_pos = 0;
    uint64_t frames_out = 0;  // encoder frames handed out

    // Encoders fed PCM by the program: frames released by input buffers,
    // end of stream taken in and handed back.
    size_t released = 0;
    bool enc_eos_in = false, enc_eos_out = false;
    // Encoders start with meta information enabled, but gen2 framing takes effect only once the
    // program has touched the configuration. Programs that don't know the request keep getting
    // gen1 data.
    bool buf_cfg_used = false;  // the program read or set the buffer configuration

    // Read-write opens pass data in and out through the node; other access modes make a decoder
    // consume its input without handing PCM back.
    bool non_tunnel() const { return (flags & O_ACCMODE) == O_RDWR; }
    bool meta() const { return non_tunnel(); }
    // AAC and voice encoders opened read-write take PCM and release one
    // frame per input buffer; the others always deliver.
    bool fed() const {
        static const char* const fed_encoders[] = {"kvx_aac_in", "kvx_amrnb_in", "kvx_amrwb_in", "kvx_qcelp_in",
                                                   "kvx_evrc_in"};
        // Encoders opened for reading only produce data without waiting for input.
        if (kind != node_kind::encoder || !non_tunnel()) return false;
        for (const char* e : fed_encoders)
            if (name == e) return true;
        return false;
    }
    // gen2 encoder buffers: frame count, descriptors, frames.
    bool gen2_frames() const { return kind == node_kind::encoder && buf_cfg_used && buf_cfg.meta_info_enable; }
};

// Guards the table and the session counter. AUDIO_REGISTER_BUFFER calls node_of while holding a
// node's mu, so the order is node first, table second: never lock a node's mu with this mutex
// held.
std::mutex table_mutex;
std::map<int, std::shared_ptr<node>> nodes;
uint16_t session_counter = 0;

// Null means the descriptor is not a simulated node, and most entry points then fall through to
// the real system call.
std::shared_ptr<node> node_of(int fd) {
    std::lock_guard<std::mutex> lock(table_mutex);
    auto it = nodes.find(fd);
    return it == nodes.end() ? nullptr : it->second;
}

// Little-endian, byte by byte, because header fields sit at unaligned offsets such as 10.
uint32_t get_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put_u32(uint8_t* p, uint32_t v) {
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
    p[2] = (v >> 16) & 0xff;
    p[3] = v >> 24;
}

// Writes whole 16-bit samples; an odd last byte is left untouched. The sine is 1 kHz and uses the
// frame number, so both channels of a stereo frame get one value: indices 6 and 7 are both frame
// 3. The counter wraps at 65536.
void fill_pcm(node& n, uint8_t* out, size_t bytes) {
    uint32_t channels = n.config.channel_count ? n.config.channel_count : 2;
    uint32_t rate = n.config.sample_rate ? n.config.sample_rate : 44100;
    for (size_t i = 0; i + 1 < bytes; i += 2, ++n.pcm_index) {
        int16_t v;
        if (sim::pcm_sine()) {
            double t = static_cast<double>(n.pcm_index / channels) / rate;
            v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * 1000.0 * t)));
        } else {
            v = static_cast<int16_t>(n.pcm_index & 0xffff);
        }
        out[i] = static_cast<uint8_t>(v & 0xff);
        out[i + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
    }
}

// Called with the node's lock held. The payload is clipped to the event's union, and the rest of
// it stays zero.
void push_event(node& n, uint32_t type, const void* payload, size_t len) {
    kvx_audio_event e{};
    e.event_type = static_cast<int32_t>(type);
    std::memcpy(&e.event_payload, payload, len < sizeof e.event_payload ? len : sizeof e.event_payload);
    n.events.push_back(e);
    n.cv.notify_all();
}

void script_events(node& n) {
    for (const sim::event_fault& f : sim::take_events(n.name, n.writes)) push_event(n, f.type, f.payload, sizeof f.payload);
}

// Bitstream consumed by a decoder; meta-headed buffers carry their flags.
// The 32-byte header keeps its first 18 bytes zero, so a buffer that starts
// with the 16-bit size 14 carries the 14-byte header.
void consume(node& n, const uint8_t* data, size_t len) {
    size_t payload = len;
    // This test must precede the 32-byte one: a buffer with the short header may also be longer
    // than 32 bytes, and would otherwise be read at the wrong offsets.
    if (n.kind == node_kind::decoder && n.meta() && len >= 14 && (data[0] | data[1] << 8) == 14) {
        // 14-byte input header: its size, timestamp at 2, flags at 10.
        if (get_u32(data + 10) & 1) n.eos_in = true;
        payload = len - 14;
    } else if (n.kind == node_kind::decoder && n.meta() && len >= 32) {
        uint32_t offset = data[18] | data[19] << 8;
        if (get_u32(data + 28) & 1) n.eos_in = true;
        // A data offset past the end counts as no payload.
        payload = offset <= len ? len - offset : 0;
    }
    n.stats.byte_count += static_cast<uint32_t>(payload);
    uint32_t channels = n.config.channel_count ? n.config.channel_count : 2;
    n.stats.sample_count += static_cast<uint32_t>(payload / (2 * channels));
    // One bitstream byte yields one PCM byte, rounded down to whole samples: a 2080-byte buffer
    // with data offset 32 adds 2048 bytes.
    if (n.kind == node_kind::decoder && n.non_tunnel()) n.pcm_pending += payload & ~static_cast<size_t>(1);
    // Counted before the script is asked, so events keyed on a write number include this buffer.
    ++n.writes;
    script_events(n);
    n.cv.notify_all();
}

// The range must lie inside a single mapping. Comparing the offset with m.len - len avoids
// computing an end address that could overflow: in 8192 bytes, a length of 4096 may start at
// offsets 0 to 4096.
bool within(const std::vector<mapping>& maps, const void* addr, size_t len) {
    const uint8_t* a = static_cast<const uint8_t*>(addr);
    for (const mapping& m : maps)
        if (a >= m.addr && len <= m.len && a - m.addr <= static_cast<ptrdiff_t>(m.len - len)) return true;
    return false;
}

constexpr size_t mvs_packet_size = 648;

// gen2 output: frame count at 28, one 24-byte frame record at 32, PCM behind it.
constexpr size_t gen2_out_header = 32 + 24;

// Matches queued read buffers with decoded PCM. It runs after every asynchronous write or read,
// since either side may arrive last, and needs the node's lock. The loop stops when buffers run
// out or there is nothing to deliver.
void serve_reads(node& n) {
    while (!n.reads.empty() && (n.pcm_pending > 0 || (n.eos_in && !n.eos_out))) {
        kvx_audio_aio_buf b = n.reads.front();
        n.reads.pop_front();
        uint8_t* p = static_cast<uint8_t*>(b.buf_addr);
        // Safe to clear the full header because a read buffer shorter than it is refused before it
        // is queued.
        std::memset(p, 0, gen2_out_header);
        size_t pcm = 0;
        if (n.pcm_pending > 0) {
            // PCM is limited by the room behind the header and rounded to whole samples; what
            // doesn't fit stays pending for the next buffer.
            pcm = b.buf_len - gen2_out_header;
            if (pcm > n.pcm_pending) pcm = n.pcm_pending;
            pcm &= ~static_cast<size_t>(1);
            n.pcm_pending -= pcm;
            put_u32(p + 28, 1);
            put_u32(p + 32, 24);
            put_u32(p + 36, static_cast<uint32_t>(pcm));
            fill_pcm(n, p + gen2_out_header, pcm);
        } else {
            // End of stream is a buffer without PCM: the frame count is all ones and the flags
            // word of the frame record is 1.
            put_u32(p + 28, 0xffffffffu);
            put_u32(p + 32 + 20, 1);
            n.eos_out = true;
        }
        // The completion returns the caller's own descriptor with data_len filled in, so
        // private_data still identifies the buffer.
        b.data_len = static_cast<uint32_t>(gen2_out_header + pcm);
        push_event(n, AUDIO_EVENT_READ_DONE, &b, sizeof b);
    }
}

std::string record_fields(const request_info& r, const uint8_t* p, size_t len) {
    // Names consecutive 32-bit words of the record and stops where the record ends, so a name list
    // longer than the record does no harm.
    auto words = [&](std::initializer_list<const char*> names) {
        std::string s;
        size_t i = 0;
        for (const char* name : names) {
            if ((i + 1) * 4 > len) break;
            s += std::string(s.empty() ? "" : ",") + "\"" + name + "\":" + std::to_string(get_u32(p + 4 * i));
            ++i;
        }
        return s;
    };
    uint32_t code = r.code;
    // Codec records of one node are logged raw; their codes may equal common ones.
    if (r.record && kvx_ioc_magic(code) == AUDIO_IOCTL_MAGIC) return "";
    if (code == AUDIO_GET_CONFIG || code == AUDIO_SET_CONFIG)
        return words({"buffer_size", "buffer_count", "channel_count", "sample_rate", "type", "meta_field", "bits"});
    if (code == AUDIO_GET_PCM_CONFIG || code == AUDIO_SET_PCM_CONFIG)
        return words({"pcm_feedback", "buffer_count", "buffer_size"});
    if (code == AUDIO_GET_STREAM_CONFIG || code == AUDIO_SET_STREAM_CONFIG) return words({"buffer_size", "buffer_count"});
    if (code == AUDIO_GET_BUF_CONFIG || code == AUDIO_SET_BUF_CONFIG) return words({"meta_info_enable", "frames_per_buf"});
    if (code == AUDIO_GET_STATS) return words({"byte_count", "sample_count"});
    if (code == SND_SET_DEVICE) return words({"device", "ear_mute", "mic_mute"});
    if (code == SND_SET_VOLUME) return words({"device", "method", "volume"});
    if (code == SND_AVC_CTL || code == SND_AGC_CTL || code == AUDIO_SET_INCALL) return words({"value"});
    if (code == AUDIO_GET_SESSION_ID || code == AUDIO_SET_ERR_THRESHOLD)
        return "\"value\":" + std::to_string(p[0] | p[1] << 8);
    if (code == AUDIO_ASYNC_WRITE || code == AUDIO_ASYNC_READ) {
        const kvx_audio_aio_buf* b = reinterpret_cast<const kvx_audio_aio_buf*>(p);
        return "\"buf_len\":" + std::to_string(b->buf_len) + ",\"data_len\":" + std::to_string(b->data_len) +
               ",\"private\":" + std::to_string(reinterpret_cast<uintptr_t>(b->private_data));
    }
    if (code == AUDIO_REGISTER_BUFFER)
        return "\"fd\":" + std::to_string(reinterpret_cast<const kvx_audio_buffer_info*>(p)->fd);
    if (code == AUDIO_GET_EVENT) {
        const kvx_audio_event* e = reinterpret_cast<const kvx_audio_event*>(p);
        std::string s = "\"type\":" + std::to_string(e->event_type);
        // The buffer view of the payload is read only for completion events; other types carry
        // something else there.
        if (e->event_type == AUDIO_EVENT_WRITE_DONE || e->event_type == AUDIO_EVENT_READ_DONE)
            s += ",\"buf_len\":" + std::to_string(e->event_payload.aio_buf.buf_len) +
                 ",\"data_len\":" + std::to_string(e->event_payload.aio_buf.data_len) +
                 ",\"private\":" + std::to_string(reinterpret_cast<uintptr_t>(e->event_payload.aio_buf.private_data));
        return s;
    }
    return "";
}

// Writes one log entry per request. A value request logs its number; a record request logs named
// fields and raw bytes, but only when an argument is given, which lets the caller pass null to log
// a request before it has run.
void log_ioctl(const node& n, uint32_t code, const request_info* r, const void* arg, int result, int err,
               const char* note) {
    char code_text[16];
    std::snprintf(code_text, sizeof code_text, "0x%08x", code);
    std::string s = "\"op\":\"ioctl\",\"node\":\"" + n.name + "\",\"session\":" + std::to_string(n.session) +
                    ",\"code\":\"" + code_text + "\",\"name\":\"" + (r ? r->name : "unknown") + "\"";
    if (r && r->kind == arg_kind::value) {
        s += ",\"value\":" + std::to_string(reinterpret_cast<uintptr_t>(arg));
    } else if (r && arg) {
        const uint8_t* p = static_cast<const uint8_t*>(arg);
        s += ",\"fields\":{" + record_fields(*r, p, r->size) + "},\"raw\":\"";
        // Addresses differ from run to run; the raw bytes of records holding
        // them would not replay.
        bool has_address = r->code == AUDIO_ASYNC_WRITE || r->code == AUDIO_ASYNC_READ ||
                           r->code == AUDIO_REGISTER_BUFFER || r->code == AUDIO_GET_EVENT;
        s += (has_address ? std::string() : sim::hex(p, r->size)) + "\"";
    }
    s += ",\"result\":" + std::to_string(result);
    if (result < 0) s += ",\"errno\":" + std::to_string(err);
    if (note) s += ",\"note\":\"" + std::string(note) + "\"";
    sim::log_request(s);
}

// A negative length means the operation has none, and the field is left out.
void log_op(const node& n, const char* op, long result, long length = -1) {
    std::string s = "\"op\":\"" + std::string(op) + "\",\"node\":\"" + n.name + "\",\"session\":" +
                    std::to_string(n.session);
    if (length >= 0) s += ",\"length\":" + std::to_string(length);
    s += ",\"result\":" + std::to_string(result);
    sim::log_request(s);
}

int fail(int err) {
    errno = err;
    return -1;
}

// The source is optional: without the environment variable or the file the vector stays empty and
// the encoder generates a counter pattern. The sizes file is plain text, read up to the first
// thing that is not a number.
void load_source(node& n) {
    std::string var = "SNDRIG_SIM_SOURCE_" + n.name;
    const char* file = std::getenv(var.c_str());
    if (!file || !*file) return;
    FILE* f = std::fopen(file, "rb");
    if (!f) return;
    uint8_t buf[4096];
    for (size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) n.source.insert(n.source.end(), buf, buf + k);
    std::fclose(f);
    std::string sizes = std::string(file) + ".sizes";
    if (FILE* s = std::fopen(sizes.c_str(), "r")) {
        for (unsigned long v; std::fscanf(s, "%lu", &v) == 1;) n.frame_sizes.push_back(v);
        std::fclose(s);
    }
}

// Delays that scale to less than a microsecond are skipped: at a scale of 0.01, 20000 us becomes
// 200 us, while 50 us becomes no sleep.
void scaled_sleep_us(double us) {
    double scaled = us * sim::sleep_scale();
    if (scaled >= 1) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(scaled)));
}

// A timed wait of the program in real time: scaled, but at least 1 ms, so
// that a loop of timed waits never spins.
std::chrono::microseconds scaled_wait(int timeout_ms) {
    double us = timeout_ms * 1000.0 * sim::sleep_scale();
    return std::chrono::microseconds(us < 1000 ? 1000 : static_cast<long long>(us));
}

// Frames per gen2 encoder buffer.
size_t frames_per_buffer(const node& n) {
    // At least one frame, and at most 255 because the count is stored in a single byte of the
    // buffer.
    uint32_t f = n.buf_cfg.frames_per_buf;
    return f < 1 ? 1 : f > 255 ? 255 : f;
}

// A node's reads would deliver without blocking.
bool readable(const node& n) {
    // The same condition a blocking decoder read waits for; the two must agree, or a caller told
    // to read would block.
    if (n.kind == node_kind::decoder) return n.pcm_pending > 0 || (n.eos_in && !n.eos_out);
    if (n.fed()) {
        // With gen2 framing a full buffer's worth of frames is needed, until end of stream allows
        // a partial one.
        size_t want = n.gen2_frames() ? frames_per_buffer(n) : 1;
        // Stays true after end of stream was handed back, so further reads return 0 instead of
        // blocking.
        return n.released >= want || n.enc_eos_in;
    }
    // Other encoders and voice nodes generate data on demand; sinks, sound control and pmem nodes
    // are not readable.
    return n.kind == node_kind::encoder || n.kind == node_kind::voice;
}

// The next frame of an encoder's source into out (at most room bytes; the
// rest of a longer frame is dropped); 32 counter bytes without a source.
size_t next_frame(node& n, uint8_t* out, size_t room) {
    size_t got;
    if (!n.source.empty()) {
        // Without a sizes list the remaining source counts as one frame.
        size_t frame = n.source.size() - n.source_pos;
        if (!n.frame_sizes.empty()) frame = n.frame_sizes[n.frame_pos % n.frame_sizes.size()];
        if (frame > n.source.size() - n.source_pos) frame = n.source.size() - n.source_pos;
        got = frame < room ? frame : room;
        std::memcpy(out, n.source.data() + n.source_pos, got);
        // Advances by the full frame even when only part of it fitted, which keeps the position on
        // a frame boundary.
        n.source_pos += frame;
        ++n.frame_pos;
        // Starts over at the end, so the source repeats endlessly. With 100 bytes and sizes 60, 60
        // the calls give 60, then 40, then 60 from the start again.
        if (n.source_pos >= n.source.size()) n.source_pos = n.frame_pos = 0;
    } else {
        got = room < 32 ? room : 32;
        fill_pcm(n, out, got);
    }
    ++n.frames_out;
    return got;
}

// PCM written to a fed encoder behind its input header: the 24-byte
// encoder header (offset 24 at byte 0), the 14-byte header (size 14 at
// byte 0), both with flags at byte 10, or the 32-byte header (offset 32 at
// byte 18, flags at 28). A buffer with data releases one frame; a gen2
// end-of-stream buffer carries none.
void feed(node& n, const uint8_t* data, size_t len) {
    // When no header is recognised this stays 0 and the whole buffer counts as PCM without flags.
    size_t header = 0;
    uint32_t flags = 0;
    uint16_t first = len >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;
    // The first 16-bit word tells the short headers apart; the 32-byte one has its offset at byte
    // 18 instead and is tried second.
    if ((first == 24 || first == 14) && len >= first) {
        header = first;
        flags = get_u32(data + 10);
    } else if (len >= 32 && (data[18] | data[19] << 8) == 32) {
        header = 32;
        flags = get_u32(data + 28);
    }
    bool eos = flags & 1;
    // A header alone releases nothing. With gen1 framing, data in the buffer that ends the stream
    // still yields its frame.
    if (len > header && !(eos && n.gen2_frames())) ++n.released;
    if (eos) n.enc_eos_in = true;
    n.stats.byte_count += static_cast<uint32_t>(len - header);
    ++n.writes;
    // A blocked read may now have a frame, or the end of stream, to return.
    n.cv.notify_all();
}

// A gen2 encoder buffer: byte 0 the frame count N, N 24-byte descriptors
// {offset, size, PCM samples, timestamp high, low, flags}, frame i's data at
// 1 + its offset; end of stream in the first descriptor's flags. Scripted
// damage applies to the count and the first descriptor.
size_t gen2_buffer(node& n, uint8_t* out, size_t len) {
    size_t want = frames_per_buffer(n);
    bool eos = false;
    if (n.fed()) {
        // After the end has been reported, reads give 0 bytes.
        if (n.enc_eos_out) return 0;
        // A fed read gets here short of frames only once the input has ended, so a partial buffer
        // is also the last. With 3 frames wanted and 2 released, both go out with the end mark; if
        // the count comes out even, the mark follows alone in the next buffer.
        if (n.released < want) {
            want = n.released;
            eos = true;
        }
    }
    size_t slots = want ? want : 1;  // end of stream needs a descriptor
    // A buffer that cannot hold the descriptors gives 0 and consumes no frame.
    if (len < 1 + 24 * slots) return 0;
    size_t at = 1 + 24 * slots;
    size_t frames = 0;
    std::memset(out, 0, at);
    for (; frames < want && at < len; ++frames) {
        // Taken before next_frame raises the count, so the first frame starts at 0 and each later
        // one is 20000 further on, matching the 20 ms a frame lasts.
        uint64_t ts = n.frames_out * 20000;
        size_t size = next_frame(n, out + at, len - at);
        uint8_t* d = out + 1 + 24 * frames;
        // Offsets count from byte 1, behind the frame count: with two descriptors the data begins
        // at byte 49 and the stored offset is 48.
        put_u32(d, static_cast<uint32_t>(at - 1));
        put_u32(d + 4, static_cast<uint32_t>(size));
        put_u32(d + 8, 160);
        put_u32(d + 12, static_cast<uint32_t>(ts >> 32));
        put_u32(d + 16, static_cast<uint32_t>(ts));
        at += size;
        // Only fed encoders hold a stock of released frames; the others are not limited by it.
        if (n.fed()) --n.released;
    }
    if (eos) {
        put_u32(out + 1 + 20, 1);
        n.enc_eos_out = true;
    }
    // An end-of-stream buffer without frames still reports 1, so that the reader looks at the
    // descriptor carrying the flag.
    out[0] = static_cast<uint8_t>(frames ? frames : slots);
    // Applied last so that scripted values overwrite the real ones; the returned length still
    // reflects what was written.
    for (const sim::descriptor_fault& f : sim::take_descriptor_faults(n.name)) {
        if (f.field == "count") out[0] = static_cast<uint8_t>(f.value);
        else if (f.field == "offset") put_u32(out + 1, f.value);
        else if (f.field == "size") put_u32(out + 5, f.value);
    }
    return at;
}

// Runs a request against a node whose lock is held.
int run_request(node& n, const request_info& r, void* arg, std::unique_lock<std::mutex>& lock) {
    uint32_t code = r.code;
    uintptr_t value = reinterpret_cast<uintptr_t>(arg);
    // For value requests the pointer itself is the number, so null is a legal 0 there and an error
    // everywhere else.
    if (r.kind != arg_kind::value && !arg) return fail(EFAULT);
    // Per-node records first: their codes may equal common ones.
    if (r.record && r.kind == arg_kind::out) {
        std::vector<uint8_t>& rec = n.records[r.record];
        // A record that was never set is created here and reads back as zeros.
        rec.resize(r.size);
        std::memcpy(arg, rec.data(), r.size);
        return 0;
    }
    if (r.record && r.kind == arg_kind::in) {
        const uint8_t* in = static_cast<const uint8_t*>(arg);
        n.records[r.record].assign(in, in + r.size);
        return 0;
    }
    if (r.kind == arg_kind::value) switch (code) {
        case AUDIO_START: n.started = true; return 0;
        case AUDIO_STOP: n.started = false; return 0;
        case AUDIO_PAUSE: n.paused = value != 0; return 0;
        // Drops pending PCM and clears both end marks, so a decoder can take a new stream after
        // one that ended. AUDIO_OUTPORT_FLUSH below drops the PCM but keeps the end marks.
        case AUDIO_FLUSH:
            n.pcm_pending = 0;
            n.eos_in = n.eos_out = false;
            return 0;
        case AUDIO_OUTPORT_FLUSH: n.pcm_pending = 0; return 0;
        case AUDIO_ABORT_GET_EVENT:
            // Stays set when no one is waiting, so an abort that comes just before the wait still
            // ends it.
            n.abort_wait = true;
            n.cv.notify_all();
            return 0;
        default: break;
    }
    if (r.kind == arg_kind::event) {
        kvx_audio_event* e = static_cast<kvx_audio_event*>(arg);
        int timeout = e->timeout_ms;
        // The check has a side effect: once the hold is released, held completions move behind the
        // events already queued, in their own order.
        auto ready = [&] {
            // Held events come out once released.
            if (!n.held_done.empty() && sim::released()) {
                n.events.insert(n.events.end(), n.held_done.begin(), n.held_done.end());
                n.held_done.clear();
            }
            return !n.events.empty() || n.abort_wait || n.closed;
        };
        // Only a positive timeout sets a deadline; with zero or less the wait goes on until an
        // event, an abort or a close.
        auto until = std::chrono::steady_clock::now() + scaled_wait(timeout > 0 ? timeout : 0);
        while (!ready()) {
            // A hold ends on a file, not on a node change: polled.
            auto step = n.held_done.empty() ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(5);
            if (timeout > 0) {
                auto now = std::chrono::steady_clock::now();
                if (now >= until) return fail(ETIMEDOUT);
                // The cast to milliseconds rounds down, so 0.4 ms left would become a zero wait
                // and a busy loop; the extra millisecond prevents that.
                if (until - now < step) step = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                                               std::chrono::milliseconds(1);
            }
            // Releases the node's lock while waiting, which is why the caller's unique_lock is
            // passed in: writers must be able to queue events meanwhile.
            n.cv.wait_for(lock, step);
        }
        // Abort and close take precedence over queued events, which stay in the queue for a later
        // wait.
        if (n.abort_wait || n.closed) {
            n.abort_wait = false;
            return fail(ENODEV);
        }
        // The event overwrites the whole structure, so the caller's timeout is saved and put back
        // for its next call.
        int32_t keep = e->timeout_ms;
        *e = n.events.front();
        e->timeout_ms = keep;
        n.events.pop_front();
        return 0;
    }
    if (r.kind == arg_kind::out) {
        uint8_t* out = static_cast<uint8_t*>(arg);
        if (code == AUDIO_GET_CONFIG) std::memcpy(out, &n.config, sizeof n.config);
        else if (code == AUDIO_GET_PCM_CONFIG) std::memcpy(out, &n.pcm_config, sizeof n.pcm_config);
        else if (code == AUDIO_GET_STREAM_CONFIG) std::memcpy(out, &n.stream_config, sizeof n.stream_config);
        else if (code == AUDIO_GET_BUF_CONFIG) {
            std::memcpy(out, &n.buf_cfg, sizeof n.buf_cfg);
            // Even reading the configuration switches an encoder with meta information enabled to
            // gen2 buffers.
            n.buf_cfg_used = true;
        }
        else if (code == AUDIO_GET_STATS) std::memcpy(out, &n.stats, sizeof n.stats);
        else if (code == AUDIO_GET_SESSION_ID) std::memcpy(out, &n.session, sizeof n.session);
        // Scripted words replace parts of the real reply after it was copied; words that reach
        // past the record are ignored.
        for (const sim::reply_word& w : sim::take_reply_words(n.name, r.name))
            if ((w.word + 1) * 4 <= r.size) put_u32(out + 4 * w.word, w.value);
        return 0;
    }
    const uint8_t* in = static_cast<const uint8_t*>(arg);
    if (code == AUDIO_SET_CONFIG) {
        std::memcpy(&n.config, in, sizeof n.config);
    } else if (code == AUDIO_SET_PCM_CONFIG) {
        std::memcpy(&n.pcm_config, in, sizeof n.pcm_config);
    } else if (code == AUDIO_SET_STREAM_CONFIG) {
        std::memcpy(&n.stream_config, in, sizeof n.stream_config);
    } else if (code == AUDIO_SET_BUF_CONFIG) {
        std::memcpy(&n.buf_cfg, in, sizeof n.buf_cfg);
        n.buf_cfg_used = true;
        // The number of frames a read waits for may have changed, so waiting readers check again.
        n.cv.notify_all();
    } else if (code == AUDIO_REGISTER_BUFFER) {
        const kvx_audio_buffer_info* info = static_cast<const kvx_audio_buffer_info*>(arg);
        std::shared_ptr<node> pm = node_of(info->fd);
        if (!pm || pm->kind != node_kind::pmem) return fail(EBADF);
        for (const mapping& m : pm->maps) {
            // The address must be the start of a mapping made through that pmem descriptor; one
            // inside it gives EINVAL.
            if (m.addr == info->vaddr) {
                // Stores the mapping with the length it was made with, which is what later range
                // checks use.
                n.registered.push_back(m);
                return 0;
            }
        }
        return fail(EINVAL);
    } else if (code == AUDIO_ASYNC_WRITE || code == AUDIO_ASYNC_READ) {
        const kvx_audio_aio_buf* b = static_cast<const kvx_audio_aio_buf*>(arg);
        // The full buffer length has to be inside a registered mapping, not just the bytes in use.
        if (b->data_len > b->buf_len || !within(n.registered, b->buf_addr, b->buf_len)) return fail(EINVAL);
        if (code == AUDIO_ASYNC_WRITE) {
            sim::log_write(n.name, b->buf_addr, b->data_len);
            consume(n, static_cast<const uint8_t*>(b->buf_addr), b->data_len);
            push_event(n, AUDIO_EVENT_WRITE_DONE, b, sizeof *b);
            // The completion was just pushed, so it is the last event; scripted events that
            // consume queued before it are not held back.
            if (sim::done_held(n.name)) {
                n.held_done.push_back(n.events.back());
                n.events.pop_back();
            }
        } else {
            if (b->buf_len < gen2_out_header) return fail(EINVAL);
            n.reads.push_back(*b);
        }
        serve_reads(n);
    }
    return 0;
}

// A read of a node without faults.
ssize_t node_read(node& node_ref, uint8_t* out, size_t len) {
    // Waits, fills and logs by node kind. It takes the node's lock itself, so the caller must not
    // hold it.
    node* n = &node_ref;
    if (n->kind == node_kind::decoder) {
        // gen1 output: 24-byte header (flags at 10-13), then PCM.
        constexpr size_t header = 24;
        if (len < header || !n->non_tunnel()) return fail(EINVAL);
        std::unique_lock<std::mutex> lock(n->mu);
        // Blocks until there is PCM, an unreported end of stream or a close; after the end was
        // handed back, only new input or a close wakes it.
        n->cv.wait(lock, [&] { return n->pcm_pending > 0 || (n->eos_in && !n->eos_out) || n->closed; });
        if (n->closed) return fail(EBADF);
        std::memset(out, 0, header);
        size_t pcm = 0;
        if (n->pcm_pending > 0) {
            // Limited by the room behind the header, rounded down to whole samples: a 4097-byte
            // read takes at most 4072 of PCM.
            pcm = (len - header) < n->pcm_pending ? (len - header) & ~static_cast<size_t>(1) : n->pcm_pending;
            n->pcm_pending -= pcm;
            fill_pcm(*n, out + header, pcm);
        } else {
            // End of stream is a header without PCM, flag 1 at byte 10, sent once the pending data
            // is gone.
            put_u32(out + 10, 1);
            n->eos_out = true;
        }
        log_op(*n, "read", static_cast<long>(header + pcm), static_cast<long>(len));
        return static_cast<ssize_t>(header + pcm);
    }
    if (n->fed()) {
        // Frames as input buffers release them: gen1 behind a 14-byte header
        // (flags at byte 10), then one header-only read with flags 1.
        std::unique_lock<std::mutex> lock(n->mu);
        n->cv.wait(lock, [&] { return readable(*n) || n->closed; });
        if (n->closed) return fail(EBADF);
        size_t got = 0;
        if (n->gen2_frames()) {
            // gen2_buffer does its own end-of-stream bookkeeping, so it must run under the lock
            // taken above.
            got = gen2_buffer(*n, out, len);
        } else if (len >= 14 && !n->enc_eos_out) {
            std::memset(out, 0, 14);
            out[0] = 14;
            // Released frames go out before the end mark, however early the end of stream was
            // written.
            if (n->released > 0) {
                --n->released;
                got = 14 + next_frame(*n, out + 14, len - 14);
            } else {
                put_u32(out + 10, 1);
                n->enc_eos_out = true;
                got = 14;
            }
        }
        log_op(*n, "read", static_cast<long>(got), static_cast<long>(len));
        return static_cast<ssize_t>(got);
    }
    if (n->kind == node_kind::voice) {
        // One vocoder packet per 20 ms.
        size_t got = len < mvs_packet_size ? len : mvs_packet_size;
        {
            std::lock_guard<std::mutex> lock(n->mu);
            if (!n->source.empty())
                got = next_frame(*n, out, got);
            else
                fill_pcm(*n, out, got);
            log_op(*n, "read", static_cast<long>(got), static_cast<long>(len));
        }
        // Paced outside the lock, so that writes and requests on the node go on during the 20 ms.
        scaled_sleep_us(20000);
        return static_cast<ssize_t>(got);
    }
    if (n->kind == node_kind::encoder) {
        size_t got = len;
        uint64_t frames = 0;
        {
            std::lock_guard<std::mutex> lock(n->mu);
            // The difference in this counter tells framed output from raw PCM, which leaves it
            // unchanged, and so selects the pacing below.
            uint64_t before = n->frames_out;
            if (n->gen2_frames()) {
                got = gen2_buffer(*n, out, len);
            } else if (!n->source.empty()) {
                got = next_frame(*n, out, len);
            } else {
                fill_pcm(*n, out, len);
            }
            n->stats.byte_count += static_cast<uint32_t>(got);
            // The voice memo node counts its packets, one per read.
            if (n->name == "kvx_voicememo") ++n->stats.sample_count;
            log_op(*n, "read", static_cast<long>(got), static_cast<long>(len));
            frames = n->frames_out - before;
        }
        // Frames take 20 ms each, PCM its playing time.
        uint32_t rate = n->config.sample_rate ? n->config.sample_rate : 8000;
        uint32_t channels = n->config.channel_count ? n->config.channel_count : 1;
        // Example for PCM: 4096 bytes at 44100 Hz stereo play for 4096 / 176400 s, about 23.2 ms
        // before scaling.
        scaled_sleep_us(frames ? 20000.0 * static_cast<double>(frames)
                               : 1e6 * static_cast<double>(len) / (2.0 * rate * channels));
        return static_cast<ssize_t>(got);
    }
    return fail(EINVAL);
}

}  // namespace

int audio_open(const char* path, int flags) {
    std::string name = sim::node_name_of(path);
    // Paths that name no node open a real file, after remapping.
    if (name.empty()) return ::open(sim::remap_path(path).c_str(), flags, 0644);
    // Checked before a descriptor exists, so a scripted failure leaves nothing to close.
    if (int err = sim::take_open_fault(name)) return fail(err);
    // Opened read-write whatever the program asked for; its own flags are kept in the node and
    // decide the mode.
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    auto n = std::make_shared<node>();
    n->name = name;
    n->kind = kind_of(name);
    n->fd = fd;
    n->flags = flags;
    // Defaults a program sees if it reads the configuration before setting it: two buffers of 4096
    // bytes, stereo, 44100 Hz.
    n->config = {4096, 2, 2, 44100, 0, 0, 16, {0, 0, 0}};
    n->pcm_config = {0, 2, 4096};
    n->stream_config = {4096, 2};
    // Encoders hand out gen2 buffers with meta information unless told not to.
    n->buf_cfg = {n->kind == node_kind::encoder ? 1u : 0u, 1};
    if (n->kind == node_kind::encoder || n->kind == node_kind::voice) load_source(*n);
    {
        std::lock_guard<std::mutex> lock(table_mutex);
        // pmem nodes take no session number and keep 0.
        if (n->kind != node_kind::pmem) n->session = ++session_counter;
        // Entered into the table only when complete, so another thread cannot find a half-built
        // node.
        nodes[fd] = n;
    }
    log_op(*n, "open", fd >= 0 ? 0 : -1);
    return fd;
}

int audio_create_file(const char* path, int flags) {
    return ::open(sim::remap_path(path).c_str(), flags | O_CREAT | O_TRUNC, 0644);
}

int audio_close(int fd) {
    std::shared_ptr<node> n;
    {
        std::lock_guard<std::mutex> lock(table_mutex);
        auto it = nodes.find(fd);
        if (it != nodes.end()) {
            n = it->second;
            // Removed before the descriptor is closed: the system may reuse the number at once,
            // and a new open must not meet the old node.
            nodes.erase(it);
        }
    }
    if (n) {
        std::lock_guard<std::mutex> lock(n->mu);
        n->closed = true;
        // Wakes reads and event waits so that they return an error; their own references keep the
        // node alive until they leave.
        n->cv.notify_all();
        log_op(*n, "close", 0);
    }
    return ::close(fd);
}

ssize_t audio_write(int fd, const void* buf, size_t len) {
    std::shared_ptr<node> n = node_of(fd);
    if (!n) return ::write(fd, buf, len);
    // Encoders that aren't fed have no use for input, and pmem is reached only through its
    // mapping.
    if (n->kind == node_kind::pmem || (n->kind == node_kind::encoder && !n->fed())) return fail(EINVAL);
    size_t take;
    double pace_us = 0;
    {
        std::lock_guard<std::mutex> lock(n->mu);
        sim::write_fault f = sim::take_write_fault(n->name, n->writes);
        // A scripted error consumes nothing and leaves the write count as it was.
        if (f.error) {
            log_op(*n, "write", -1, static_cast<long>(len));
            return fail(f.error);
        }
        // A negative short_len means no shortening. Otherwise only the accepted part is logged and
        // processed, and the caller must write the rest again.
        take = f.short_len >= 0 && static_cast<size_t>(f.short_len) < len ? static_cast<size_t>(f.short_len) : len;
        sim::log_write(n->name, buf, take);
        if (n->fed())
            feed(*n, static_cast<const uint8_t*>(buf), take);
        else
            consume(*n, static_cast<const uint8_t*>(buf), take);
        log_op(*n, "write", static_cast<long>(take), static_cast<long>(len));
        if (n->name == "kvx_lpa_if_out") {
            // The HDMI output takes IEC 60958 frames of 4 bytes at the stream's rate.
            const std::vector<uint8_t>& iec = n->records["iec_codec_config"];
            uint32_t rate = iec.size() >= 16 ? get_u32(iec.data() + 12) : 0;
            // Four bytes per frame: a 6144-byte burst is 1536 frames, or 32 ms at 48000 Hz.
            // Without a codec record the rate falls back to 48000.
            pace_us = 1e6 * static_cast<double>(take) / 4.0 / (rate ? rate : 48000);
        }
    }
    // The delay runs after the lock is released, so requests are not held up by playback time.
    scaled_sleep_us(pace_us);
    return static_cast<ssize_t>(take);
}

ssize_t audio_read(int fd, void* buf, size_t len) {
    std::shared_ptr<node> n = node_of(fd);
    if (!n) return ::read(fd, buf, len);
    sim::read_fault f;
    {
        std::lock_guard<std::mutex> lock(n->mu);
        f = sim::take_read_fault(n->name, n->reads_done);
        // Reads that end in a scripted fault count too, so a script can name a later read by its
        // number.
        ++n->reads_done;
    }
    // The hold is waited out without the node's lock, so the program can still write to or close
    // the node meanwhile.
    if (f.hold) {
        log_op(*n, "read", 0, static_cast<long>(len));
        sim::wait_for_release();
    }
    if (f.error || f.short_len == 0) {
        log_op(*n, "read", f.error ? -1 : 0, static_cast<long>(len));
        return f.error ? fail(f.error) : 0;
    }
    // A short read fills only what it returns; the rest of the buffer stays.
    size_t want = f.short_len > 0 && static_cast<size_t>(f.short_len) < len ? static_cast<size_t>(f.short_len) : len;
    // Shortening the request rather than the result means the data not returned stays pending
    // where the node keeps it.
    return node_read(*n, static_cast<uint8_t*>(buf), want);
}

int audio_wait_ready(int fd, bool for_write, int timeout_ms) {
    std::shared_ptr<node> n = node_of(fd);
    // A negative timeout is treated as zero, not as an endless wait; scaling then raises it to 1
    // ms.
    if (timeout_ms < 0) timeout_ms = 0;
    if (!n) {
        pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
        int r = ::poll(&p, 1, static_cast<int>(scaled_wait(timeout_ms).count() / 1000));
        if (r <= 0) return r;
        // poll reports an invalid descriptor as a ready event, so it is turned into EBADF here.
        return (p.revents & POLLNVAL) ? fail(EBADF) : 1;
    }
    auto until = std::chrono::steady_clock::now() + scaled_wait(timeout_ms);
    std::unique_lock<std::mutex> lock(n->mu);
    for (;;) {
        if (n->closed) return fail(EBADF);
        bool held = !for_write && sim::read_held(n->name, n->reads_done);
        // A node is ready for writing at any time; only reads can have to wait, for data or for a
        // scripted hold.
        if (!held && (for_write || readable(*n))) return 1;
        auto now = std::chrono::steady_clock::now();
        // Readiness is tested before the deadline, so a node that becomes ready at the last moment
        // still returns 1.
        if (now >= until) return 0;
        // A hold ends on a file, not on a node change: polled.
        auto step = held ? std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5))
                         : until - now;
        n->cv.wait_for(lock, step);
    }
}

int audio_ioctl(int fd, uint32_t request, void* arg) {
    std::shared_ptr<node> n = node_of(fd);
    if (!n) return fail(ENOTTY);
    const request_info* r = find_request(n->name, n->kind, request);
    if (!r) {
        log_ioctl(*n, request, nullptr, nullptr, -1, ENOTTY, nullptr);
        return fail(ENOTTY);
    }
    bool hold = false;
    // Asked for before the lock is taken, because a hold may block for long and must leave the
    // node usable.
    int err = sim::take_ioctl_fault(n->name, r->name, &hold);
    if (hold) {
        log_ioctl(*n, request, r, nullptr, 0, 0, "held");
        sim::wait_for_release();
    }
    std::unique_lock<std::mutex> lock(n->mu);
    int result;
    // An injected error skips the request altogether, so the node's state is unchanged.
    if (err) {
        result = fail(err);
    } else {
        result = run_request(*n, *r, arg, lock);
        // errno is saved at once because logging may change it, and it is set again just before
        // returning; after a success it is 0.
        err = result < 0 ? errno : 0;
    }
    // Event threads wait in slices: a wait that timed out is no event and
    // stays out of the log.
    if (!(r->kind == arg_kind::event && result < 0 && err == ETIMEDOUT))
        log_ioctl(*n, request, r, arg, result, err, nullptr);
    errno = err;
    return result;
}

int audio_fsync(int fd) {
    std::shared_ptr<node> n = node_of(fd);
    // Ordinary files are really synced; a node has nothing to flush and only reports its scripted
    // result.
    if (!n) return ::fsync(fd);
    std::lock_guard<std::mutex> lock(n->mu);
    if (int err = sim::take_fsync_fault(n->name)) {
        log_op(*n, "fsync", -1);
        return fail(err);
    }
    log_op(*n, "fsync", 0);
    return 0;
}

void* audio_mmap(int fd, size_t len) {
    std::shared_ptr<node> n = node_of(fd);
    if (!n) {
        void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // Failure is null here, not MAP_FAILED, and callers must test for that.
        return p == MAP_FAILED ? nullptr : p;
    }
    if (n->kind != node_kind::pmem || len == 0) {
        errno = EINVAL;
        return nullptr;
    }
    // The node's descriptor is on /dev/null and holds no memory, so anonymous shared memory stands
    // in for it.
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    std::lock_guard<std::mutex> lock(n->mu);
    // Remembered so that AUDIO_REGISTER_BUFFER can match an address to this descriptor.
    n->maps.push_back({static_cast<uint8_t*>(p), len});
    return p;
}

int audio_munmap(void* addr, size_t len) {
    // Registered buffers stay known to the audio nodes until they close.
    return ::munmap(addr, len);
}

int audio_mkfifo(const char* path, unsigned mode) {
    // Made under a temporary name and linked into place with its mode, so
    // the pipe never shows with the umask's mode; an existing one stays.
    std::string real = sim::remap_path(path);
    std::string made = real + ".new";
    ::unlink(made.c_str());
    // mknod applies the umask, so the mode is set again with chmod before the pipe gets its final
    // name.
    if (::mknod(made.c_str(), S_IFIFO | mode, 0) != 0) return -1;
    // link fails when the target exists, which is what leaves an existing pipe alone; the caller
    // then gets -1 with EEXIST.
    int result = ::chmod(made.c_str(), mode) == 0 ? ::link(made.c_str(), real.c_str()) : -1;
    // Saved because removing the temporary name could overwrite the error of the step that failed.
    int err = errno;
    ::unlink(made.c_str());
    errno = err;
    return result;
}

int audio_unlink(const char* path) { return ::unlink(sim::remap_path(path).c_str()); }

// Goes through the common scaling, so the program's own delays shrink together with the simulated
// device time.
void audio_usleep(unsigned usec) { scaled_sleep_us(usec); }

void audio_sleep(unsigned sec) { scaled_sleep_us(sec * 1e6); }
