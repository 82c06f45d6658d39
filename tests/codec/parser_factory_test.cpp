// The stream parser as a caller gets it: through the exported factory and the
// public interface only.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "stream_builder.h"
#include "vyxvelto.h"

using namespace testbits;

namespace {

// Ties the parser to the scope, so it is released even when an ASSERT leaves the test early.
struct ParserHandle {
    VELTO::Parser* p = VyxVelto::VyxCreateParser(VELTO::kTagParser);
    ~ParserHandle() { VyxVelto::VyxReleaseParser(p); }
};

std::vector<uint8_t> Stream(int frames, uint64_t widthMbsMinus1) {
    SpsFields sf;
    sf.widthMbsMinus1 = widthMbsMinus1;
    std::vector<uint8_t> out = AnnexB({Nal(3, 7, BuildSps(sf)), Nal(3, 8, BuildPps({}))});
    for (int i = 0; i < frames; ++i) {
        SliceFields s;
        s.idr = i == 0;
        s.sliceType = i == 0 ? 7 : 5;
        s.frameNum = static_cast<uint64_t>(i);
        // Picture order count advances by two per frame, one for each field.
        s.lsb = static_cast<uint64_t>(2 * i);
        const auto au = AnnexB({Nal(3, i == 0 ? 5 : 1, BuildSlice(s))});
        out.insert(out.end(), au.begin(), au.end());
    }
    return out;
}

FILE* TempFile(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    if (!f) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Stops at the first result other than kResultOk, so end of file and a parse error both end the
// count.
int CountAccessUnits(VELTO::Parser* p, FILE* f) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int n = 0;
    while (p->ParseFile(f, &data, &size) == VELTO::kResultOk) ++n;
    return n;
}

}  // namespace

TEST(ParserFactory, ParsesBuffersAndFiles) {
    ParserHandle h;
    ASSERT_NE(h.p, nullptr);
    const auto bytes = Stream(3, 21);
    VELTO::SliceInfo info{};
    ASSERT_EQ(h.p->ParseBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &info), VELTO::kResultOk);
    // 21 + 1 macroblocks of 16 samples give 352.
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 144);
    EXPECT_EQ(info.sliceQp, 26);
    EXPECT_EQ(h.p->ParseBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), VELTO::kResultNull);

    // Two files, each through its own parser, one after the other.
    ParserHandle other;
    FILE* a = TempFile(bytes);
    FILE* b = TempFile(Stream(5, 10));
    ASSERT_TRUE(a && b);
    // The same parser has already taken this stream as a buffer; the count of 3 shows that nothing
    // from that call leaks into the file pass.
    EXPECT_EQ(CountAccessUnits(h.p, a), 3);
    EXPECT_EQ(CountAccessUnits(other.p, b), 5);
    std::fclose(a);
    std::fclose(b);
}
