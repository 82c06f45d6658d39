// Concealment on x264 streams made at test time, against ffmpeg's decode of
// the intact stream: frame_num gaps of many pictures, motion extrapolation on
// panning and zooming clips, refused B references, and a loss sweep over
// which the quality metric must rank the damage it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "decode_harness.h"
#include "loss_harness.h"

namespace {

using harness::ReadFile;
using harness::Shell;
using harness::WorkDir;

struct Clip {
    std::string yuv;
    int w, h, frames;
    size_t FrameBytes() const { return size_t(w) * h * 3 / 2; }
};

// A clip from an ffmpeg source and filters, made once per process.
Clip MakeClip(const std::string& name, const std::string& lavfi, int w, int h, int frames) {
    Clip c{WorkDir() + "/" + name + ".yuv", w, h, frames};
    if (!std::filesystem::exists(c.yuv))
        Shell("ffmpeg -v error -f lavfi -i \"" + lavfi + "\" -frames:v " + std::to_string(frames) +
              " -pix_fmt yuv420p -f rawvideo -y " + c.yuv);
    return c;
}

std::vector<uint8_t> X264(const Clip& c, const std::string& name, const std::string& options) {
    const std::string out = WorkDir() + "/" + name + ".264";
    EXPECT_TRUE(Shell("x264 --quiet --threads 1 --input-res " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                      " --fps 25 " + options + " -o " + out + " " + c.yuv));
    return ReadFile(out);
}

// ffmpeg's pictures of a stream, one I420 frame each.
std::vector<std::vector<uint8_t>> Ffmpeg(const std::vector<uint8_t>& stream, const std::string& name, size_t frameBytes) {
    const std::string in = WorkDir() + "/" + name + ".ref.264", out = in + ".yuv";
    support::WriteFile(in, stream);
    EXPECT_TRUE(Shell("ffmpeg -v error -i " + in + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -y " + out));
    const std::vector<uint8_t> all = ReadFile(out);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + ptrdiff_t(at), all.begin() + ptrdiff_t(at + frameBytes));
    return frames;
}

loss::DropFn DropRange(int from, int to) {
    return [from, to](int au, int slice) { return slice < 0 && au >= from && au <= to; };
}

// Gaps: two lost access units give two placeholders, a hundred give as many
// as the stream keeps references (4), each a copy under mode 1; an IDR
// after a gap gives none.
TEST(DecoderConcealPeers, FrameGaps) {
    const Clip clip = MakeClip("gap_src", "testsrc2=size=176x144:rate=25", 176, 144, 140);
    const auto s = X264(clip, "gap", "--ref 4 --keyint 1000 --bframes 0 --no-scenecut");
    const auto s60 = X264(clip, "gap_idr", "--ref 4 --keyint 60 --min-keyint 60 --bframes 0 --no-scenecut");
    struct Case {
        const std::vector<uint8_t>* stream;
        int from, to, placeholders;
    };
    for (const Case& k : {Case{&s, 20, 21, 2}, Case{&s, 10, 109, 4}, Case{&s60, 40, 59, 0}}) {
        SCOPED_TRACE(testing::Message() << k.from << ".." << k.to);
        loss::Settings st;
        st.mode = 1;
        st.concealLost = false;
        const auto pics = loss::Decode(*k.stream, st, DropRange(k.from, k.to));
        const int lost = k.to - k.from + 1;
        ASSERT_EQ(pics.size(), size_t(clip.frames - lost + k.placeholders));
        for (int i = 0; i < k.placeholders; ++i) {
            EXPECT_EQ(pics[size_t(k.from + i)].i420, pics[size_t(k.from - 1)].i420) << i;
            EXPECT_EQ(pics[size_t(k.from + i)].index, 1) << i;
        }
        if (!k.placeholders) {
            EXPECT_EQ(pics[size_t(k.from)].index, 0);
        }
    }
}

// Mode 2 on moving clips: each lost picture, concealed by ConcealLostFrame,
// comes closer to ffmpeg's intact decode than mode 1's copy at every
// granularity and filter setting; from the next IDR on the output equals
// ffmpeg's.
TEST(DecoderConcealPeers, MotionExtrapolation) {
    struct Source {
        const char* name;
        const char* lavfi;
    };
    for (const Source& src : {Source{"scroll", "testsrc2=size=352x288:rate=25,scroll=h=0.0113636:v=0.0069444"},
                              Source{"zoom", "mandelbrot=size=352x288:rate=25"}}) {
        SCOPED_TRACE(src.name);
        const Clip clip = MakeClip(src.name, src.lavfi, 352, 288, 40);
        const auto s = X264(clip, src.name, "--keyint 25 --min-keyint 25 --bframes 0 --no-scenecut");
        const auto ref = Ffmpeg(s, src.name, clip.FrameBytes());
        ASSERT_EQ(ref.size(), size_t(clip.frames));
        const size_t luma = size_t(clip.w) * clip.h;
        loss::Settings copy;
        copy.mode = 1;
        const auto copied = loss::Decode(s, copy, DropRange(10, 11));
        ASSERT_EQ(copied.size(), size_t(clip.frames));
        for (int g : {16, 8, 4})
            for (bool filter : {false, true}) {
                SCOPED_TRACE(testing::Message() << "granularity " << g << " filter " << filter);
                loss::Settings st;
                st.mode = 2;
                st.granularity = g;
                st.filter = filter;
                const auto pics = loss::Decode(s, st, DropRange(10, 11));
                ASSERT_EQ(pics.size(), size_t(clip.frames));
                for (int i : {10, 11}) {
                    const double p2 = loss::LumaPsnr(pics[size_t(i)].i420, ref[size_t(i)], luma);
                    const double p1 = loss::LumaPsnr(copied[size_t(i)].i420, ref[size_t(i)], luma);
                    std::printf("%s granularity %2d filter %d picture %d: extrapolated %.2f dB, copy %.2f dB, margin %+.2f dB\n",
                                src.name, g, filter, i, p2, p1, p2 - p1);
                    EXPECT_GT(p2, p1);
                    EXPECT_GE(pics[size_t(i)].index, 1);
                }
                for (int i = 25; i < clip.frames; ++i) {
                    EXPECT_EQ(pics[size_t(i)].i420, ref[size_t(i)]) << i;
                    EXPECT_EQ(pics[size_t(i)].index, 0) << i;
                }
            }
    }
}

// Refused B references: what follows them is damaged (at least index 1)
// until the next IDR, under every mode.
TEST(DecoderConcealPeers, RefusedBReferences) {
    const Clip clip = MakeClip("bref_src", "testsrc2=size=176x144:rate=25", 176, 144, 30);
    const auto s = X264(clip, "bref", "--bframes 2 --b-pyramid normal --keyint 1000");
    const auto units = loss::AccessUnits(s);
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        loss::Settings st;
        st.mode = mode;
        const auto pics = loss::Decode(s, st, nullptr);
        ASSERT_GT(pics.size(), 2u);
        EXPECT_EQ(pics[0].index, 0);
        EXPECT_EQ(pics[1].index, 0);  // the first P, before any B
        int damaged = 0;
        for (size_t i = 2; i < pics.size(); ++i) damaged += pics[i].index >= 1;
        EXPECT_EQ(damaged, int(pics.size()) - 2);
    }
}

// Ranks with ties sharing their mean rank.
std::vector<double> Ranks(const std::vector<double>& v) {
    std::vector<size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return v[a] < v[b]; });
    std::vector<double> r(v.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
        for (size_t k = i; k <= j; ++k) r[order[k]] = (double(i) + double(j)) / 2;
        i = j + 1;
    }
    return r;
}

double Spearman(const std::vector<double>& a, const std::vector<double>& b) {
    const auto ra = Ranks(a), rb = Ranks(b);
    const double n = double(a.size());
    const double ma = std::accumulate(ra.begin(), ra.end(), 0.0) / n, mb = std::accumulate(rb.begin(), rb.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < ra.size(); ++i) {
        sab += (ra[i] - ma) * (rb[i] - mb);
        saa += (ra[i] - ma) * (ra[i] - ma);
        sbb += (rb[i] - mb) * (rb[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// Slices dropped by a seeded pattern from a 300-picture CIF stream of four
// slices a picture: without loss every picture is intact; with it, the
// metric of the damaged pictures ranks with their PSNR against ffmpeg's
// intact decode.
TEST(DecoderConcealPeers, LossSweepRanksTheDamage) {
    const Clip clip = MakeClip("sweep_src", "testsrc2=size=352x288:rate=25", 352, 288, 300);
    const auto s = X264(clip, "sweep", "--bframes 0 --slices 4 --keyint 100 --min-keyint 100 --no-scenecut");
    const auto ref = Ffmpeg(s, "sweep", clip.FrameBytes());
    ASSERT_EQ(ref.size(), size_t(clip.frames));
    const size_t luma = size_t(clip.w) * clip.h;
    for (int mode : {2, 3}) {
        std::vector<double> metric, psnr;
        for (int percent : {0, 1, 3, 10})
            for (uint32_t seed = 1; seed <= (percent ? 3u : 1u); ++seed) {
                std::mt19937 rng(seed * 1000 + uint32_t(percent));
                std::vector<uint8_t> lost(size_t(clip.frames) * 4);
                for (auto& l : lost) l = rng() % 100 < uint32_t(percent);
                for (size_t au = 0; au < lost.size(); au += 4 * 100) lost[au] = lost[au + 1] = lost[au + 2] = lost[au + 3] = 0;
                loss::Settings st;
                st.mode = mode;
                const auto pics = loss::Decode(s, st, [&](int au, int slice) {
                    return slice >= 0 && lost[size_t(au) * 4 + size_t(slice)];
                });
                ASSERT_EQ(pics.size(), size_t(clip.frames));
                for (size_t i = 0; i < pics.size(); ++i) {
                    const double p = loss::LumaPsnr(pics[i].i420, ref[i], luma);
                    if (percent == 0) {
                        EXPECT_EQ(pics[i].index, 0) << i;
                        EXPECT_TRUE(std::isinf(p)) << i;
                    }
                    if (std::isinf(p)) continue;
                    EXPECT_GE(pics[i].index, 1) << "picture " << i << " differs but reports intact";
                    metric.push_back(pics[i].metric);
                    psnr.push_back(p);
                }
            }
        const double rho = Spearman(metric, psnr);
        std::printf("mode %d: %zu damaged pictures, Spearman %.3f\n", mode, metric.size(), rho);
        EXPECT_GT(rho, 0.5) << "mode " << mode;
    }
}

}  // namespace
