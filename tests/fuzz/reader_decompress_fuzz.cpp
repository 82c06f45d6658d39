// Inflation of a part against zlib: the input is a raw deflate stream; the
// first byte picks whether the expected size is zlib's own output size or
// off by a little. Decompress succeeds exactly when zlib ends the stream
// with that many bytes, and then gives zlib's bytes.
#include <zlib.h>

#include <vector>

#include "ContentManager.h"
#include "fuzz_main.h"

namespace {

// zlib's answer: the output when the stream ends within the limit.
bool Reference(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    z_stream zs{};
    if (inflateInit2(&zs, -15) != Z_OK) return false;
    static std::vector<uint8_t> buffer(1 << 20);
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = buffer.data();
    zs.avail_out = static_cast<uInt>(buffer.size());
    const int r = inflate(&zs, Z_FINISH);
    out->assign(buffer.begin(), buffer.begin() + zs.total_out);
    inflateEnd(&zs);
    return r == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static ContentManager* cm = new ContentManager(nullptr);
    std::vector<uint8_t> want;
    const bool ended = Reference(data + 1, size - 1, &want);
    const int delta = static_cast<int>(data[0] % 5) - 2;  // -2 ... 2
    const int64_t expected = static_cast<int64_t>(want.size()) + (data[0] & 0x80 ? delta : 0);
    if (expected < 0) return 0;
    CmByteArray bytes;
    bytes.length = static_cast<int32_t>(size - 1);
    bytes.data = new uint8_t[size];
    std::copy(data + 1, data + size, bytes.data);
    const bool ok = cm->Decompress(&bytes, static_cast<uint32_t>(expected));
    const bool should = ended && expected == static_cast<int64_t>(want.size());
    if (ok != should) __builtin_trap();
    if (ok && std::vector<uint8_t>(bytes.data, bytes.data + bytes.length) != want) __builtin_trap();
    if (!ok && (bytes.data || bytes.length)) __builtin_trap();
    FreeBytes(&bytes);
    return 0;
}
