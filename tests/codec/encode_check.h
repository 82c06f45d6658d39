/*
 * Turns planar test clips into encoded streams and cross-checks the result. A clip, generated here
 * or by ffmpeg, is copied frame by frame into the caller's layout and handed to the encoder, whose
 * callbacks drain units and reconstructions into an Encoded. EncodeClip adds sizes, statistics and
 * the expected header sections after each frame, and CheckStream later reads that one record. The
 * callback object must be wired to its encoder and its Encoded before the first frame, and the
 * options parsed before Init.
 */
#pragma once
// The stream check of encoder tests: a clip is encoded through EncoderImpl
// while every NAL unit, reconstruction and header record is collected; then
// ffmpeg (-err_detect explode -xerror, nothing on stderr) and our own
// decoder must both decode the stream to exactly the reconstructions, and
// every SPS, PPS and slice-header element that trace_headers prints must
// equal the encoder's record. Peers run on the host only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/param_sets.h"
#include "decode_harness.h"
#include "support/support.h"
#include "encoder/encoder_impl.h"
#include "trace_headers.h"

namespace enccheck {

// Planar I420 frames of w x h, chroma (w + 1) / 2 x (h + 1) / 2.
struct Clip {
    int width = 0, height = 0, frames = 0;
    // Frames lie back to back without padding, each as Y, then U, then V.
    std::vector<uint8_t> data;
    // Chroma sizes round up: a 177 x 99 frame takes 177 * 99 + 2 * 89 * 50 = 26423 bytes.
    size_t FrameBytes() const { return size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2); }
    const uint8_t* Frame(int i) const { return data.data() + FrameBytes() * size_t(i); }
};

// A clip from an ffmpeg lavfi source ("testsrc2", "mandelbrot", ...), made
// once per process; a source with its own arguments ("testsrc2=size=...")
// is taken as it stands, so filters can cut the clip from it. Odd sizes are
// cut from the next even size (the sources make even sizes only).
inline Clip MakeClip(const std::string& source, int w, int h, int frames, const std::string& filters = "") {
    const int ew = (w + 1) & ~1, eh = (h + 1) & ~1;
    const std::string size = std::to_string(ew) + "x" + std::to_string(eh);
    // Everything that shapes the clip goes into the file name, since an existing file is reused
    // without running ffmpeg. The size in it is the even one, so 177 x 99 and 178 x 100 share a
    // file and differ only in the cut below.
    std::string tag = source + filters + size + "_" + std::to_string(frames);
    for (char& c : tag)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    const std::string name = harness::WorkDir() + "/clip_" + tag + ".yuv";
    if (!std::filesystem::exists(name))
        harness::Shell("ffmpeg -v error -f lavfi -i \"" + source +
                       (source.find('=') == std::string::npos ? "=size=" + size + ":rate=25" : "") + "\" " +
                       (filters.empty() ? "" : "-vf \"" + filters + "\" ") + "-frames:v " + std::to_string(frames) +
                       " -pix_fmt yuv420p -f rawvideo -y " + name);
    Clip even;
    even.width = ew;
    even.height = eh;
    even.data = harness::ReadFile(name);
    // Counted from the bytes that arrived, not from the request: a source that ends early gives a
    // shorter clip, and CheckPeerRow tests for that.
    even.frames = int(even.data.size() / even.FrameBytes());
    if (ew == w && eh == h) return even;
    Clip c;
    c.width = w;
    c.height = h;
    c.frames = even.frames;
    const int cw = ew / 2, ch = eh / 2;  // equal to (w + 1) / 2 and (h + 1) / 2
    for (int i = 0; i < c.frames; ++i) {
        const uint8_t* f = even.Frame(i);
        // Cutting to an odd size drops the last luma column or row. For 177 x 99, each 178-sample
        // row gives 177 and the 100th row is left out, while the 89 x 50 chroma planes are kept
        // whole.
        for (int y = 0; y < h; ++y) c.data.insert(c.data.end(), f + size_t(y) * ew, f + size_t(y) * ew + w);
        for (int plane = 0; plane < 2; ++plane) {
            const uint8_t* p = f + size_t(ew) * eh + size_t(plane) * cw * ch;
            c.data.insert(c.data.end(), p, p + size_t(cw) * ch);
        }
    }
    return c;
}

// A clip made here: gradients, a square moving by 4 samples a frame and
// pseudo-random texture of +-noise.
inline Clip Synthetic(int w, int h, int frames, uint32_t seed, int noise) {
    Clip c;
    c.width = w;
    c.height = h;
    c.frames = frames;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A linear congruential step modulo 2^32. Only the top byte is used below, because
                // the low bits of such a generator repeat after short periods. The seed is a
                // by-value argument, so equal arguments give an equal clip.
                seed = seed * 1664525u + 1013904223u;
                int v = (x * 3 + y * 2 + f * 5) & 255;
                if (x > 20 + 4 * f && x < 60 + 4 * f && y > 30 && y < 70) v = 230 - y;
                // For noise = 6 the remainder is 0..12, so the offset is -6..6. With noise = 0 the
                // divisor is 1 and the offset is 0.
                v += int(seed >> 24) % (2 * noise + 1) - noise;
                // The clamp must come before the narrowing: 255 + 6 would otherwise wrap to 5.
                c.data.push_back(uint8_t(std::clamp(v, 0, 255)));
            }
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) c.data.push_back(uint8_t(p ? 128 + (x - y) / 2 : 100 + x / 2 + f));
    }
    return c;
}

// Full-range uniform noise in every plane.
inline Clip Noise(int w, int h, int frames, uint32_t seed) {
    Clip c;
    c.width = w;
    c.height = h;
    c.frames = frames;
    // The planes are contiguous and all get the same treatment, so the whole clip is filled as one
    // run of bytes.
    for (size_t i = 0; i < c.FrameBytes() * size_t(frames); ++i) {
        seed = seed * 1664525u + 1013904223u;
        c.data.push_back(uint8_t(seed >> 24));
    }
    return c;
}

// One frame in the caller's layout of a fourcc, with an even stride.
struct InputFrame {
    std::vector<uint8_t> luma, chroma1, chroma2;
    // Its plane pointers lead into the vectors above, so an InputFrame must outlive the Encode
    // call that reads the record. Moving it keeps the pointers good; a copy's record would still
    // point into the original.
    VELTO::InputPicture record{};
};

// Copies one frame row by row into planes with the given padding. padStride must be even, because
// the I420 chroma stride is stride / 2: width 177 gives a luma stride of 178 and a chroma stride
// of 89.
inline InputFrame Layout(const Clip& clip, int index, uint32_t fourcc, int padStride = 0) {
    InputFrame f;
    const int w = clip.width, h = clip.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int stride = ((w + 1) & ~1) + padStride;
    const uint8_t* y = clip.Frame(index);
    const uint8_t* u = y + size_t(w) * h;
    const uint8_t* v = u + size_t(cw) * ch;
    f.luma.assign(size_t(stride) * h, 0);
    for (int r = 0; r < h; ++r) std::memcpy(&f.luma[size_t(r) * stride], y + size_t(r) * w, size_t(w));
    if (fourcc == VELTO::kFourccI420) {
        f.chroma1.assign(size_t(stride / 2) * ch, 0);
        f.chroma2.assign(size_t(stride / 2) * ch, 0);
        for (int r = 0; r < ch; ++r) {
            std::memcpy(&f.chroma1[size_t(r) * (stride / 2)], u + size_t(r) * cw, size_t(cw));
            std::memcpy(&f.chroma2[size_t(r) * (stride / 2)], v + size_t(r) * cw, size_t(cw));
        }
    } else {
        f.chroma1.assign(size_t(stride) * ch, 0);
        // Any fourcc but I420 gets one interleaved chroma plane, U first except for NV21.
        const bool swap = fourcc == VELTO::kFourccNV21;
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                // The pairs fill 2 * cw bytes, one more than an odd width; the stride rounded up
                // to even makes room for that. At width 177, the last pair lands in bytes 176 and
                // 177 of a 178-byte row.
                f.chroma1[size_t(r) * stride + 2 * c] = (swap ? v : u)[size_t(r) * cw + c];
                f.chroma1[size_t(r) * stride + 2 * c + 1] = (swap ? u : v)[size_t(r) * cw + c];
            }
    }
    f.record.luma = f.luma.data();
    f.record.chroma1 = f.chroma1.data();
    // Interleaved layouts leave chroma2 empty and pass null for it.
    f.record.chroma2 = f.chroma2.empty() ? nullptr : f.chroma2.data();
    f.record.width = w;
    f.record.height = h;
    f.record.stride = stride;
    f.record.fourcc = fourcc;
    return f;
}

using Fields = std::map<std::string, int64_t>;

// What the encoder says it wrote, section by section.
struct Section {
    std::string kind;  // "sps", "pps", "slice"
    Fields fields;
};

// The keys must be spelled as trace_headers prints them, which can differ from the struct member,
// as for gaps_in_frame_num_allowed_flag. CheckStream fails on a key that was not traced, so an
// element belongs here only when the stream carries it; the VUI entries therefore need an encoder
// that writes the bitstream restriction.
inline Fields SpsFields(const VELTO::SeqParameterSet& s) {
    Fields f{{"profile_idc", s.profile_idc},
             {"constraint_set0_flag", s.constraint_set0_flag},
             {"constraint_set1_flag", s.constraint_set1_flag},
             {"constraint_set2_flag", s.constraint_set2_flag},
             {"constraint_set3_flag", s.constraint_set3_flag},
             {"level_idc", s.level_idc},
             {"seq_parameter_set_id", s.seq_parameter_set_id},
             {"log2_max_frame_num_minus4", s.log2_max_frame_num_minus4},
             {"pic_order_cnt_type", s.pic_order_cnt_type},
             {"log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4},
             {"max_num_ref_frames", s.max_num_ref_frames},
             {"gaps_in_frame_num_allowed_flag", s.gaps_in_frame_num_value_allowed_flag},
             {"pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1},
             {"pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1},
             {"frame_mbs_only_flag", s.frame_mbs_only_flag},
             {"direct_8x8_inference_flag", s.direct_8x8_inference_flag},
             {"frame_cropping_flag", s.frame_cropping_flag},
             {"vui_parameters_present_flag", s.vui_parameters_present_flag},
             {"bitstream_restriction_flag", s.vui.bitstream_restriction_flag},
             {"motion_vectors_over_pic_boundaries_flag", s.vui.motion_vectors_over_pic_boundaries_flag},
             {"log2_max_mv_length_horizontal", s.vui.log2_max_mv_length_horizontal},
             {"log2_max_mv_length_vertical", s.vui.log2_max_mv_length_vertical},
             {"max_num_reorder_frames", s.vui.max_num_reorder_frames},
             {"max_dec_frame_buffering", s.vui.max_dec_frame_buffering}};
    // The syntax has chroma_format_idc for High (100) but not for Baseline or Main, where listing
    // it would fail as not traced.
    if (s.profile_idc == 100) f["chroma_format_idc"] = s.chroma_format_idc;
    // The offsets are coded only behind this flag. Left and top offsets are not listed and so not
    // compared.
    if (s.frame_cropping_flag) {
        f["frame_crop_right_offset"] = s.frame_crop_right_offset;
        f["frame_crop_bottom_offset"] = s.frame_crop_bottom_offset;
    }
    return f;
}

inline Fields PpsFields(const VELTO::PicParameterSet& p) {
    Fields f{{"pic_parameter_set_id", p.pic_parameter_set_id},
             {"entropy_coding_mode_flag", p.entropy_coding_mode_flag},
             {"num_slice_groups_minus1", p.num_slice_groups_minus1},
             {"num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1},
             {"weighted_pred_flag", p.weighted_pred_flag},
             {"pic_init_qp_minus26", p.pic_init_qp_minus26},
             {"chroma_qp_index_offset", p.chroma_qp_index_offset},
             {"deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag},
             {"constrained_intra_pred_flag", p.constrained_intra_pred_flag}};
    // The flag sits in the optional tail of the PPS, so it is expected for High only. Without a
    // linked SPS the profile is unknown and the flag is left out.
    if (p.sps && p.sps->profile_idc == 100) f["transform_8x8_mode_flag"] = p.transform_8x8_mode_flag;
    return f;
}

// firstMb comes separately because EncodeClip uses one header record for all slices of a picture
// and varies only this value.
inline Fields SliceFields(const VELTO::SliceHeader& s, uint32_t firstMb) {
    Fields f{{"first_mb_in_slice", firstMb},
             {"slice_type", s.slice_type_raw},
             {"frame_num", s.frame_num},
             {"pic_order_cnt_lsb", s.pic_order_cnt_lsb},
             {"slice_qp_delta", s.slice_qp_delta},
             {"disable_deblocking_filter_idc", s.disable_deblocking_filter_idc}};
    // Only IDR slices carry idr_pic_id.
    if (s.IdrPicFlag) f["idr_pic_id"] = s.idr_pic_id;
    return f;
}

struct Encoded {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> recon;  // cropped I420 of every frame, in output order
    int reconFrames = 0;
    int outW = 0, outH = 0;
    std::vector<Section> sections;
    // frameSizes and idr get one entry per Encode in step, also for a frame of size 0, so an index
    // is the number of the input frame.
    std::vector<int> frameSizes;  // OUT_FRAME_SIZE per Encode
    std::vector<bool> idr;
    uint32_t maxMbBits = 0, pcm = 0;
    bool overflow = false;
    uint32_t typesI[56] = {}, typesP[56] = {};  // macroblocks by internal type in I and P pictures
    uint32_t fractionalMvs = 0;
    uint32_t refIndices[16] = {}, subTypes[4] = {};  // P pictures' 8x8 blocks (statistics of SliceStats)
    uint32_t outsideReads = 0;                       // reference reads formed beyond the padding
    uint32_t transform8x8 = 0, intra8x8 = 0;         // inter 8x8-transform and intra 8x8 macroblocks
};

// Pulls every unit and reconstruction inside the callbacks.
class Capture : public VELTO::EncoderCallback {
public:
    // Both pointers are dereferenced inside the callbacks and must be set before the encoder makes
    // one. They cannot come through a constructor, as the encoder itself is built with the address
    // of this object.
    VELTO::Encoder* encoder = nullptr;
    Encoded* out = nullptr;
    int NalReady() override {
        VELTO::NalUnit u{};
        while (encoder->GetNal(&u) == 0) out->stream.insert(out->stream.end(), u.data, u.data + u.size);
        return 0;
    }
    int ReconstructedReady() override {
        VELTO::OutputPicture p{};
        while (encoder->GetReconstructedPicture(&p) == 0) {
            // The crop is taken off here, so recon can be compared byte for byte with a decoder's
            // output.
            const int w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
            out->outW = w;
            out->outH = h;
            ++out->reconFrames;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = p.data + ptrdiff_t(p.cropTop + y) * p.stride + p.cropLeft;
                out->recon.insert(out->recon.end(), row, row + w);
            }
            // Chroma starts after all p.height luma rows, the cropped ones included; using h here
            // would land inside the luma plane.
            const uint8_t* chroma = p.data + ptrdiff_t(p.stride) * p.height;
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < h / 2; ++y) {
                    // The two chroma planes lie side by side: a row of the first fills the left
                    // half of a stride, the second starts stride / 2 further on, and both step
                    // down by the full stride. The halved sizes count on even cropped ones, which
                    // H.264 gives by cropping 4:2:0 pictures in steps of two luma samples.
                    const uint8_t* row = chroma + ptrdiff_t(p.cropTop / 2 + y) * p.stride + p.cropLeft / 2 +
                                         plane * (p.stride / 2);
                    out->recon.insert(out->recon.end(), row, row + w / 2);
                }
        }
        return 0;
    }
    int ParametersChanged(int32_t, const char*) override { return 0; }
};

// An encoder whose outputs a Capture collects, set up with options and Init.
struct Session {
    // The order of the three members matters: enc is built with the address of cap, and it is
    // destroyed first, while cap and e still exist. cap and enc hold addresses of members, so a
    // Session must stay where it was built.
    Encoded e;
    Capture cap;
    VELTO::EncoderImpl enc{&cap, nullptr};
    // Unlike EncodeClip, this adds no picture size, so options has to contain WIDTH and HEIGHT.
    explicit Session(const std::string& options) {
        cap.out = &e;
        cap.encoder = &enc;
        EXPECT_EQ(enc.GetParameters()->ParseString(options.c_str(), nullptr, 0), 0) << options;
        enc.Init();
    }
    int Encode(const Clip& clip, int frame, uint32_t fourcc = VELTO::kFourccI420) {
        // f holds the planes until Encode has returned.
        InputFrame f = Layout(clip, frame, fourcc);
        return enc.Encode(&f.record);
    }
};

// Called before each Encode with the frame index (option changes).
using FrameHook = std::function<void(VELTO::EncoderImpl&, int)>;

// Encodes the first frames of a clip with a fresh encoder and gathers everything CheckStream
// needs. A negative count takes the whole clip, and one beyond its length is cut to it. Failures
// are reported with EXPECT because ASSERT needs a function returning void.
inline Encoded EncodeClip(const Clip& clip, const std::string& options, uint32_t fourcc = VELTO::kFourccI420,
                          int frames = -1, const FrameHook& hook = nullptr) {
    Encoded e;
    Capture cap;
    cap.out = &e;
    VELTO::EncoderImpl enc(&cap, nullptr);
    cap.encoder = &enc;
    const std::string text = "WIDTH " + std::to_string(clip.width) + " HEIGHT " + std::to_string(clip.height) + " " +
                             options;
    EXPECT_EQ(enc.GetParameters()->ParseString(text.c_str(), nullptr, 0), 0) << text;
    enc.Init();
    const int n = frames < 0 ? clip.frames : std::min(frames, clip.frames);
    for (int i = 0; i < n; ++i) {
        // The hook runs before frame i is handed over, so the options it sets are in place for
        // that Encode.
        if (hook) hook(enc, i);
        InputFrame f = Layout(clip, i, fourcc);
        EXPECT_EQ(enc.Encode(&f.record), 0);
        VELTO::Options* r = enc.GetResults();
        const int size = r->GetInt(VELTO::kOutFrameSize);
        e.frameSizes.push_back(size);
        // Pushed before the statistics are added, since the choice between typesI and typesP below
        // reads idr.back().
        e.idr.push_back(r->GetBool(VELTO::kOutIsIdrFrame) != 0);
        const VELTO::CodedFrameInfo& info = enc.LastFrame();
        e.maxMbBits = std::max(e.maxMbBits, info.stats.maxMbBits);
        e.pcm += info.stats.pcmMacroblocks;
        e.overflow |= info.overflow != 0;
        // The split is by IDR or not: each picture that is not IDR counts in typesP.
        for (int t = 0; t < 56; ++t) (e.idr.back() ? e.typesI : e.typesP)[t] += info.stats.mbTypes[t];
        e.fractionalMvs += info.stats.fractionalMvs;
        for (int k = 0; k < 16; ++k) e.refIndices[k] += info.stats.refIndices[k];
        for (int k = 0; k < 4; ++k) e.subTypes[k] += info.stats.subTypes[k];
        e.outsideReads += info.stats.outsideReads;
        e.transform8x8 += info.stats.transform8x8;
        e.intra8x8 += info.stats.intra8x8;
        // A frame that produced no bytes has no headers to expect, so it adds no sections.
        if (size == 0) continue;
        const VELTO::SliceHeader& s = enc.LastSliceHeader();
        // Each IDR picture is expected to bring its own SPS and PPS ahead of its slices.
        // CheckStream pairs sections by position, so this order must match the stream's.
        if (s.IdrPicFlag) {
            e.sections.push_back({"sps", SpsFields(*enc.Sps())});
            e.sections.push_back({"pps", PpsFields(*enc.Pps())});
        }
        for (int k = 0; k < info.sliceCount; ++k) e.sections.push_back({"slice", SliceFields(s, info.firstMb[k])});
    }
    enc.Flush();
    return e;
}

// The sections trace_headers prints, each restricted to the names the
// encoder's side lists.
inline std::vector<Section> TracedSections(const std::string& file) {
    // Builds the list by state: a known title opens a section, and the untitled entries after it
    // become that section's fields.
    std::vector<Section> out;
    bool inPackets = false;  // extradata repeats the first parameter sets
    for (const peer::TraceEntry& t : peer::TraceHeaders(file)) {
        // rfind with position 0 tests for a prefix. What comes before the first packet is skipped,
        // or the parameter sets would be counted twice and shift all later sections.
        if (t.title.rfind("Packet:", 0) == 0) inPackets = true;
        if (!inPackets) continue;
        if (!t.title.empty()) {
            if (t.title.find("Sequence Parameter Set") != std::string::npos)
                out.push_back({"sps", {}});
            else if (t.title.find("Picture Parameter Set") != std::string::npos)
                out.push_back({"pps", {}});
            else if (t.title.find("Slice Header") != std::string::npos)
                out.push_back({"slice", {}});
            continue;
        }
        // emplace keeps the first value of a repeated name. Other titles open no section, so
        // fields behind them go to the section before, where they cannot replace a value already
        // read.
        if (!out.empty()) out.back().fields.emplace(t.name, t.value);
    }
    return out;
}

// Returns the index of the first unequal byte, or the shorter length when one vector begins with
// the other: {1, 2, 3} and {1, 2, 4} give 2, {1, 2} and {1, 2, 4} also give 2.
inline size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// ffmpeg and DecoderImpl decode e.stream to e.recon; trace_headers shows the
// records; the encoder formed no reference read beyond a plane's padding.
// name tags the fixture files.
inline void CheckStream(const Encoded& e, const std::string& name) {
    ASSERT_FALSE(e.stream.empty()) << name;
    // Also guards the division by reconFrames below; ASSERT leaves the function at once.
    ASSERT_GT(e.reconFrames, 0) << name;
    EXPECT_EQ(e.outsideReads, 0u) << name << ": reference reads beyond the padding";
    const size_t frameBytes = e.recon.size() / size_t(e.reconFrames);
    {
        harness::Collector ours = harness::DecodeStream(e.stream, 4093);
        EXPECT_EQ(ours.pictures, e.reconFrames) << name;
        EXPECT_EQ(ours.frames.size(), e.recon.size()) << name;
        // A result equal to e.recon.size() means all of recon was matched, but extra decoded bytes
        // would give it too, so the sizes are compared separately. For 96 x 80 a frame is 11520
        // bytes, and a difference at 23050 is reported as frame 2, byte 10.
        const size_t d = FirstDifference(ours.frames, e.recon);
        EXPECT_EQ(d, e.recon.size()) << name << ": our decoder differs in frame " << d / frameBytes << " at byte "
                                     << d % frameBytes;
        for (int q : ours.quality) EXPECT_EQ(q, 0) << name;
    }
#if !defined(__arm__)
    const std::string file = harness::WorkDir() + "/" + name + ".264";
    const std::string yuv = harness::WorkDir() + "/" + name + ".yuv";
    {
        // The inner block closes the file, so all bytes are written out before ffmpeg opens it.
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(e.stream.data()), std::streamsize(e.stream.size()));
    }
    // 2>&1 puts ffmpeg's messages into the returned text, where a single one is enough to fail the
    // check.
    const std::string errors = support::Output("ffmpeg -v error -err_detect explode -xerror -i " + file +
                                           " -f rawvideo -pix_fmt yuv420p -y " + yuv + " 2>&1");
    EXPECT_EQ(errors, "") << name;
    const std::vector<uint8_t> theirs = harness::ReadFile(yuv);
    EXPECT_EQ(theirs.size(), e.recon.size()) << name;
    const size_t f = FirstDifference(theirs, e.recon);
    EXPECT_EQ(f, e.recon.size()) << name << ": ffmpeg differs in frame " << f / frameBytes << " at byte "
                                 << f % frameBytes;
    if (e.sections.empty()) return;  // a test that checks no headers
    const std::vector<Section> traced = TracedSections(file);
    // The loop indexes both lists with i, so a different count must stop here.
    ASSERT_EQ(traced.size(), e.sections.size()) << name;
    for (size_t i = 0; i < traced.size(); ++i) {
        EXPECT_EQ(traced[i].kind, e.sections[i].kind) << name << " section " << i;
        // The encoder's record decides what is compared; further names in the trace are passed
        // over.
        for (const auto& [key, value] : e.sections[i].fields) {
            auto it = traced[i].fields.find(key);
            // A name missing from the trace is a failure of its own, and the loop goes on to
            // report the remaining fields.
            if (it == traced[i].fields.end()) {
                ADD_FAILURE() << name << " section " << i << " (" << e.sections[i].kind << "): " << key
                              << " not traced";
                continue;
            }
            EXPECT_EQ(it->second, value) << name << " section " << i << " (" << e.sections[i].kind << "): " << key;
        }
    }
#endif
}

// A row of the peer tables: a clip from an ffmpeg source and filters,
// coded with options through the stream check.
struct PeerRow {
    int w, h;
    const char* source;
    const char* filters;
    const char* options;
};

// The testsrc2 picture that pans crop out of.
constexpr const char* kPanSource = "testsrc2=size=352x288:rate=25";

// Takes a table row through clip, encoder and CheckStream, and returns the Encoded for the
// caller's own checks on statistics. The tag and the size name the stream files.
inline Encoded CheckPeerRow(const PeerRow& r, int frames, const std::string& tag) {
    const Clip clip = MakeClip(r.source, r.w, r.h, frames, r.filters);
    EXPECT_EQ(clip.frames, frames);
    Encoded e = EncodeClip(clip, std::string("GOP_MAX_LENGTH 300 ") + r.options);
    EXPECT_FALSE(e.overflow) << r.options;
    // H.264 limits a coded macroblock to 3200 bits; larger ones have to go as I_PCM, whose 384
    // samples take 3072.
    EXPECT_LE(e.maxMbBits, 3200u) << r.options;
    CheckStream(e, tag + "_" + std::to_string(r.w) + "x" + std::to_string(r.h));
    return e;
}

}  // namespace enccheck
