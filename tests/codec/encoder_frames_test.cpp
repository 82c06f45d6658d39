// The encoder's frame flow: GOP and forced IDRs, input formats and windows,
// fade-in, option changes, callbacks and the reconstruction record. Every
// stream passes the stream check (ffmpeg and our decoder bit-exact to the
// reconstructions, headers as recorded).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encode_check.h"
#include "encoder/encoder_impl.h"

namespace {

using enccheck::Clip;
using enccheck::EncodeClip;
using enccheck::Encoded;

// Turns the per-frame IDR flags into frame indices, so a test can state a GOP pattern as a plain
// list of numbers.
std::vector<int> IdrFrames(const Encoded& e) {
    std::vector<int> out;
    for (size_t i = 0; i < e.idr.size(); ++i)
        if (e.idr[i]) out.push_back(int(i));
    return out;
}

TEST(EncoderFrames, GopForcedIdrAndSizes) {
    struct Case {
        int w, h;
        const char* name;
    } cases[] = {{176, 144, "qcif"}, {177, 99, "odd"}};
    for (const Case& c : cases) {
        const Clip clip = enccheck::MakeClip("testsrc2", c.w, c.h, 30);
        ASSERT_EQ(clip.frames, 30);
        const Encoded e = EncodeClip(clip, "GOP_MAX_LENGTH 10 QP 30", VELTO::kFourccI420, -1,
                                     [](VELTO::EncoderImpl& enc, int i) {
                                         // The option is set once, at index 15, and no test code
                                         // clears it. The expected list has 15 but not 16, so one
                                         // request must yield one IDR.
                                         if (i == 15) enc.GetParameters()->SetBool(VELTO::kEncOptForceIdr, 1);
                                     });
        // A forced IDR does not restart the GOP count: after 15 the next one comes at 20, on the
        // multiple of 10, and not at 25.
        EXPECT_EQ(IdrFrames(e), (std::vector<int>{0, 10, 15, 20})) << c.name;
        EXPECT_EQ(e.reconFrames, 30);
        // Output sizes round up to even because 4:2:0 chroma has half the luma resolution: 177x99
        // becomes 178x100, while 176x144 stays as it is.
        EXPECT_EQ(e.outW, (c.w + 1) & ~1);
        EXPECT_EQ(e.outH, (c.h + 1) & ~1);
        enccheck::CheckStream(e, std::string("gop_") + c.name);
    }
}

TEST(EncoderFrames, FormatsGiveOneStream) {
    const Clip clip = enccheck::MakeClip("testsrc2", 48, 32, 4);
    const Encoded i420 = EncodeClip(clip, "GOP_MAX_LENGTH 2 QP 24", VELTO::kFourccI420);
    // The same samples arrive with interleaved chroma, in both orders. If U and V were swapped for
    // one of them, its reconstruction would differ from the planar one.
    for (uint32_t fourcc : {VELTO::kFourccNV12, VELTO::kFourccNV21}) {
        const Encoded other = EncodeClip(clip, "GOP_MAX_LENGTH 2 QP 24", fourcc);
        EXPECT_EQ(other.stream, i420.stream) << fourcc;
        EXPECT_EQ(other.recon, i420.recon) << fourcc;
    }
    // One stream check is enough here, since the loop has already required the other two streams
    // to be byte-equal to this one.
    enccheck::CheckStream(i420, "formats");
}

// A 320x240 record coded at 300x200 takes the centre window: the stream
// equals that of the window cut out beforehand.
TEST(EncoderFrames, LargerRecordCodesItsCentre) {
    const Clip big = enccheck::MakeClip("testsrc2", 320, 240, 2);
    Clip window;
    window.width = 300;
    window.height = 200;
    window.frames = 2;
    for (int i = 0; i < 2; ++i) {
        const uint8_t* f = big.Frame(i);
        // The luma window starts at column (320 - 300) / 2 = 10 and row (240 - 200) / 2 = 20, so
        // each row copies columns 10 to 309.
        for (int y = 0; y < 200; ++y) window.data.insert(window.data.end(), f + (y + 20) * 320 + 10, f + (y + 20) * 320 + 310);
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < 100; ++y) {
                // Chroma offsets are half the luma ones, 5 columns and 10 rows. The planes follow
                // the 320 * 240 luma bytes, each 160 * 120 bytes long, so p = 0 is the first
                // chroma plane and p = 1 the second.
                const uint8_t* row = f + 320 * 240 + p * 160 * 120 + (y + 10) * 160 + 5;
                window.data.insert(window.data.end(), row, row + 150);
            }
    }
    // The coded size is named in the options, apart from the clip's own 320x240. That difference
    // is what makes the encoder choose a window.
    enccheck::Session s("WIDTH 300 HEIGHT 200 GOP_MAX_LENGTH 1");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(s.Encode(big, i), 0);
    const Encoded cut = EncodeClip(window, "GOP_MAX_LENGTH 1");
    EXPECT_EQ(s.e.stream, cut.stream);
    EXPECT_EQ(s.e.recon, cut.recon);
    enccheck::CheckStream(s.e, "window");
}

// FADE_IN 4 codes the first four frames scaled by 0, 1/4, 2/4 and 3/4 (the
// stream equals that of a clip faded beforehand); the caller's buffers stay.
TEST(EncoderFrames, FadeInScalesACopy) {
    // Five frames against a fade of four: the last one must come out unscaled, which shows that
    // the fade ends.
    const Clip clip = enccheck::MakeClip("testsrc2", 32, 32, 5);
    Clip faded = clip;
    const size_t luma = 32 * 32, frame = clip.FrameBytes();
    for (int i = 0; i < 4; ++i)
        for (size_t k = 0; k < frame; ++k) {
            uint8_t& v = faded.data[frame * size_t(i) + k];
            // Luma scales towards 0 and chroma towards 127, with integer division that truncates
            // towards zero. For i = 1 a luma of 200 gives 50, and a chroma of 100 gives -27 / 4 +
            // 127 = -6 + 127 = 121. For i = 0 all chroma becomes 127. The encoder has to round the
            // same way, or the streams differ.
            v = uint8_t(k < luma ? v * i / 4 : (v - 127) * i / 4 + 127);
        }
    enccheck::Session s("WIDTH 32 HEIGHT 32 GOP_MAX_LENGTH 1 FADE_IN 4");
    for (int i = 0; i < 5; ++i) {
        // NV21 input sends the fade through interleaved chroma, while the reference clip is
        // encoded in the default layout.
        enccheck::InputFrame f = enccheck::Layout(clip, i, VELTO::kFourccNV21);
        // Copies taken before Encode, so a fade applied in place to the caller's planes would show
        // up in the comparisons below.
        const std::vector<uint8_t> lumaCopy = f.luma, chroma = f.chroma1;
        ASSERT_EQ(s.enc.Encode(&f.record), 0);
        EXPECT_EQ(f.luma, lumaCopy);
        EXPECT_EQ(f.chroma1, chroma);
    }
    const Encoded reference = EncodeClip(faded, "GOP_MAX_LENGTH 1");
    EXPECT_EQ(s.e.stream, reference.stream);
    enccheck::CheckStream(s.e, "fade");
}

TEST(EncoderFrames, WidthChangeStartsIdrWithNewSets) {
    const Clip a = enccheck::MakeClip("testsrc2", 64, 48, 3);
    const Clip b = enccheck::MakeClip("testsrc2", 80, 48, 3);
    // With a GOP of 100 no periodic IDR falls within the six frames, so the one expected at frame
    // 3 can only come from the new width.
    enccheck::Session s("WIDTH 64 HEIGHT 48 GOP_MAX_LENGTH 100");
    const Encoded& e = s.e;
    VELTO::EncoderImpl& enc = s.enc;
    std::vector<bool> idr;
    for (int i = 0; i < 6; ++i) {
        // The option changes just before the first 80-wide frame is passed in. The encoder is not
        // initialised again, so Encode itself has to pick up the new size.
        if (i == 3) enc.GetParameters()->SetInt(VELTO::kEncOptWidth, 80);
        ASSERT_EQ(s.Encode(i < 3 ? a : b, i % 3), 0);
        idr.push_back(enc.GetResults()->GetBool(VELTO::kOutIsIdrFrame) != 0);
    }
    EXPECT_EQ(idr, (std::vector<bool>{true, false, false, true, false, false}));
    // 80 / 16 - 1 = 4, so the active SPS describes the new width.
    EXPECT_EQ(enc.Sps()->pic_width_in_mbs_minus1, 4u);
    ASSERT_EQ(e.reconFrames, 6);
    // Our decoder takes the new size; ffmpeg without scaling writes each
    // frame at its own size.
    harness::Collector ours = harness::DecodeStream(e.stream, 1 << 20);
    EXPECT_EQ(ours.frames, e.recon);
#if !defined(__arm__)
    const std::string file = harness::WorkDir() + "/resize.264", yuv = harness::WorkDir() + "/resize.yuv";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(e.stream.data()),
                                               std::streamsize(e.stream.size()));
    // Standard error is folded into the captured output, so an empty string means that ffmpeg
    // reported no error at all on either side of the size change.
    EXPECT_EQ(support::Output("ffmpeg -v error -err_detect explode -xerror -i " + file +
                          " -autoscale 0 -f rawvideo -pix_fmt yuv420p -y " + yuv + " 2>&1"),
              "");
    // The file holds three 64x48 frames and then three 80x48 ones: 3 * 4608 + 3 * 5760 = 31104
    // bytes in 4:2:0, the same layout as the collected reconstructions.
    EXPECT_EQ(harness::ReadFile(yuv), e.recon);
#endif
}

// Refused input codes nothing.
TEST(EncoderFrames, RefusedInput) {
    VELTO::EncoderImpl enc(nullptr, nullptr);
    std::vector<uint8_t> y(64 * 64, 0), u(32 * 32, 128), v(32 * 32, 128);
    VELTO::InputPicture p{y.data(), u.data(), v.data(), 64, 64, 64, 0, VELTO::kFourccI420};
    // The options are already valid here, so the refusal that follows is due to the absent Init
    // alone.
    enc.GetParameters()->ParseString("WIDTH 64 HEIGHT 64", nullptr, 0);
    EXPECT_EQ(enc.Encode(&p), VELTO::kResultNull);  // before Init
    enc.Init();
    EXPECT_EQ(enc.Encode(nullptr), VELTO::kResultNull);
    struct Bad {
        const char* what;
        // Each record differs from the accepted one in a single field, so a refusal can be traced
        // to that field. The short stride is 32 bytes for rows of 64 samples.
        VELTO::InputPicture p;
    } bad[] = {
        {"null luma", {nullptr, u.data(), v.data(), 64, 64, 64, 0, VELTO::kFourccI420}},
        {"null chroma", {y.data(), nullptr, v.data(), 64, 64, 64, 0, VELTO::kFourccI420}},
        {"null V", {y.data(), u.data(), nullptr, 64, 64, 64, 0, VELTO::kFourccI420}},
        {"short stride", {y.data(), u.data(), v.data(), 64, 64, 32, 0, VELTO::kFourccI420}},
        {"fourcc", {y.data(), u.data(), v.data(), 64, 64, 64, 0, 0x32315559}},
    };
    for (Bad& b : bad) {
        EXPECT_EQ(enc.Encode(&b.p), VELTO::kResultNull) << b.what;
        // The counter is read after each refusal, so a record that is rejected but still counted
        // as added would be caught.
        EXPECT_EQ(enc.GetResults()->GetInt(VELTO::kStatFramesAdded), 0) << b.what;
    }
    // From here on the picture record is the good one and the option is at fault, which has its
    // own result code, distinct from that of a bad record.
    enc.GetParameters()->SetInt(VELTO::kEncOptWidth, 0);
    EXPECT_EQ(enc.Encode(&p), VELTO::kResultInvalidSize);
    // 19200 samples are 1200 macroblocks per row, while level 5.1 permits at most sqrt(8 * 36864),
    // about 543.
    enc.GetParameters()->SetInt(VELTO::kEncOptWidth, 64 * 300);  // beyond level 5.1
    EXPECT_EQ(enc.Encode(&p), VELTO::kResultInvalidSize);
    EXPECT_EQ(enc.GetResults()->GetInt(VELTO::kStatFramesAdded), 0);
    VELTO::NalUnit unit{};
    // Not even parameter sets may be queued by the refused calls.
    EXPECT_EQ(enc.GetNal(&unit), VELTO::kResultNone);
}

// A host that answers with its own pull, one that lets the encoder drop the
// outputs (-10), and one that never pulls reconstructions.
class Host : public VELTO::EncoderCallback {
public:
    // Must be set before the first Encode when pulling is on, because the callbacks dereference
    // it. It cannot be a constructor argument, since the encoder itself takes the host when it is
    // constructed.
    VELTO::Encoder* enc = nullptr;
    // Handed back unchanged from the callbacks. The default 0 goes with a host that has pulled its
    // outputs or will do so later.
    int nalAnswer = 0, reconAnswer = 0;
    bool pullNals = true, pullRecons = true;
    int nals = 0, recons = 0, changes = 0;
    std::string lastText;
    int NalReady() override {
        // Drains the queue until GetNal reports something other than 0, so one callback may count
        // several units.
        VELTO::NalUnit u{};
        while (pullNals && enc->GetNal(&u) == 0) ++nals;
        return nalAnswer;
    }
    int ReconstructedReady() override {
        VELTO::OutputPicture p{};
        while (pullRecons && enc->GetReconstructedPicture(&p) == 0) ++recons;
        return reconAnswer;
    }
    int ParametersChanged(int32_t, const char* text) override {
        ++changes;
        // Copies the text into a string, so the tests can compare it after the callback has
        // returned.
        lastText = text;
        return 0;
    }
};

TEST(EncoderFrames, Callbacks) {
    std::vector<uint8_t> y(32 * 32, 90), u(16 * 16, 100), v(16 * 16, 110);
    VELTO::InputPicture p{y.data(), u.data(), v.data(), 32, 32, 32, 0, VELTO::kFourccI420};
    VELTO::NalUnit unit{};
    {
        // No callback: the encoder drops its outputs itself.
        VELTO::EncoderImpl enc(nullptr, nullptr);
        enc.GetParameters()->ParseString("WIDTH 32 HEIGHT 32", nullptr, 0);
        enc.Init();
        for (int i = 0; i < 3; ++i) ASSERT_EQ(enc.Encode(&p), 0);
        EXPECT_EQ(enc.GetNal(&unit), VELTO::kResultNone);
        VELTO::OutputPicture pic{};
        EXPECT_EQ(enc.GetReconstructedPicture(&pic), VELTO::kResultNone);
    }
    {
        // -10 without pulling: the units are dropped, a later GetNal has none.
        Host h;
        // Only the units are left unpulled; reconstructions are still drained by the host. The
        // result therefore depends on the answer to NalReady.
        h.pullNals = false;
        h.nalAnswer = VELTO::kResultNotTaken;
        VELTO::EncoderImpl enc(&h, nullptr);
        h.enc = &enc;
        enc.GetParameters()->ParseString("WIDTH 32 HEIGHT 32", nullptr, 0);
        enc.Init();
        ASSERT_EQ(enc.Encode(&p), 0);
        EXPECT_EQ(enc.GetNal(&unit), VELTO::kResultNone);
    }
    {
        // Pulled after Encode instead of inside the callback; the host never
        // pulls reconstructions and the encoder keeps going.
        Host h;
        // Both answers stay 0 here, so unlike the -10 case the units must still be there for
        // GetNal after Encode returns.
        h.pullNals = h.pullRecons = false;
        VELTO::EncoderImpl enc(&h, nullptr);
        h.enc = &enc;
        enc.GetParameters()->ParseString("WIDTH 32 HEIGHT 32 GOP_MAX_LENGTH 5", nullptr, 0);
        enc.Init();
        // Forty frames make eight GOPs of five, long enough to show that reconstructions nobody
        // collects do not stall the encoder.
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(enc.Encode(&p), 0);
            int n = 0;
            while (enc.GetNal(&unit) == 0) {
                ASSERT_NE(unit.size, 0u);
                ++n;
            }
            // An IDR frame yields SPS, PPS and one slice, the others a single slice. The loop
            // above empties the queue each time, so n counts the units of this frame only.
            EXPECT_EQ(n, i % 5 == 0 ? 3 : 1) << i;
        }
        EXPECT_EQ(enc.GetResults()->GetInt(VELTO::kStatFramesCoded), 40);
    }
    {
        // Changed options are announced as PrintChanged shows them.
        Host h;
        VELTO::EncoderImpl enc(&h, nullptr);
        h.enc = &enc;
        auto* options = static_cast<VELTO::OptionsImpl*>(enc.GetParameters());
        options->ParseString("WIDTH 32 HEIGHT 32 QP 30", nullptr, 0);
        // Captured before Encode, so the expected text does not depend on what the encoder does to
        // the options while coding.
        const std::string expected = options->PrintChanged();
        enc.Init();
        ASSERT_EQ(enc.Encode(&p), 0);
        EXPECT_EQ(h.lastText, expected);
        // The three options arrive in one announcement, and the next Encode, with nothing set in
        // between, must add none.
        EXPECT_EQ(h.changes, 1);
        ASSERT_EQ(enc.Encode(&p), 0);
        EXPECT_EQ(h.changes, 1);
        options->SetInt(VELTO::kEncOptQp, 20);
        // Built again after the new QP, since the announcement has to match what PrintChanged
        // shows at that moment.
        const std::string second = options->PrintChanged();
        ASSERT_EQ(enc.Encode(&p), 0);
        EXPECT_EQ(h.lastText, second);
        EXPECT_EQ(h.changes, 2);
    }
}

TEST(EncoderFrames, ReconstructionRecordGeometry) {
    Host h;
    // Leaves the reconstruction in the encoder, so the test can fetch it into its own prepared
    // record.
    h.pullRecons = false;
    VELTO::EncoderImpl enc(&h, nullptr);
    h.enc = &enc;
    std::vector<uint8_t> y(40 * 20, 90), u(20 * 10, 100), v(20 * 10, 110);
    VELTO::InputPicture p{y.data(), u.data(), v.data(), 40, 20, 40, 0, VELTO::kFourccI420};
    enc.GetParameters()->ParseString("WIDTH 40 HEIGHT 20", nullptr, 0);
    enc.Init();
    ASSERT_EQ(enc.Encode(&p), 0);
    VELTO::OutputPicture pic;
    // A recognisable fill makes untouched fields visible: the four checked first must still hold
    // the pattern after the call, while the geometry fields must have been written.
    std::memset(&pic, 0xA5, sizeof pic);
    ASSERT_EQ(enc.GetReconstructedPicture(&pic), 0);
    EXPECT_EQ(pic.reserved, 0xA5A5A5A5u);
    EXPECT_EQ(uint32_t(pic.qualityIndex), 0xA5A5A5A5u);
    EXPECT_EQ(pic.layer, 0xA5A5A5A5u);
    EXPECT_EQ(pic.spare, 0xA5A5A5A5u);
    // 40x20 is coded as whole macroblocks, 48x32, and the picture has a border of 16 samples on
    // each side, giving 80x64.
    EXPECT_EQ(pic.width, 48 + 32);
    EXPECT_EQ(pic.height, 32 + 32);
    EXPECT_EQ(pic.cropLeft, 16);
    EXPECT_EQ(pic.cropTop, 16);
    // The right and bottom crops add the macroblock padding to the border: 48 - 40 = 8 and 32 - 20
    // = 12, each plus 16.
    EXPECT_EQ(pic.cropRight, 8 + 16);
    EXPECT_EQ(pic.cropBottom, 12 + 16);
    EXPECT_GE(pic.stride, pic.width);
    // First visible luma sample, past 16 border rows and columns. The flat input may move by up to
    // 2 through lossy coding.
    EXPECT_NEAR(pic.data[ptrdiff_t(16) * pic.stride + 16], 90, 2);
    // Chroma starts after stride * height luma bytes and has a border of 8. Its rows use the full
    // luma stride, with U in the left half.
    EXPECT_NEAR(pic.data[ptrdiff_t(pic.stride) * pic.height + ptrdiff_t(8) * pic.stride + 8], 100, 2);
    // V shares the rows of U and begins half a stride to the right.
    EXPECT_NEAR(pic.data[ptrdiff_t(pic.stride) * pic.height + ptrdiff_t(8) * pic.stride + 8 + pic.stride / 2], 110, 2);
    EXPECT_EQ(enc.GetReconstructedPicture(&pic), VELTO::kResultNone);
}

}  // namespace

namespace {

// Slice NAL units of a stream: (first_mb_in_slice order kept by the
// sections) sizes from the start codes.
std::vector<size_t> SliceUnitSizes(const std::vector<uint8_t>& stream) {
    // Sizes run from one start code to the next, so they include the four start code bytes. Every
    // unit's start is recorded, not only those of slices, because a parameter set also ends the
    // slice before it.
    std::vector<size_t> starts, sizes;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1) starts.push_back(i);
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        // The low five bits of the byte after the start code are the NAL unit type; 0x65 gives 5,
        // an IDR slice.
        if (VELTO::IsCodedSlice(stream[starts[k] + 4] & 31)) sizes.push_back(end - starts[k]);
    }
    return sizes;
}

// Slices split before MAX_NALU_SIZE: the first macroblock of a slice never
// moves, a unit above the size holds one macroblock, a picture keeps within
// 64 slice NAL units and the contexts keep their rows.
TEST(EncoderFrames, NalSplitting) {
    // Noise makes the macroblocks expensive, so that the small size limits really force splits.
    const Clip clip = enccheck::MakeClip("testsrc2", 64, 48, 2, "noise=alls=60:allf=t");
    struct Case {
        const char* options;
        // Repeats the limit from the option text. The case without one gets 1 << 30, which no unit
        // here reaches, so just the slice order is checked.
        int maxSize;
    } cases[] = {
        {"MAX_NALU_SIZE 300 GOP_MAX_LENGTH 1 QP 12", 300},
        {"MAX_NALU_SIZE 100 GOP_MAX_LENGTH 1 QP 24", 100},
        {"MAX_NALU_SIZE 300 GOP_MAX_LENGTH 1 MAX_NUM_THREADS 3 QP 12", 300},
        {"MAX_NUM_THREADS 3 GOP_MAX_LENGTH 1", 1 << 30},
        {"NUM_SLICES 2 GOP_MAX_LENGTH 2 MAX_NALU_SIZE 200", 200},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Encoded e = EncodeClip(clip, c.options, VELTO::kFourccI420, 2);
        std::vector<int64_t> firsts;
        for (const enccheck::Section& s : e.sections)
            if (s.kind == "slice") firsts.push_back(s.fields.at("first_mb_in_slice"));
        const std::vector<size_t> sizes = SliceUnitSizes(e.stream);
        // The traced headers and the measured sizes are paired by index below, so their counts
        // have to agree first.
        ASSERT_EQ(sizes.size(), firsts.size());
        for (size_t k = 0; k < firsts.size(); ++k) {
            // A first macroblock of 0 opens the next picture, so the slice before it closes the
            // current one.
            const bool lastOfPicture = k + 1 == firsts.size() || firsts[k + 1] == 0;
            // 64x48 holds 4 * 3 = 12 macroblocks, the end of the last slice. With firsts 0, 5, 6
            // the slices hold 5, 1 and 6 macroblocks.
            const int64_t next = lastOfPicture ? 12 : firsts[k + 1];
            // A single macroblock cannot be split further, so it is the one accepted reason for
            // exceeding the limit.
            if (sizes[k] > size_t(c.maxSize)) {
                EXPECT_EQ(next - firsts[k], 1) << k;
            }
            if (!lastOfPicture) {
                EXPECT_LT(firsts[k], firsts[k + 1]);
            }
        }
        enccheck::CheckStream(e, "split" + std::to_string(n++));
    }
    // 99 macroblocks of noisy QCIF at a low QP in at most 64 units.
    const Clip qcif = enccheck::MakeClip("testsrc2", 176, 144, 1, "noise=alls=80:allf=t");
    const Encoded e = EncodeClip(qcif, "MAX_NALU_SIZE 100 GOP_MAX_LENGTH 1 QP 6");
    int slices = 0;
    for (const enccheck::Section& s : e.sections) slices += s.kind == "slice";
    // The count must land exactly on the limit. With 99 macroblocks in 64 slices, at least one
    // slice holds several; unit sizes are not compared in this part.
    EXPECT_EQ(slices, 64);
    enccheck::CheckStream(e, "split_limit");
}

}  // namespace
