#pragma once
// Decoding whole streams through the public decoder interface, for tests
// that compare our decoder's pictures with a peer's: a fixture folder per
// process, source clips made by ffmpeg, and a callback that collects every
// output picture's visible area as planar I420.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/support.h"
#include "trace_headers.h"
#include "vyxvelto.h"

namespace harness {

// This process's fixtures, in a folder removed at exit.
inline const std::string& WorkDir() {
    static const support::TempDir dir("codec_peers");
    return dir.path();
}

using support::ReadFile;

inline bool Shell(const std::string& cmd) { return support::RunQuiet(cmd) == 0; }

// The source clip of a size ("176x144"), made once per process from an
// ffmpeg test source ("testsrc2" unless named).
inline std::string Source(const std::string& size, int frames, const std::string& pattern = "testsrc2") {
    const std::string name = WorkDir() + "/src_" + pattern + "_" + size + "_" + std::to_string(frames) + ".yuv";
    if (!std::filesystem::exists(name))
        Shell("ffmpeg -v error -f lavfi -i " + pattern + "=size=" + size + ":rate=25 -frames:v " +
              std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo -y " + name);
    return name;
}

// Collects the visible area of every picture the decoder hands out, as
// planar I420 frames.
class Collector : public VELTO::DecoderCallback {
public:
    VELTO::Decoder* decoder = nullptr;
    std::vector<uint8_t> frames;
    std::vector<size_t> frameEnds;  // end offset in frames of each picture
    int pictures = 0;
    std::vector<int> quality;
    // Called for every picture once its samples are kept.
    std::function<void(const VELTO::OutputPicture&)> onPicture;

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
            frameEnds.push_back(frames.size());
            if (onPicture) onPicture(pic);
        }
        return 0;
    }
};

// Decodes a whole stream, fed in chunks of the given size.
inline Collector DecodeStream(const std::vector<uint8_t>& stream, size_t chunk) {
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

}  // namespace harness
