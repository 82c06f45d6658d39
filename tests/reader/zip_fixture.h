#pragma once
// Zip archives written with libzip, and raw deflate streams, for the reader
// tests and benchmarks.
#include <zip.h>
#include <zlib.h>

#include <cstdint>

#include <string>
#include <vector>

namespace readertest {

struct ZipEntry {
    std::string name;
    std::string bytes;
    int method = ZIP_CM_DEFLATE;  // ZIP_CM_STORE, ZIP_CM_DEFLATE or another libzip method
    int level = 0;                // 0: libzip's default
};

// Writes the entries as the archive at path; false when libzip refuses.
inline bool WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    for (const auto& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t i = s ? zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(i), e.method,
                                              static_cast<zip_uint32_t>(e.level)) != 0) {
            if (s && i < 0) zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// The bytes as one raw deflate stream (no header) at the level.
inline std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in, int level) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&zs, in.size()) + 16);
    zs.next_in = const_cast<uint8_t*>(in.data());
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace readertest
