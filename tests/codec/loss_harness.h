#pragma once
// Loss on the way to the decoder: an Annex B stream cut into access units
// and slices, fed one access unit at a time with "DISPLAY_NUM" set as a host
// sets it, with chosen slices or whole access units dropped (a dropped
// access unit is concealed through ConcealLostFrame, as a host that learns
// of the loss would); every output picture is kept as cropped I420 with its
// quality index and metric.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode_harness.h"
#include "decoder/decoder_impl.h"
#include "vyxvelto.h"

namespace loss {

struct Unit {
    size_t offset = 0, size = 0;  // start code included
    int type = 0;
    uint32_t firstMb = 0;  // slices
};

// First unsigned Exp-Golomb value of a slice payload (first_mb_in_slice).
inline uint32_t FirstUe(const uint8_t* p, size_t n) {
    uint64_t bits = 0;
    int have = 0;
    size_t i = 0;
    while (have <= 56 && i < n) {
        bits |= uint64_t(p[i++]) << (56 - have);
        have += 8;
    }
    int zeros = 0;
    while (zeros < 31 && !(bits & (uint64_t{1} << 63))) {
        ++zeros;
        bits <<= 1;
    }
    bits <<= 1;
    return uint32_t((uint64_t{1} << zeros) - 1 + (zeros ? bits >> (64 - zeros) : 0));
}

inline std::vector<Unit> Units(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<Unit> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        Unit u;
        u.offset = starts[k];
        u.size = (k + 1 < starts.size() ? starts[k + 1] : s.size()) - u.offset;
        size_t h = u.offset;
        while (s[h] == 0) ++h;
        ++h;  // the 01
        if (h >= s.size()) break;
        u.type = s[h] & 31;
        if (u.type == 1 || u.type == 5) u.firstMb = FirstUe(s.data() + h + 1, u.offset + u.size - h - 1);
        out.push_back(u);
    }
    return out;
}

// Access units: each picture's slices with the parameter sets and SEI units
// before them.
struct AccessUnit {
    std::vector<Unit> units;
    int slices = 0;
    bool idr = false;
};

inline std::vector<AccessUnit> AccessUnits(const std::vector<uint8_t>& s) {
    std::vector<AccessUnit> out;
    AccessUnit cur;
    bool inPicture = false;
    for (const Unit& u : Units(s)) {
        const bool slice = u.type == 1 || u.type == 5;
        if ((slice && u.firstMb == 0 && inPicture) || (!slice && inPicture)) {
            out.push_back(cur);
            cur = AccessUnit{};
            inPicture = false;
        }
        cur.units.push_back(u);
        if (slice) {
            ++cur.slices;
            cur.idr |= u.type == 5;
            inPicture = true;
        }
    }
    if (inPicture) out.push_back(cur);
    return out;
}

struct Picture {
    std::vector<uint8_t> i420;
    int index = 0;
    float metric = 0;
};

struct Settings {
    int mode = 0;
    int granularity = 16;
    bool filter = false;
    bool concealLost = true;  // ConcealLostFrame for each dropped access unit
    bool displayNumbers = true;
};

// What is lost: the whole access unit (slice -1) or one of its slices.
using DropFn = std::function<bool(int au, int slice)>;

// Decodes the stream access unit by access unit; each one is fed whole
// with the end-of-stream flag so that it is decoded before the next
// "DISPLAY_NUM" is set. inspect, when given, runs after every unit fed.
inline std::vector<Picture> Decode(const std::vector<uint8_t>& s, const Settings& settings, const DropFn& drop,
                                   const std::function<void(VELTO::DecoderImpl&, int au)>& inspect = nullptr) {
    harness::Collector c;
    VELTO::DecoderImpl d(&c, nullptr);
    c.decoder = &d;
    std::vector<float> metrics;
    c.onPicture = [&](const VELTO::OutputPicture&) { metrics.push_back(d.GetResults()->GetFloat(VELTO::kOptQuality)); };
    VELTO::Options* o = d.GetParameters();
    o->SetInt(VELTO::kOptConcealmentMode, settings.mode);
    o->SetInt(VELTO::kOptConcealmentGranularity, settings.granularity);
    o->SetBool(VELTO::kOptConcealmentFilterMv, settings.filter ? 1 : 0);
    const std::vector<AccessUnit> units = AccessUnits(s);
    for (int a = 0; a < int(units.size()); ++a) {
        const AccessUnit& au = units[size_t(a)];
        if (drop && drop(a, -1)) {
            // Parameter sets still arrive (they travel apart from pictures).
            for (const Unit& u : au.units)
                if (u.type == 7 || u.type == 8) d.Decode(s.data() + u.offset, uint32_t(u.size), 1);
            if (settings.concealLost) d.ConcealLostFrame();
            if (inspect) inspect(d, a);
            continue;
        }
        if (settings.displayNumbers) o->SetInt(VELTO::kOptDisplayNum, a);
        std::vector<uint8_t> bytes;
        int slice = 0;
        for (const Unit& u : au.units) {
            const bool isSlice = u.type == 1 || u.type == 5;
            if (isSlice && drop && drop(a, slice++)) continue;
            bytes.insert(bytes.end(), s.begin() + ptrdiff_t(u.offset), s.begin() + ptrdiff_t(u.offset + u.size));
        }
        d.Decode(bytes.data(), uint32_t(bytes.size()), 1);
        if (inspect) inspect(d, a);
    }
    d.Flush();
    std::vector<Picture> out(c.frameEnds.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t from = i ? c.frameEnds[i - 1] : 0;
        out[i].i420.assign(c.frames.begin() + ptrdiff_t(from), c.frames.begin() + ptrdiff_t(c.frameEnds[i]));
        out[i].index = c.quality[i];
        out[i].metric = metrics[i];
    }
    return out;
}

// PSNR of the luma of two I420 pictures of one size (infinite when equal).
inline double LumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t lumaBytes) {
    double ssd = 0;
    for (size_t i = 0; i < lumaBytes && i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        ssd += d * d;
    }
    if (ssd == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(lumaBytes) / ssd);
}

}  // namespace loss
