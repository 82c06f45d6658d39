/*
 * Builds zip archives in memory byte by byte, so that a test can record values that disagree with
 * the data they describe. A test fills Entry values, puts them in an Archive and calls Build,
 * which writes local headers and data in entry order, collects the central directory on the side
 * and appends it with the end records. An unset optional falls back to a computed or plain value,
 * so an ordinary archive needs no knobs. The other helpers make test data and run a Python script
 * inside a temporary folder.
 */
#pragma once
// Hand-made zip archives for the archive tests, with knobs for every field
// that the reader checks, and helpers for files and peer commands.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/support.h"

namespace zipfix {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The same n and seed give the same bytes, so a test can rebuild the expected data. The letters
// run from a to g: seed 1 steps to 1103527590, whose upper half is 16838, and 16838 % 7 = 3 gives
// 'd'.
inline Bytes Pattern(size_t n, uint32_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>((seed >> 16) % 7 + 'a');  // compressible
    }
    return b;
}

inline Bytes RawDeflate(const Bytes& in) {
    z_stream z{};
    // Negative window bits leave out the zlib header and trailer, since zip stores a bare deflate
    // stream.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline uint32_t Crc(const Bytes& b) { return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

struct Entry {
    std::string name;
    Bytes data;
    int method = 0;
    // Changes the directory alone: localCrc falls back to the computed CRC, not to this value, so
    // setting one of the two makes the headers disagree.
    std::optional<uint32_t> crc;           // directory CRC override
    std::optional<uint32_t> localCrc;      // local header CRC override
    std::optional<uint32_t> usize;         // directory uncompressed size override
    std::optional<uint32_t> csize;         // directory compressed size override
    std::optional<int> localMethod;
    std::optional<std::string> localName;  // local header name override
    // Takes precedence over csize and usize, which are then ignored.
    bool zip64 = false;                    // sizes and offset in a Zip64 extra field
    uint16_t flags = 0;
    // Borrowed, so the bytes must outlive the call to Build.
    const Bytes* deflated = nullptr;       // method 8: these bytes instead of deflating data
    std::optional<uint32_t> dataSize;      // with deflated and no data: the size and CRC it inflates to
    std::optional<uint32_t> dataCrc;
};

inline Entry MakeEntry(const std::string& name, const Bytes& data, int method = 0) {
    Entry e;
    e.name = name;
    e.data = data;
    e.method = method;
    return e;
}

struct Archive {
    std::vector<Entry> entries;
    std::optional<uint16_t> entriesHere, entriesTotal, disk, dirDisk;
    // The sum wraps at 32 bits, so 0xffffffff moves an offset of 100 back to 99.
    std::optional<uint32_t> dirOffsetDelta;  // added to the recorded offset
    bool zip64End = false;                   // Zip64 end record, classic fields all ones
    std::string comment;
    // Recorded offsets don't count these bytes: with a 10-byte prefix the first entry starts at
    // byte 10 but is recorded at 0.
    Bytes prefix;                            // bytes before the archive

    Bytes Build() const {
        Bytes out = prefix, dir;
        // Low byte first, as zip requires: 0x04034b50 goes out as 50 4b 03 04.
        auto p16 = [](Bytes& b, uint32_t v) { b.push_back(v & 0xff), b.push_back((v >> 8) & 0xff); };
        auto p32 = [&](Bytes& b, uint32_t v) { p16(b, v & 0xffff), p16(b, v >> 16); };
        auto p64 = [&](Bytes& b, uint64_t v) { p32(b, static_cast<uint32_t>(v)), p32(b, static_cast<uint32_t>(v >> 32)); };
        const size_t base = prefix.size();
        for (const Entry& e : entries) {
            // Methods other than 8 keep data as it is, so an entry can claim a method that was not
            // applied.
            Bytes stored = e.method == 8 ? (e.deflated ? *e.deflated : RawDeflate(e.data)) : e.data;
            uint32_t crc = e.dataCrc.value_or(Crc(e.data));
            const uint32_t size = e.dataSize.value_or(static_cast<uint32_t>(e.data.size()));
            // Must be taken before the local header is appended, because the directory points at
            // the header's first byte.
            uint32_t offset = static_cast<uint32_t>(out.size() - base);
            std::string lname = e.localName.value_or(e.name);
            p32(out, 0x04034b50), p16(out, 20), p16(out, e.flags), p16(out, e.localMethod.value_or(e.method));
            p32(out, 0x00210000);  // 1980-01-01
            p32(out, e.localCrc.value_or(crc));
            p32(out, static_cast<uint32_t>(stored.size())), p32(out, size);
            p16(out, static_cast<uint32_t>(lname.size())), p16(out, 0);
            out.insert(out.end(), lname.begin(), lname.end());
            out.insert(out.end(), stored.begin(), stored.end());

            Bytes extra;
            if (e.zip64) {
                // Header ID 1, then 24 bytes for three 64-bit values, in the order the format
                // fixes.
                p16(extra, 1), p16(extra, 24);
                p64(extra, e.data.size()), p64(extra, stored.size()), p64(extra, offset);
            }
            p32(dir, 0x02014b50), p16(dir, 20), p16(dir, 20), p16(dir, e.flags), p16(dir, e.method);
            p32(dir, 0x00210000);
            p32(dir, e.crc.value_or(crc));
            p32(dir, e.zip64 ? 0xffffffffu : e.csize.value_or(static_cast<uint32_t>(stored.size())));
            p32(dir, e.zip64 ? 0xffffffffu : e.usize.value_or(size));
            p16(dir, static_cast<uint32_t>(e.name.size())), p16(dir, static_cast<uint32_t>(extra.size())), p16(dir, 0);
            p16(dir, 0), p16(dir, 0), p32(dir, 0), p32(dir, e.zip64 ? 0xffffffffu : offset);
            dir.insert(dir.end(), e.name.begin(), e.name.end());
            dir.insert(dir.end(), extra.begin(), extra.end());
        }
        uint32_t dirOffset = static_cast<uint32_t>(out.size() - base);
        out.insert(out.end(), dir.begin(), dir.end());
        const uint32_t n = static_cast<uint32_t>(entries.size());
        if (zip64End) {
            uint64_t at = out.size() - base;
            // 44 counts what follows the size field: 2 + 2 + 4 + 4 + 4 * 8.
            p32(out, 0x06064b50), p64(out, 44), p16(out, 45), p16(out, 45), p32(out, 0), p32(out, 0);
            p64(out, n), p64(out, n), p64(out, dir.size()), p64(out, dirOffset);
            p32(out, 0x07064b50), p32(out, 0), p64(out, at), p32(out, 1);
        }
        p32(out, 0x06054b50), p16(out, disk.value_or(0)), p16(out, dirDisk.value_or(0));
        p16(out, zip64End ? 0xffff : entriesHere.value_or(n)), p16(out, zip64End ? 0xffff : entriesTotal.value_or(n));
        p32(out, zip64End ? 0xffffffffu : static_cast<uint32_t>(dir.size()));
        p32(out, zip64End ? 0xffffffffu : dirOffset + dirOffsetDelta.value_or(0));
        p16(out, static_cast<uint32_t>(comment.size()));
        out.insert(out.end(), comment.begin(), comment.end());
        return out;
    }
};

using support::Exists;
using support::ReadFile;
using support::Run;
using support::TempDir;
using support::WriteFile;

// Runs a Python program with Debian's interpreter; its exit status.
inline int Python(const TempDir& dir, const std::string& program) {
    std::string script = dir / "script.py";
    WriteFile(script, Text(program));
    // Runs inside the folder, so the program can open files there by bare name.
    return Run("cd '" + dir.path() + "' && /usr/bin/python3 '" + script + "'");
}

}  // namespace zipfix
