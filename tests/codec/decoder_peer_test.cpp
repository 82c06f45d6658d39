// The decoder against ffmpeg: CAVLC and CABAC streams made by x264 at test
// time are decoded by us and by ffmpeg, and every output picture must match
// sample for sample.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "trace_headers.h"
#include "vyxvelto.h"

namespace {

// This process's fixtures, in a folder removed at exit.
const std::string& WorkDir() {
    static const struct Folder {
        std::string path;
        Folder() {
            path = (std::filesystem::temp_directory_path() / ("decoder_peers_" + std::to_string(getpid()))).string();
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool Shell(const std::string& cmd) {
    int status = -1;
    peer::Shell(cmd + " >/dev/null 2>&1", &status);
    return status == 0;
}

// The source clip of a size, made once.
std::string Source(const std::string& size, int frames) {
    const std::string name = WorkDir() + "/src_" + size + "_" + std::to_string(frames) + ".yuv";
    if (!std::filesystem::exists(name))
        Shell("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
            " -pix_fmt yuv420p -f rawvideo -y " + name);
    return name;
}

// Collects the visible area of every picture the decoder hands out, as
// planar I420 frames.
class Collector : public VELTO::DecoderCallback {
public:
    VELTO::Decoder* decoder = nullptr;
    std::vector<uint8_t> frames;
    int pictures = 0;
    std::vector<int> quality;

    int PictureReady() override {
        VELTO::OutputPicture pic{};
        while (decoder->GetPicture(&pic, 0) == VELTO::kResultOk) {
            ++pictures;
            quality.push_back(pic.qualityIndex);
            const int w = pic.width - pic.cropLeft - pic.cropRight;
            const int h = pic.height - pic.cropTop - pic.cropBottom;
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = pic.data + ptrdiff_t(pic.cropTop + y) * pic.stride + pic.cropLeft;
                frames.insert(frames.end(), row, row + w);
            }
            const uint8_t* chroma = pic.data + ptrdiff_t(pic.stride) * pic.height;
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < h / 2; ++y) {
                    const uint8_t* row = chroma + ptrdiff_t(pic.cropTop / 2 + y) * pic.stride + pic.cropLeft / 2 +
                                         plane * (pic.stride / 2);
                    frames.insert(frames.end(), row, row + w / 2);
                }
        }
        return 0;
    }
};

// Decodes a whole stream, fed in chunks of the given size.
Collector DecodeStream(const std::vector<uint8_t>& stream, size_t chunk) {
    Collector c;
    VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(&c, VELTO::kTagDecoder, nullptr);
    c.decoder = d;
    if (!d) return c;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
        const size_t n = std::min(chunk, stream.size() - pos);
        d->Decode(stream.data() + pos, static_cast<uint32_t>(n), pos + n == stream.size());
    }
    d->Flush();
    VyxVelto::VyxReleaseDecoder(d);
    return c;
}

struct PeerCase {
    const char* name;
    const char* size;
    int frames;
    const char* x264;
};

class DecoderPeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(DecoderPeers, MatchesFfmpeg) {
    const PeerCase& pc = GetParam();
    const std::string src = Source(pc.size, pc.frames);
    const std::string stream = WorkDir() + "/" + pc.name + ".264";
    const std::string ref = WorkDir() + "/" + pc.name + ".yuv";
    ASSERT_TRUE(Shell(std::string("x264 --quiet --input-res ") + pc.size + " --fps 25 " + pc.x264 + " -o " +
                    stream + " " + src));
    ASSERT_TRUE(Shell("ffmpeg -v error -i " + stream + " -f rawvideo -pix_fmt yuv420p -y " + ref));
    const std::vector<uint8_t> bytes = ReadFile(stream);
    const std::vector<uint8_t> expected = ReadFile(ref);
    ASSERT_FALSE(expected.empty());
    for (size_t chunk : {size_t(1) << 20, size_t(997)}) {
        Collector c = DecodeStream(bytes, chunk);
        EXPECT_EQ(c.pictures, pc.frames) << "chunk " << chunk;
        ASSERT_EQ(c.frames.size(), expected.size()) << "chunk " << chunk;
        size_t first = 0;
        while (first < expected.size() && c.frames[first] == expected[first]) ++first;
        EXPECT_EQ(first, expected.size()) << "first difference at byte " << first << " (frame size "
                                          << expected.size() / pc.frames << ")";
        for (int q : c.quality) EXPECT_EQ(q, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    X264, DecoderPeers,
    ::testing::Values(
        PeerCase{"intra_nodeblock", "176x144", 3, "--no-cabac --keyint 1 --no-deblock --qp 26"},
        PeerCase{"intra_qp_low", "176x144", 2, "--no-cabac --keyint 1 --no-deblock --qp 4"},
        PeerCase{"intra_qp_high", "176x144", 2, "--no-cabac --keyint 1 --no-deblock --qp 48"},
        PeerCase{"intra_deblock", "176x144", 3, "--no-cabac --keyint 1 --qp 30"},
        PeerCase{"intra_deblock_offsets", "176x144", 2, "--no-cabac --keyint 1 --qp 34 --deblock -2:3"},
        PeerCase{"intra_slices", "176x144", 2, "--no-cabac --keyint 1 --qp 28 --slices 3"},
        PeerCase{"intra_8x8", "176x144", 3, "--no-cabac --keyint 1 --profile high --qp 24"},
        PeerCase{"intra_odd_crop", "90x58", 2, "--no-cabac --keyint 1 --qp 30"},
        PeerCase{"p_nodeblock", "176x144", 8, "--no-cabac --bframes 0 --no-deblock --qp 28"},
        PeerCase{"p_deblock", "176x144", 8, "--no-cabac --bframes 0 --qp 30 --ref 3"},
        PeerCase{"p_crf_slices", "176x144", 8, "--no-cabac --bframes 0 --crf 24 --slices 3 --ref 2"},
        PeerCase{"p_high_8x8", "176x144", 8, "--no-cabac --profile high --bframes 0 --crf 22 --ref 4"},
        PeerCase{"p_weighted", "176x144", 8, "--no-cabac --bframes 0 --weightp 2 --crf 26"},
        PeerCase{"p_partitions", "176x144", 8, "--no-cabac --bframes 0 --partitions all --subme 7 --qp 20"},
        PeerCase{"p_odd_crop", "90x58", 6, "--no-cabac --bframes 0 --qp 26"},
        PeerCase{"cabac_intra", "176x144", 3, "--keyint 1 --qp 26"},
        PeerCase{"cabac_intra_8x8", "176x144", 3, "--keyint 1 --profile high --qp 20"},
        PeerCase{"cabac_p", "176x144", 8, "--bframes 0 --qp 28 --ref 3"},
        PeerCase{"cabac_p_slices", "176x144", 8, "--bframes 0 --crf 24 --slices 3 --ref 2"},
        PeerCase{"cabac_p_high", "176x144", 8, "--profile high --bframes 0 --crf 20 --partitions all --subme 7"},
        PeerCase{"cabac_weighted", "176x144", 8, "--bframes 0 --weightp 2 --crf 26 --no-deblock"},
        PeerCase{"cabac_qp_extremes", "90x58", 6, "--bframes 0 --qp 3 --ipratio 1 --pbratio 1"},
        PeerCase{"cabac_qp_high", "176x144", 6, "--bframes 0 --qp 50"}),
    [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

}  // namespace
