// Option validation of the encoder: one table of option texts, the result
// ApplyParameters gives and the parameter-block values that follow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "encoder/encoder_impl.h"
#include "encoder/encoder_params.h"

namespace {

using VELTO::EncoderParams;

// One row of the table. The result is the return value of ApplyParameters: a kResultInvalidSize
// row ends there, while 0 and 1 rows may go on to read the parameter block through check.
struct Case {
    const char* options;
    int result;
    // Empty when the row gives nullptr. The loop tests it before the call, because calling an
    // empty std::function throws.
    std::function<void(const EncoderParams&)> check;
};

// Rows without QP and without a usable BITRATE return 1 for the forced peak rate alone, so in a
// row such as "GOP_MAX_B_FRAMES 2" it is the check, not the result, that pins the clamp. Adding QP
// 30 turns rate control off, which is how a row can expect 0 and show that its own option raises
// no adjustment.
TEST(EncoderOptions, ApplyParametersTable) {
    // The slice rows keep the count at least 1 and otherwise below the number of macroblocks.
    // 128x128 has 8 * 8 = 64, so 64 slices become 63; 144x112 has 9 * 7 = 63, so 62 stays; 208x80
    // has 13 * 5 = 65, so 64 stays; 16x16 has a single macroblock and gets one slice.
    const Case cases[] = {
        // Rate control without BITRATE: the peak rate is forced to 1000 bit/s.
        {"WIDTH 176 HEIGHT 144", 1,
         [](const EncoderParams& p) {
             EXPECT_EQ(p.hrdMaxRate, 1000);
             EXPECT_EQ(p.width, 176);
             // REF_COUNT, SPEED and H264_PROFILE are absent from this text, so these three lines
             // pin their defaults.
             EXPECT_EQ(p.refCount, 1);
             EXPECT_EQ(p.speed, 7);
             // The profile rows that follow show that names are matched by case: "high" gives 5,
             // but "High" gives 0, and the result stays 0, so the caller is not told.
             EXPECT_EQ(p.profile, VELTO::kProfileBaseline);
             EXPECT_EQ(p.preAnalysis, 1);  // rate control on (QP 0)
         }},
        {"WIDTH 176 HEIGHT 144 H264_PROFILE High QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.profile, 0); }},
        {"WIDTH 176 HEIGHT 144 H264_PROFILE high QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.profile, 5); }},
        {"WIDTH 176 HEIGHT 144 H264_PROFILE main QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.profile, 3); }},
        {"WIDTH 176 HEIGHT 144 REF_COUNT 0 QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.refCount, 1); }},
        {"WIDTH 176 HEIGHT 144 REF_COUNT -3 QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.refCount, 1); }},
        {"WIDTH 176 HEIGHT 144 REF_COUNT 200", 1, [](const EncoderParams& p) { EXPECT_EQ(p.refCount, 15); }},
        {"WIDTH 176 HEIGHT 144 REF_COUNT 16", 1, [](const EncoderParams& p) { EXPECT_EQ(p.refCount, 15); }},
        {"WIDTH 176 HEIGHT 144 REF_COUNT 4 QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.refCount, 4); }},
        {"WIDTH 176 HEIGHT 144 GOP_MAX_B_FRAMES 2", 1, [](const EncoderParams& p) { EXPECT_EQ(p.bFrames, 0); }},
        {"WIDTH 176 HEIGHT 144 GOP_MAX_LENGTH -5", 1, [](const EncoderParams& p) { EXPECT_EQ(p.gopLength, 0); }},
        {"WIDTH 16 HEIGHT 16 NUM_SLICES 4", 1, [](const EncoderParams& p) { EXPECT_EQ(p.numSlices, 1); }},
        {"WIDTH 128 HEIGHT 128 NUM_SLICES 64", 1, [](const EncoderParams& p) { EXPECT_EQ(p.numSlices, 63); }},
        {"WIDTH 144 HEIGHT 112 NUM_SLICES 62 QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.numSlices, 62); }},
        {"WIDTH 208 HEIGHT 80 NUM_SLICES 64 QP 30", 0, [](const EncoderParams& p) { EXPECT_EQ(p.numSlices, 64); }},
        {"WIDTH 176 HEIGHT 144 NUM_SLICES 0", 1, [](const EncoderParams& p) { EXPECT_EQ(p.numSlices, 1); }},
        {"WIDTH 0 HEIGHT 144", VELTO::kResultInvalidSize, nullptr},
        {"WIDTH 176 HEIGHT -1", VELTO::kResultInvalidSize, nullptr},
        {"WIDTH 19200 HEIGHT 16", VELTO::kResultInvalidSize, nullptr},    // 8 MaxFS below the squared width in macroblocks
        {"WIDTH 4096 HEIGHT 2304 QP 30", 0, nullptr},    // 36864 macroblocks
        {"WIDTH 4112 HEIGHT 2304", VELTO::kResultInvalidSize, nullptr},   // one column more
        {"WIDTH 176 HEIGHT 144 FPS 0.5", 1, [](const EncoderParams& p) { EXPECT_EQ(p.fps, 1.0f); }},
        {"WIDTH 176 HEIGHT 144 MAX_NALU_SIZE 3", 1, [](const EncoderParams& p) { EXPECT_EQ(p.maxNaluSize, 16); }},
        {"WIDTH 176 HEIGHT 144 QP 60", 1, [](const EncoderParams& p) { EXPECT_EQ(p.qp, 51); }},
        {"WIDTH 176 HEIGHT 144 QP 30", 0,
         [](const EncoderParams& p) {
             // With a fixed QP the peak rate stays 0 instead of being forced to 1000.
             EXPECT_EQ(p.hrdMaxRate, 0);
             // The next row adds only the main profile and expects 1, so pre-analysis depends on
             // the profile as well as on rate control.
             EXPECT_EQ(p.preAnalysis, 0);
         }},
        {"WIDTH 176 HEIGHT 144 QP 30 H264_PROFILE main", 0, [](const EncoderParams& p) { EXPECT_EQ(p.preAnalysis, 1); }},
        {"WIDTH 176 HEIGHT 144 BITRATE 1000", 0,
         [](const EncoderParams& p) {
             // BITRATE is given in thousands of bits per second: 1000 * 1000 = 1000000.
             EXPECT_EQ(p.bitrate, 1000000);
             // No peak is given, so it follows the bit rate, and the buffer in turn becomes half
             // of that peak.
             EXPECT_EQ(p.hrdMaxRate, 1000000);
             EXPECT_EQ(p.hrdBuffer, 500000);
         }},
        {"WIDTH 176 HEIGHT 144 BITRATE 0", 1, [](const EncoderParams& p) { EXPECT_EQ(p.hrdMaxRate, 1000); }},
        {"WIDTH 176 HEIGHT 144 BITRATE 2147483647", 0,
         [](const EncoderParams& p) {
             // The multiplication by 1000 does not fit 32 bits here and must saturate rather than
             // wrap. The result is still 0, so saturation is not reported.
             EXPECT_EQ(p.bitrate, std::numeric_limits<int32_t>::max());
             EXPECT_EQ(p.hrdMaxRate, std::numeric_limits<int32_t>::max());
         }},
        {"WIDTH 176 HEIGHT 144 BITRATE -5", 1, [](const EncoderParams& p) { EXPECT_EQ(p.bitrate, 0); }},
        {"WIDTH 176 HEIGHT 144 BITRATE 1000 HRD_BUFFER_SIZE 10 FPS 5", 1,
         [](const EncoderParams& p) {
             // The order of the two limits matters. The buffer is first raised to 1000000 / 10 =
             // 100000, and only then is the rate cut to 100000 * 5 = 500000; with the small buffer
             // as given, the rate would come out lower.
             EXPECT_EQ(p.hrdBuffer, 100000);  // peak / 10
             EXPECT_EQ(p.bitrate, 500000);    // buffer times frame rate
         }},
        {"WIDTH 176 HEIGHT 144 MIN_QP 40 MAX_QP 30", 1, [](const EncoderParams& p) { EXPECT_EQ(p.minQp, 30); }},
        {"WIDTH 176 HEIGHT 144 SPEED 20", 1, [](const EncoderParams& p) { EXPECT_EQ(p.speed, 15); }},
        {"WIDTH 176 HEIGHT 144 LOSS_PROB 1.0", 1, [](const EncoderParams& p) { EXPECT_FLOAT_EQ(p.lossProb, 0.99f); }},
        {"WIDTH 176 HEIGHT 144 LARDO_TEMP_INTEG -1", 1,
         [](const EncoderParams& p) { EXPECT_EQ(p.lardoTempInteg, 0.0f); }},
        {"WIDTH 200 HEIGHT 150 ENC_STABILIZATION 20;10 QP 30", 0,
         [](const EncoderParams& p) {
             // The stabilization margins come off the input size: 200 - 20 = 180 and 150 - 10 =
             // 140.
             EXPECT_EQ(p.width, 180);
             EXPECT_EQ(p.height, 140);
         }},
    };
    for (const Case& c : cases) {
        // A new encoder for each row, since the parameter block keeps earlier values and would
        // carry them into the next row.
        VELTO::EncoderImpl enc(nullptr, nullptr);
        // A text that does not parse ends the whole test, as the results after it would say
        // nothing about validation.
        ASSERT_EQ(enc.GetParameters()->ParseString(c.options, nullptr, 0), 0) << c.options;
        EXPECT_EQ(enc.ApplyParameters(), c.result) << c.options;
        if (c.check) {
            // The lambdas do not know their row, so the trace adds the option text to their
            // failures.
            SCOPED_TRACE(c.options);
            c.check(enc.Params());
        }
    }
}

// NaN and both infinities are replaced by 30, unlike a finite rate that is too low, which the
// table shows being raised to 1 (0.5 becomes 1).
TEST(EncoderOptions, NonFiniteFrameRatesBecomeThirty) {
    for (float fps : {std::nanf(""), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        VELTO::EncoderImpl enc(nullptr, nullptr);
        enc.GetParameters()->ParseString("WIDTH 176 HEIGHT 144", nullptr, 0);
        // Set directly as a float, so the test does not depend on how the text parser reads such
        // values.
        enc.GetParameters()->SetFloat(VELTO::kEncOptFps, fps);
        EXPECT_EQ(enc.ApplyParameters(), 1) << fps;
        EXPECT_EQ(enc.Params().fps, 30.0f) << fps;
    }
}

// REF_COUNT 0 keeps what an earlier value set.
TEST(EncoderOptions, RefCountKeepsThePreviousValue) {
    VELTO::EncoderImpl enc(nullptr, nullptr);
    enc.GetParameters()->ParseString("WIDTH 176 HEIGHT 144 REF_COUNT 3 QP 30", nullptr, 0);
    // The first call has to store 3 in the parameter block. Without it, the 0 set below would find
    // only the default of 1 to keep, as in the table's REF_COUNT 0 row.
    enc.ApplyParameters();
    enc.GetParameters()->SetInt(VELTO::kEncOptRefCount, 0);
    EXPECT_EQ(enc.ApplyParameters(), 0);
    EXPECT_EQ(enc.Params().refCount, 3);
}

// Contexts in use: min(4, max(1, threads, slices), macroblock rows).
TEST(EncoderOptions, SliceContextsFollowRows) {
    // Different terms decide in different rows: {5, 8, 1} stops at the cap of 4, {2, 4, 1} at its
    // two rows, {5, 1, 2} takes the slice count, and {5, 0, 1} shows that zero threads still leave
    // one context.
    struct {
        int rows, threads, slices, contexts;
    } cases[] = {{1, 4, 1, 1}, {2, 4, 1, 2}, {3, 1, 3, 3}, {4, 4, 1, 4}, {5, 8, 1, 4}, {5, 1, 2, 2}, {5, 0, 1, 1}};
    for (const auto& c : cases) {
        VELTO::EncoderImpl enc(nullptr, nullptr);
        // The height is a whole number of macroblock rows, and the width of 64 gives four
        // macroblocks per row, enough for the slice counts asked for to pass validation unchanged.
        const std::string text = "WIDTH 64 HEIGHT " + std::to_string(16 * c.rows) +
                                 " MAX_NUM_THREADS " + std::to_string(c.threads) + " NUM_SLICES " +
                                 std::to_string(c.slices);
        enc.GetParameters()->ParseString(text.c_str(), nullptr, 0);
        enc.ApplyParameters();
        EXPECT_EQ(VELTO::SliceContextsInUse(enc.Params()), c.contexts) << text;
    }
}

}  // namespace
