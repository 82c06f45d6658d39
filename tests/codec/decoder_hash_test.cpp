// The decoding path end to end with the kernel table of the processor this
// runs on (generic on the host; NEON or ARMv6 under the emulated processors,
// chosen by VELTO_TEST_CPU_FEATURES): checked-in streams, each picture's MD5
// against the table of ffmpeg's decode (tools/gen/decoder_streams.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decode_harness.h"
#include "kernel_check.h"
#include "md5.h"

namespace {

const std::string kDataDir = CODEC_TEST_DATA_DIR;

// stream name -> MD5 of every picture, in output order.
const std::map<std::string, std::vector<std::string>>& HashTable() {
    static const auto table = [] {
        std::map<std::string, std::vector<std::string>> t;
        std::ifstream f(kDataDir + "/decoder_hashes.txt");
        for (std::string line; std::getline(f, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string stream, md5;
            size_t index = 0;
            fields >> stream >> index >> md5;
            auto& hashes = t[stream];
            if (hashes.size() == index) hashes.push_back(md5);
        }
        return t;
    }();
    return table;
}

std::vector<std::string> StreamNames() {
    std::vector<std::string> names;
    for (const auto& [name, hashes] : HashTable()) names.push_back(name);
    return names;
}

KC_USE_RUNNABLE_TABLE()

TEST(DecoderHashes, TableCoversTheStreams) {
    const auto& table = HashTable();
    EXPECT_GE(table.size(), 8u);
    for (const char* name : {"cif_cavlc_8x8.264", "cif_cabac_8x8.264", "cif_cavlc_slices.264",
                             "cif_cabac_slices.264", "long_term.264"})
        EXPECT_TRUE(table.count(name)) << name;
}

class DecoderHashStream : public ::testing::TestWithParam<std::string> {};

TEST_P(DecoderHashStream, PicturesMatchFfmpeg) {
    const std::vector<std::string>& expected = HashTable().at(GetParam());
    const std::vector<uint8_t> bytes = harness::ReadFile(kDataDir + "/streams/" + GetParam());
    ASSERT_FALSE(bytes.empty());
    const harness::Collector c = harness::DecodeStream(bytes, size_t(1) << 20);
    ASSERT_EQ(c.frameEnds.size(), expected.size());
    size_t start = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(testmd5::Md5Hex(c.frames.data() + start, c.frameEnds[i] - start), expected[i])
            << "picture " << i;
        start = c.frameEnds[i];
    }
    for (int q : c.quality) EXPECT_EQ(q, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderHashStream, ::testing::ValuesIn(StreamNames()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             return i.param.substr(0, i.param.find('.'));
                         });

}  // namespace
