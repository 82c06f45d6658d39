/*
 * Checks the way from raw bytes to parsed units: FindNalUnit cuts a byte stream at start codes,
 * and ParserImpl decodes headers, fragments, SEI messages and whole buffers. Bytes are written by
 * hand where single bits matter and come from the stream helpers where full parameter sets and
 * slices are needed. A result of 0 means success, -2 that no complete unit was found and -4 that
 * the unit was refused. A parser keeps its parameter sets and last header between calls, so SPS
 * and PPS are fed before a slice.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bit_builder.h"
#include "parser/nal.h"
#include "parser/parser_impl.h"
#include "stream_builder.h"

using namespace testbits;
using VELTO::FindNalUnit;
using VELTO::ParserImpl;

TEST(StartCodes, FindsUnitsTable) {
    struct Case {
        std::vector<uint8_t> in;
        bool final;
        int result;
        uint32_t start, end;
    } cases[] = {
        {{0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x41}, true, 0, 3, 5},
        {{0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1}, true, 0, 4, 6},       // 4-byte codes, zeros not in the unit
        {{0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 1}, true, 0, 3, 5},
        {{0, 0, 1, 0x65, 0x88, 0x80}, true, 0, 3, 6},                // runs to the end
        {{0, 0, 1, 0x65, 0x88, 0x80}, false, -2, 0, 0},              // end not known yet
        {{0x65, 0x88, 0, 0, 2}, true, -2, 0, 0},                     // no start code
        {{0xAA, 0, 0, 1, 0x67, 0, 0, 3, 1, 0, 0, 1}, true, 0, 4, 9},  // 00 00 03 is not an end
    };
    for (const Case& c : cases) {
        uint32_t s = 0, e = 0;
        EXPECT_EQ(FindNalUnit(c.in.data(), static_cast<uint32_t>(c.in.size()), 0, c.final, &s, &e), c.result);
        // The offsets mean something only on success. End is exclusive: 3 and 5 in the first row
        // cover the bytes 0x65 and 0x88.
        if (c.result == 0) {
            EXPECT_EQ(s, c.start);
            EXPECT_EQ(e, c.end);
        }
    }
}

TEST(NalHeader, ForbiddenBitAndExtension) {
    ParserImpl p;
    uint8_t ref, type, payload;
    // 0x85 is 1 00 00101 in bits: the top bit, which must be 0, is set in front of type 5.
    const uint8_t forbidden[] = {0x85, 0x00};
    EXPECT_EQ(p.InspectNalUnit(forbidden, 2, &ref, &type, &payload), -4);
    EXPECT_EQ(p.ParseNalUnitConst(forbidden, 2, &ref, &type, &payload), -4);

    // Type 14 with an extension: idr 1, priority 5, no_inter_layer 0, dependency 2,
    // quality 3, temporal 4, use_ref_base 1, discardable 0, output 1, reserved 3.
    auto ext = BitBuilder().u(1, 0).u(2, 0).u(5, 14).u(1, 1).u(1, 1).u(6, 5).u(1, 0).u(3, 2).u(4, 3).u(3, 4)
                   .u(1, 1).u(1, 0).u(1, 1).u(2, 3).u(1, 0).trailing().bytes();
    EXPECT_EQ(p.ParseNalUnitConst(ext.data(), static_cast<uint32_t>(ext.size()), &ref, &type, &payload), 0);
    const auto& h = p.Nal();
    EXPECT_EQ(h.nal_unit_type, 14);
    EXPECT_EQ(h.idr_flag, 1);
    EXPECT_EQ(h.priority_id, 5);
    EXPECT_EQ(h.no_inter_layer_pred_flag, 0);
    EXPECT_EQ(h.dependency_id, 2);
    EXPECT_EQ(h.quality_id, 3);
    EXPECT_EQ(h.temporal_id, 4);
    EXPECT_EQ(h.use_ref_base_pic_flag, 1);
    EXPECT_EQ(h.output_flag, 1);
    EXPECT_EQ(h.reserved_three_2bits, 3);

    // 0x01 is nal_ref_idc 0 and type 1, which has no extension. The slice is refused, yet its
    // header is already stored: the values left by the type 14 unit (idr 1, no_inter_layer 0) must
    // be back at their defaults.
    const uint8_t plain[] = {0x01, 0x80};
    EXPECT_EQ(p.ParseNalUnitConst(plain, 2, &ref, &type, &payload), -4);  // slice without sets
    EXPECT_EQ(p.Nal().no_inter_layer_pred_flag, 1);
    EXPECT_EQ(p.Nal().output_flag, 1);
    EXPECT_EQ(p.Nal().idr_flag, 0);
}

TEST(NalHeader, RefIdcReportedAsThreeAndRewrittenOnlyByParseNalUnit) {
    ParserImpl p;
    uint8_t ref = 0, type = 0, payload = 0;
    uint8_t aud[] = {0x29, 0xF0};  // nal_ref_idc 1, type 9
    EXPECT_EQ(p.ParseNalUnitConst(aud, 2, &ref, &type, &payload), 0);
    EXPECT_EQ(ref, 3);
    EXPECT_EQ(aud[0], 0x29);
    // The reported 3 also goes into the buffer here: 0 01 01001 (0x29) becomes 0 11 01001 (0x69).
    // A nal_ref_idc of 0 stays 0 in both places.
    EXPECT_EQ(p.ParseNalUnit(aud, 2, &ref, &type, &payload), 0);
    EXPECT_EQ(aud[0], 0x69);
    uint8_t nonref[] = {0x09, 0xF0};
    EXPECT_EQ(p.ParseNalUnit(nonref, 2, &ref, &type, &payload), 0);
    EXPECT_EQ(ref, 0);
    EXPECT_EQ(nonref[0], 0x09);
}

TEST(NalHeader, FragmentationUnits) {
    ParserImpl p;
    uint8_t ref, type, payload;
    const uint8_t oneByte[] = {0x7C};  // FU-A indicator alone
    EXPECT_EQ(p.InspectNalUnit(oneByte, 1, &ref, &type, &payload), 0);
    EXPECT_EQ(payload, 28);
    EXPECT_EQ(p.ParseNalUnitConst(oneByte, 1, &ref, &type, &payload), 0);
    EXPECT_EQ(payload, 28);
    const uint8_t middle[] = {0x7C, 0x05, 0x12};  // no start bit: left alone
    EXPECT_EQ(p.ParseNalUnitConst(middle, 3, &ref, &type, &payload), 0);
    EXPECT_EQ(payload, 28);

    // A first fragment of an IDR slice parses its slice header.
    auto sps = Nal(3, 7, BuildSps({}));
    auto pps = Nal(3, 8, BuildPps({}));
    EXPECT_EQ(p.ParseNalUnitConst(sps.data(), static_cast<uint32_t>(sps.size()), &ref, &type, &payload), 0);
    EXPECT_EQ(p.ParseNalUnitConst(pps.data(), static_cast<uint32_t>(pps.size()), &ref, &type, &payload), 0);
    SliceFields sf;
    sf.idrPicId = 9;
    // The two FU bytes replace the usual one-byte header, so the body is escaped and joined by
    // hand. In 0x85 the start bit is set over type 5; 0x05 above is the same type without it.
    auto body = Escape(BuildSlice(sf));
    std::vector<uint8_t> fu{0x7C, 0x85};
    fu.insert(fu.end(), body.begin(), body.end());
    EXPECT_EQ(p.ParseNalUnitConst(fu.data(), static_cast<uint32_t>(fu.size()), &ref, &type, &payload), 0);
    EXPECT_EQ(type, 28);
    EXPECT_EQ(payload, 5);
    EXPECT_EQ(p.Slice().IdrPicFlag, 1);
    EXPECT_EQ(p.Slice().idr_pic_id, 9u);
}

TEST(Sei, ScansPayloadTypes) {
    ParserImpl p;
    uint8_t ref, type, payload;
    // type 6 size 1; type 255+4 size 2; type 5 size 255+1
    std::vector<uint8_t> sei{0x06, 0x06, 0x01, 0xAA, 0xFF, 0x04, 0x02, 0x11, 0x22, 0x05, 0xFF, 0x01};
    // The size bytes 0xFF 0x01 add up to 255 + 1 = 256, so exactly that many payload bytes follow
    // before the trailing 0x80.
    sei.insert(sei.end(), 256, 0x33);
    sei.push_back(0x80);
    EXPECT_EQ(p.ParseNalUnitConst(sei.data(), static_cast<uint32_t>(sei.size()), &ref, &type, &payload), 0);
    ASSERT_EQ(p.SeiCount(), 3u);
    EXPECT_EQ(*p.GetSeiMessage(0), 6u);
    EXPECT_EQ(*p.GetSeiMessage(1), 259u);
    EXPECT_EQ(*p.GetSeiMessage(2), 5u);
    EXPECT_EQ(p.GetSeiMessage(3), nullptr);
    p.Reset();
    EXPECT_EQ(p.GetSeiMessage(0), nullptr);

    // A message whose payload runs past the unit is still counted.
    const uint8_t cut[] = {0x06, 0x04, 0x10, 0x01};
    // The size byte 0x10 asks for 16 payload bytes and one is left.
    EXPECT_EQ(p.ParseNalUnitConst(cut, 4, &ref, &type, &payload), 0);
    EXPECT_EQ(p.SeiCount(), 1u);
}

// ParseBuffer reads the caller's bytes from a read-only page.
TEST(ParseBuffer, NeverWritesTheBuffer) {
    auto stream = AnnexB({Nal(3, 7, BuildSps({})), Nal(3, 8, BuildPps({})), Nal(3, 5, BuildSlice({}))});
    const long page = sysconf(_SC_PAGESIZE);
    void* mem = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    std::memcpy(mem, stream.data(), stream.size());
    // The copy has to come before this call: from here on a write to the page ends the test with a
    // memory fault.
    ASSERT_EQ(mprotect(mem, page, PROT_READ), 0);
    ParserImpl p;
    VELTO::StreamInfo info{};
    EXPECT_EQ(p.ParseBuffer(static_cast<const uint8_t*>(mem), static_cast<uint32_t>(stream.size()), &info), 0);
    // 11 macroblocks of 16 give 176 and 9 of them give 144.
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(info.height, 144);
    munmap(mem, page);
}
