// The encoder's parameter sets and header writers: field values by size,
// level and profile as ffmpeg's trace_headers reads them and as our parser
// reads them back; the NAL framing and slice-header details; writers that
// stop at the end of their buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/codec_context.h"
#include "encode_check.h"
#include "encoder/encoder_impl.h"
#include "encoder/header_writer.h"
#include "encoder/param_set_builder.h"
#include "parser/parser_impl.h"

namespace {

using VELTO::PicParameterSet;
using VELTO::SeqParameterSet;

// The two units refer to memory inside bytes, so they are valid only while that vector keeps its
// buffer. A copied Sets would still refer to the buffer of the source.
struct Sets {
    SeqParameterSet sps{};
    PicParameterSet pps{};
    std::vector<uint8_t> bytes;  // SPS then PPS NAL units
    VELTO::NalUnit spsUnit{}, ppsUnit{};
};

// Sets for an option text, written as two NAL units.
void MakeSets(const std::string& options, Sets& out) {
    VELTO::EncoderImpl enc(nullptr, nullptr);
    enc.GetParameters()->ParseString(options.c_str(), nullptr, 0);
    // Turns the parsed options into EncoderParams without Init or a coded frame, which is all the
    // set builders need.
    enc.ApplyParameters();
    const VELTO::EncoderParams& p = enc.Params();
    // The SPS is built first, with the level chosen from the same parameters, because the PPS
    // builder takes the finished SPS as input.
    VELTO::BuildSequenceParameterSet(out.sps, p, VELTO::ChooseLevel(p));
    VELTO::BuildPictureParameterSet(out.pps, out.sps, p);
    VELTO::CodecContext context(0, 0);
    VELTO::BitWriter bits{};
    bits.Allocate(4096, context);
    out.bytes.assign(4096, 0);
    // Both writers advance this position, so the PPS lands directly behind the SPS.
    uint8_t* pos = out.bytes.data();
    VELTO::NalWriter nal{};
    VELTO::HeaderWriter::WriteSeqParameterSet(out.sps, bits, &pos, out.bytes.data() + out.bytes.size(), nal,
                                              out.spsUnit);
    VELTO::HeaderWriter::WritePicParameterSet(out.pps, bits, &pos, out.bytes.data() + out.bytes.size(), nal,
                                              out.ppsUnit);
    // Shrinking a vector does not reallocate, so the unit pointers set by the writers stay valid.
    out.bytes.resize(size_t(pos - out.bytes.data()));
    bits.Free(context);
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string file = harness::WorkDir() + "/" + name + ".264";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before its path is returned to a reader.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               std::streamsize(bytes.size()));
    return file;
}

// Every traced element of the SPS and PPS sections (extradata included).
std::vector<enccheck::Section> TraceSets(const std::string& file) {
    std::vector<enccheck::Section> out;
    for (const peer::TraceEntry& t : peer::TraceHeaders(file)) {
        // An entry with a title opens a section, and the entries without one that follow are its
        // fields. Other titles open nothing.
        if (!t.title.empty()) {
            if (t.title.find("Sequence Parameter Set") != std::string::npos) out.push_back({"sps", {}});
            if (t.title.find("Picture Parameter Set") != std::string::npos) out.push_back({"pps", {}});
            continue;
        }
        // Fields ahead of the first set are dropped. emplace keeps the first value when a name
        // repeats within a section.
        if (!out.empty()) out.back().fields.emplace(t.name, t.value);
    }
    return out;
}

TEST(EncoderHeaders, SetsBySizeLevelAndProfile) {
    struct Case {
        const char* options;
        int levelIdc;
        // Heights count macroblock rows minus one: 1080 needs 68 rows, giving 67. The crop is in
        // units of two luma lines: 1088 - 1080 = 8 gives 4. For 99 lines, 7 rows hold 112 and the
        // height is first rounded up to 100, so 12 / 2 = 6.
        int heightMinus1;
        int cropBottom;
        int profileIdc;
        int cabac;
        int transform8x8;
    } cases[] = {
        {"WIDTH 176 HEIGHT 144", 11, 8, 0, 66, 0, 0},
        {"WIDTH 1280 HEIGHT 720 QP 0 BITRATE 0", 31, 44, 0, 66, 0, 0},
        {"WIDTH 1280 HEIGHT 720 QP 0 BITRATE 0 FPS 60", 32, 44, 0, 66, 0, 0},
        {"WIDTH 1920 HEIGHT 1080", 40, 67, 4, 66, 0, 0},
        {"WIDTH 3840 HEIGHT 2160", 51, 134, 0, 66, 0, 0},
        {"WIDTH 1920 HEIGHT 1080 H264_LEVEL_IDC 30", 30, 67, 4, 66, 0, 0},
        {"WIDTH 176 HEIGHT 144 H264_PROFILE main", 11, 8, 0, 77, 1, 0},
        {"WIDTH 176 HEIGHT 144 H264_PROFILE high REF_COUNT 4", 11, 8, 0, 100, 1, 1},
        {"WIDTH 177 HEIGHT 99 QP 20", 11, 6, 6, 66, 0, 0},
    };
    int n = 0;
    // The two 720p cases show the frame rate deciding the level: 3600 macroblocks at 60 fps are
    // 216000 per second, above the 108000 of level 3.1, hence 32. The 1080p case with
    // H264_LEVEL_IDC 30 keeps the requested level instead of a computed 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Sets s;
        MakeSets(c.options, s);
        EXPECT_EQ(s.sps.level_idc, c.levelIdc);
        EXPECT_EQ(int(s.sps.pic_height_in_map_units_minus1), c.heightMinus1);
        EXPECT_EQ(int(s.sps.frame_crop_bottom_offset), c.cropBottom);
        EXPECT_EQ(s.sps.profile_idc, c.profileIdc);
        EXPECT_EQ(s.pps.entropy_coding_mode_flag, c.cabac);
        // Shares the CABAC column, since in all these cases weighted prediction is on exactly when
        // CABAC is.
        EXPECT_EQ(s.pps.weighted_pred_flag, c.cabac);
        EXPECT_EQ(s.pps.transform_8x8_mode_flag, c.transform8x8);
        const std::vector<enccheck::Section> traced = TraceSets(WriteFile("sets" + std::to_string(n++), s.bytes));
        // The trace may list the sets more than once, so at least two sections are required and
        // the first two, SPS then PPS, are compared.
        ASSERT_GE(traced.size(), 2u);
        const enccheck::Fields want[2] = {enccheck::SpsFields(s.sps), enccheck::PpsFields(s.pps)};
        for (int k = 0; k < 2; ++k)
            for (const auto& [key, value] : want[k]) {
                // Looks up by name from the wanted side, so elements that only the trace reports
                // are ignored, while a wanted one that is absent stops the test.
                auto it = traced[k].fields.find(key);
                ASSERT_NE(it, traced[k].fields.end()) << key;
                EXPECT_EQ(it->second, value) << key;
            }
        // Our parser reads the same records back.
        VELTO::ParserImpl parser;
        uint8_t ref, type, payload;
        // The parser takes a unit from its NAL header byte, so the four start code bytes are
        // skipped. The SPS goes in first because the PPS refers to it.
        ASSERT_EQ(parser.ParseNalUnitConst(s.spsUnit.data + 4, s.spsUnit.size - 4, &ref, &type, &payload), 0);
        ASSERT_EQ(parser.ParseNalUnitConst(s.ppsUnit.data + 4, s.ppsUnit.size - 4, &ref, &type, &payload), 0);
        const SeqParameterSet* sps = parser.Sps(0);
        const PicParameterSet* pps = parser.Pps(0);
        ASSERT_TRUE(sps && pps);
        EXPECT_EQ(enccheck::SpsFields(*sps), enccheck::SpsFields(s.sps));
        EXPECT_EQ(enccheck::PpsFields(*pps), enccheck::PpsFields(s.pps));
        EXPECT_EQ(sps->vui.max_dec_frame_buffering, s.sps.vui.max_dec_frame_buffering);
        EXPECT_EQ(pps->second_chroma_qp_index_offset, s.pps.second_chroma_qp_index_offset);
    }
}

// Level 1b: 11 with constraint_set3_flag, or 9 in High.
TEST(EncoderHeaders, Level1b) {
    Sets base, high;
    // A requested level that the profile's table does not have ends at 51 and is not refused.
    MakeSets("WIDTH 176 HEIGHT 144 H264_LEVEL_IDC 9", base);
    EXPECT_EQ(base.sps.level_idc, 51);  // no Baseline row has 9
    // Parameters are filled in by hand and the level argument 1 is passed directly, going around
    // ChooseLevel. The same argument has to come out in two ways, depending on the profile.
    VELTO::EncoderParams p{};
    p.width = 176;
    p.height = 144;
    p.fps = 15;
    p.refCount = 1;
    p.mvRangeLimit = 511;
    p.profile = VELTO::kProfileBaseline;
    VELTO::BuildSequenceParameterSet(base.sps, p, 1);
    EXPECT_EQ(base.sps.level_idc, 11);
    EXPECT_EQ(base.sps.constraint_set3_flag, 1);
    p.profile = VELTO::kProfileHigh;
    VELTO::BuildSequenceParameterSet(high.sps, p, 1);
    EXPECT_EQ(high.sps.level_idc, 9);
    EXPECT_EQ(high.sps.constraint_set3_flag, 0);
}

// Scaling lists in both forms come back through our parser.
TEST(EncoderHeaders, ScalingListsBothForms) {
    Sets s;
    // High profile is needed because the SPS syntax carries scaling lists only for the High
    // family. Only the SPS record is used from here; the bytes already written are replaced by a
    // new unit.
    MakeSets("WIDTH 64 HEIGHT 64 H264_PROFILE high QP 30", s);
    s.sps.seq_scaling_matrix_present_flag = 1;
    // Eight lists for 4:2:0: six of 4x4 and two of 8x8.
    for (int i = 0; i < 8; ++i) s.sps.seq_scaling_list_present_flag[i] = 1;
    std::memset(s.sps.scaling_list_4x4[0], 20, 16);  // one delta, then the end of the list
    // Values 6, 9, up to 51: no two neighbours are equal, so the list cannot be cut short.
    for (int i = 0; i < 16; ++i) s.sps.scaling_list_4x4[1][i] = uint8_t(6 + 3 * i);  // 16 deltas
    // Mixes both forms in one list: 10 to 49 over the first 40 entries, then a flat run of 24
    // entries at 60.
    for (int i = 0; i < 64; ++i) s.sps.scaling_list_8x8[0][i] = uint8_t(i < 40 ? 10 + i : 60);
    VELTO::CodecContext context(0, 0);
    VELTO::BitWriter bits{};
    bits.Allocate(4096, context);
    std::vector<uint8_t> out(4096);
    uint8_t* pos = out.data();
    VELTO::NalWriter nal{};
    VELTO::NalUnit unit{};
    VELTO::HeaderWriter::WriteSeqParameterSet(s.sps, bits, &pos, out.data() + out.size(), nal, unit);
    VELTO::ParserImpl parser;
    uint8_t ref, type, payload;
    ASSERT_EQ(parser.ParseNalUnitConst(unit.data + 4, unit.size - 4, &ref, &type, &payload), 0);
    const SeqParameterSet* back = parser.Sps(0);
    ASSERT_TRUE(back);
    // Covers all six 4x4 lists, including those left as built, so a misread code in an early list
    // would also show up in the later ones.
    EXPECT_EQ(std::memcmp(back->scaling_list_4x4, s.sps.scaling_list_4x4, sizeof back->scaling_list_4x4), 0);
    EXPECT_EQ(std::memcmp(back->scaling_list_8x8[0], s.sps.scaling_list_8x8[0], 64), 0);
    // The flat list is two codes: se(12) and the delta to 0, se(-20).
    VELTO::BitWriter one{};
    one.Allocate(64, context);
    VELTO::HeaderWriter::WriteScalingList(one, s.sps.scaling_list_4x4[0], 16, 1);
    // One presence bit, then the deltas. Prediction starts at 8, so 20 needs +12: se(12) is code
    // number 23, 9 bits long. The delta of -20 brings the next scale to 0, which ends the list:
    // code number 40, 11 bits. The total is 21.
    EXPECT_EQ(one.BitCount(), 1u + 9u + 11u);
    one.Free(context);
    bits.Free(context);
}

// The slice header fields of 8.120 as trace_headers reads them.
TEST(EncoderHeaders, SliceHeaderDetails) {
    Sets s;
    MakeSets("WIDTH 64 HEIGHT 48 QP 30 REF_COUNT 2", s);
    VELTO::SliceHeader h{};
    // The header keeps a pointer, so later changes to s.pps affect what WriteSliceHeader produces.
    // The CABAC part below relies on this.
    h.pps = &s.pps;
    h.slice_type = h.slice_type_raw = VELTO::kSliceP;
    h.nal_ref_idc = 2;
    h.frame_num = 1;
    h.pic_order_cnt_lsb = 1;
    h.num_ref_idx_l0_active_minus1 = 1;  // equal to the PPS default: no override
    // The value 3 ends the list of modifications; in first place it means that there are none.
    h.modification[0].modification_of_pic_nums_idc[0] = 3;
    // The header stores deblocking offsets halved, so -6 and 4 are traced as -3 and 2.
    h.FilterOffsetA = -6;
    h.FilterOffsetB = 4;
    VELTO::CodecContext context(0, 0);
    VELTO::BitWriter bits{};
    bits.Allocate(256, context);
    VELTO::HeaderWriter::WriteSliceHeader(h, bits);
    bits.PutUe(12);  // mb_skip_run of the whole picture
    // Bits still held in the partial word have to reach memory before the NAL writer copies up to
    // bits.current.
    bits.FlushWord();
    // After an IDR picture of the same sets (ffmpeg passes on no P slice
    // before one).
    const enccheck::Clip clip = enccheck::MakeClip("testsrc2", 64, 48, 1);
    std::vector<uint8_t> stream = enccheck::EncodeClip(clip, "QP 30 REF_COUNT 2").stream;
    std::vector<uint8_t> out(512);
    uint8_t* pos = out.data();
    VELTO::NalWriter nal{};
    VELTO::NalUnit unit{};
    nal.Begin(bits.start, &pos, &unit, out.data() + out.size());
    nal.AppendEscaped(bits.current);
    // The byte after the start code: reference idc 2 shifted left by 5 gives 0x40, plus type 1 for
    // a non-IDR slice.
    EXPECT_EQ(unit.data[4], 0x41);
    stream.insert(stream.end(), out.begin(), out.begin() + unit.size);
    // Later entries overwrite earlier ones, so after the loop the map holds the P slice's values
    // and not those of the IDR slice before it.
    std::map<std::string, int64_t> last;  // of the P slice, which comes last
    for (const peer::TraceEntry& t : peer::TraceHeaders(WriteFile("slice_details", stream)))
        if (t.title.empty()) last[t.name] = t.value;
    EXPECT_EQ(last["slice_type"], 0);
    EXPECT_EQ(last["num_ref_idx_active_override_flag"], 0);
    EXPECT_EQ(last["slice_alpha_c0_offset_div2"], -3);
    EXPECT_EQ(last["slice_beta_offset_div2"], 2);

    // CABAC: alignment one bits up to the byte boundary, none when the header
    // ends on it, and the partial word stored.
    s.pps.entropy_coding_mode_flag = 1;
    h.slice_type = h.slice_type_raw = VELTO::kSliceI;  // no cabac_init_idc
    // The delta's code is 1 bit long for 0, 3 bits for 1 and -1, and 5 bits for 2, 3 and their
    // negatives, so the header ends at different positions within a byte.
    for (int qpDelta = -3; qpDelta <= 3; ++qpDelta) {
        h.slice_qp_delta = int8_t(qpDelta);
        // The same writer is reused without a reset here; the size check below counts from
        // bits.start and therefore relies on each header starting there again.
        VELTO::HeaderWriter::WriteSliceHeader(h, bits);
        // 32 free bits mean an empty word, so nothing is pending and the slice data can continue
        // at bits.current on a byte boundary.
        EXPECT_EQ(bits.freeBits, 32);
        // The same header without CABAC tells how many bits it has.
        s.pps.entropy_coding_mode_flag = 0;
        VELTO::BitWriter plain{};
        plain.Allocate(256, context);
        VELTO::HeaderWriter::WriteSliceHeader(h, plain);
        // Restored before the next round, which would otherwise write its header without
        // alignment.
        s.pps.entropy_coding_mode_flag = 1;
        const uint32_t n = plain.BitCount();
        // The aligned header takes n bits rounded up to whole bytes. For example n = 45 gives 6
        // bytes with 3 padding bits, so the last byte must end in binary 111; n = 48 gives 6 bytes
        // and no padding.
        EXPECT_EQ(uint32_t(bits.current - bits.start), (n + 7) / 8) << qpDelta;
        const int pad = int((8 - n % 8) % 8);
        if (pad) {
            EXPECT_EQ(bits.current[-1] & ((1 << pad) - 1), (1 << pad) - 1) << qpDelta;
        }
        plain.Free(context);
    }
    bits.Free(context);
}

// NAL headers of coded frames: 67, 68, 65 for an IDR, 41 for a P reference,
// 01 for a picture that names itself in REF_REMOVE.
TEST(EncoderHeaders, NalHeaderBytes) {
    const enccheck::Clip clip = enccheck::MakeClip("testsrc2", 32, 32, 3);
    const enccheck::Encoded e = enccheck::EncodeClip(clip, "QP 30", VELTO::kFourccI420, 3,
                                                     [](VELTO::EncoderImpl& enc, int i) {
                                                         // The list names picture 2 while picture 2 is being
                                                         // coded, so it will not be kept as a reference and
                                                         // its reference idc drops to 0.
                                                         if (i == 2) {
                                                             auto* o = enc.GetParameters();
                                                             o->SetArrayCount(VELTO::kEncOptRefRemove, 1);
                                                             o->SetArrayElement(VELTO::kEncOptRefRemove, 0, 2);
                                                         }
                                                     });
    std::vector<uint8_t> headers;
    for (size_t i = 0; i + 4 < e.stream.size(); ++i)
        if (e.stream[i] == 0 && e.stream[i + 1] == 0 && e.stream[i + 2] == 0 && e.stream[i + 3] == 1)
            headers.push_back(e.stream[i + 4]);
    // The top bits carry the reference idc and the low five the type: 0x41 is idc 2 with type 1,
    // and 0x01 the same type with idc 0. One SPS and PPS pair shows that the later frames do not
    // repeat the sets.
    EXPECT_EQ(headers, (std::vector<uint8_t>{0x67, 0x68, 0x65, 0x41, 0x01}));
    enccheck::CheckStream(e, "nal_headers");
}

// Writers stop at the end of their buffers and say so; bytes beyond stay.
TEST(EncoderHeaders, WritersStayInTheirBuffers) {
    constexpr size_t kGuard = 16;
    // Sizes on either side of the writer's 32-bit word: none, part of one, exactly one, one and a
    // part, and sixteen.
    for (size_t size : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(7), size_t(64)}) {
        std::vector<uint8_t> block(size + 2 * kGuard, 0xEE);
        VELTO::BitWriter bw{};
        // The pointers are set by hand rather than by Allocate, so the room can have any size and
        // lies between two guard areas of the test's own block. No Free is needed.
        bw.start = bw.current = block.data() + kGuard;
        bw.end = bw.start + size;
        bw.Reset();
        // 200 * 20 = 4000 bits, or 500 bytes, far more than the largest room of 64. Writing goes
        // on long after the overflow, so the position has to stay put from then on.
        for (int i = 0; i < 200; ++i) bw.PutBits(0x5A5A5, 20);
        bw.FlushWord();
        EXPECT_EQ(bw.overflow, 1) << size;
        EXPECT_LE(bw.current, bw.end);
        for (size_t i = 0; i < kGuard; ++i) {
            // Both guards are checked: the one in front for a position that moves backwards, the
            // one behind for a whole word stored across the end.
            EXPECT_EQ(block[i], 0xEE) << size;
            EXPECT_EQ(block[kGuard + size + i], 0xEE) << size;
        }
        // The NAL writer copying 100 zero bytes into the same room.
        std::fill(block.begin(), block.end(), 0xEE);
        // Zero bytes are the costly case for escaping: an extra byte goes in after every two
        // zeros, so the output outgrows the payload and the bounds check has to count the inserted
        // bytes too.
        const std::vector<uint8_t> payload(100, 0);
        uint8_t* pos = block.data() + kGuard;
        VELTO::NalWriter nw{};
        VELTO::NalUnit unit{};
        nw.Begin(payload.data(), &pos, &unit, block.data() + kGuard + size);
        nw.AppendEscaped(payload.data() + payload.size());
        EXPECT_EQ(nw.overflow, 1) << size;
        EXPECT_LE(pos, block.data() + kGuard + size);
        // The unit's size may cover only bytes that fitted; with a room of 0 it has to be 0.
        EXPECT_LE(unit.size, size);
        for (size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(block[i], 0xEE) << size;
            EXPECT_EQ(block[kGuard + size + i], 0xEE) << size;
        }
    }
}

}  // namespace
