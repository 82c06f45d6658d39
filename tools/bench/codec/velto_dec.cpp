// velto_dec: decodes an Annex B H.264 file through libVyxVelto's public
// interface, fed in chunks of any size, and writes the visible area of every
// picture as planar I420, one MD5 per picture, or nothing.
//
//   velto_dec [-o OUT.yuv | -md5 | -null] [-chunk BYTES] [-frames N] IN.264
//
// -frames N stops after the access units that hold the first N pictures'
// data have been fed (a start-up measure: the rest of the file is not read
// into the decoder). Exit status 1 when the input cannot be read.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "md5.h"
#include "vyxvelto.h"

namespace {

enum class Output { kFile, kMd5, kNone };

class Sink : public VELTO::DecoderCallback {
public:
    VELTO::Decoder* decoder = nullptr;
    Output output = Output::kNone;
    FILE* file = nullptr;
    long pictures = 0;
    std::vector<uint8_t> frame;

    int PictureReady() override {
        VELTO::OutputPicture pic{};
        while (decoder->GetPicture(&pic, 0) == VELTO::kResultOk) {
            ++pictures;
            if (output == Output::kNone) continue;
            const int w = pic.width - pic.cropLeft - pic.cropRight;
            const int h = pic.height - pic.cropTop - pic.cropBottom;
            frame.clear();
            for (int y = 0; y < h; ++y) {
                const uint8_t* row = pic.data + ptrdiff_t(pic.cropTop + y) * pic.stride + pic.cropLeft;
                frame.insert(frame.end(), row, row + w);
            }
            const uint8_t* chroma = pic.data + ptrdiff_t(pic.stride) * pic.height;
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < h / 2; ++y) {
                    const uint8_t* row = chroma + ptrdiff_t(pic.cropTop / 2 + y) * pic.stride + pic.cropLeft / 2 +
                                         plane * (pic.stride / 2);
                    frame.insert(frame.end(), row, row + w / 2);
                }
            if (output == Output::kFile)
                std::fwrite(frame.data(), 1, frame.size(), file);
            else
                std::printf("%ld %s\n", pictures - 1, testmd5::Md5Hex(frame.data(), frame.size()).c_str());
        }
        return 0;
    }
};

int Usage() {
    std::fprintf(stderr, "usage: velto_dec [-o OUT.yuv | -md5 | -null] [-chunk BYTES] [-frames N] IN.264\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Sink sink;
    const char* in = nullptr;
    const char* out = nullptr;
    size_t chunk = size_t(1) << 20;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            out = argv[++i];
            sink.output = Output::kFile;
        } else if (a == "-md5") {
            sink.output = Output::kMd5;
        } else if (a == "-null") {
            sink.output = Output::kNone;
        } else if (a == "-chunk" && i + 1 < argc) {
            chunk = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "-frames" && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (!in && a[0] != '-') {
            in = argv[i];
        } else {
            return Usage();
        }
    }
    if (!in || chunk == 0) return Usage();
    FILE* f = std::fopen(in, "rb");
    if (!f) {
        std::perror(in);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    if (out && !(sink.file = std::fopen(out, "wb"))) {
        std::perror(out);
        return 1;
    }

    // With -frames, the input ends after the access units of that many
    // pictures: at the first slice of picture N + 1 (first_mb_in_slice 0,
    // the byte after the NAL header having its top bit set).
    size_t length = bytes.size();
    if (frames >= 0) {
        long seen = 0;
        for (size_t i = 0; i + 4 < bytes.size(); ++i) {
            if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
            const int type = bytes[i + 3] & 31;
            if ((type == 1 || type == 5) && (bytes[i + 4] & 0x80) && seen++ == frames) {
                length = i;
                break;
            }
        }
    }

    VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(&sink, VELTO::kTagDecoder, nullptr);
    if (!d) return 1;
    sink.decoder = d;
    for (size_t pos = 0; pos < length; pos += chunk) {
        const size_t n = std::min(chunk, length - pos);
        d->Decode(bytes.data() + pos, static_cast<uint32_t>(n), pos + n == length);
    }
    d->Flush();
    VyxVelto::VyxReleaseDecoder(d);
    if (sink.file) std::fclose(sink.file);
    std::fprintf(stderr, "%ld pictures\n", sink.pictures);
    return 0;
}
