// velto_dec: decodes an Annex B H.264 file through libVyxVelto's public
// interface, fed in chunks of any size, and writes the visible area of every
// picture as planar I420, one MD5 per picture, or nothing.
//
//   velto_dec [-o OUT.yuv | -md5 | -null] [-chunk BYTES] [-frames N]
//             [-conceal MODE] [-granularity G] [-filter-mv] [-drop-every K] IN.264
//
// -frames N stops after the access units that hold the first N pictures'
// data have been fed (a start-up measure: the rest of the file is not read
// into the decoder). -conceal, -granularity and -filter-mv set
// "CONCEALMENT_MODE", "CONCEALMENT_GRANULARITY" and "CONCEALMENT_FILTER_MV".
// -drop-every K feeds the stream one access unit at a time and drops the
// last of every K pictures that is not an IDR picture, concealing it through
// ConcealLostFrame as a host that learns of the loss would. Exit status 1
// when the input cannot be read.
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
    std::fprintf(stderr,
                 "usage: velto_dec [-o OUT.yuv | -md5 | -null] [-chunk BYTES] [-frames N] [-conceal MODE]\n"
                 "                 [-granularity G] [-filter-mv] [-drop-every K] IN.264\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Sink sink;
    const char* in = nullptr;
    const char* out = nullptr;
    size_t chunk = size_t(1) << 20;
    long frames = -1;
    std::string options;
    long dropEvery = 0;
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
        } else if (a == "-conceal" && i + 1 < argc) {
            options += std::string(" CONCEALMENT_MODE ") + std::to_string(std::strtol(argv[++i], nullptr, 10));
        } else if (a == "-granularity" && i + 1 < argc) {
            options += std::string(" CONCEALMENT_GRANULARITY ") + std::to_string(std::strtol(argv[++i], nullptr, 10));
        } else if (a == "-filter-mv") {
            options += " CONCEALMENT_FILTER_MV 1";
        } else if (a == "-drop-every" && i + 1 < argc) {
            dropEvery = std::strtol(argv[++i], nullptr, 10);
            if (dropEvery < 2) return Usage();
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

    // Pictures begin at their first slice (first_mb_in_slice 0, the byte
    // after the NAL header having its top bit set); the units before it
    // (parameter sets, SEI) travel with it. Each start and whether it is an
    // IDR picture.
    std::vector<size_t> starts;
    std::vector<bool> idr;
    for (size_t i = 0, open = 0; i + 4 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        const int type = bytes[i + 3] & 31;
        const size_t unit = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
        if (type != 1 && type != 5) {
            if (!open) open = unit + 1;
            continue;
        }
        if (bytes[i + 4] & 0x80) {
            starts.push_back(open ? open - 1 : unit);
            idr.push_back(type == 5);
        }
        open = 0;
    }
    // With -frames, the input ends after the access units of that many pictures.
    size_t length = bytes.size();
    if (frames >= 0 && size_t(frames) < starts.size()) length = starts[size_t(frames)];

    VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(&sink, VELTO::kTagDecoder, nullptr);
    if (!d) return 1;
    sink.decoder = d;
    char error[256] = "";
    if (!options.empty() && d->GetParameters()->ParseString(options.c_str() + 1, error, sizeof error) != 0) {
        std::fprintf(stderr, "velto_dec: %s\n", error);
        VyxVelto::VyxReleaseDecoder(d);
        return 2;
    }
    if (dropEvery) {
        for (size_t k = 0; k < starts.size() && starts[k] < length; ++k) {
            const size_t end = std::min(k + 1 < starts.size() ? starts[k + 1] : bytes.size(), length);
            if (long(k % size_t(dropEvery)) == dropEvery - 1 && !idr[k]) {
                d->ConcealLostFrame();
                continue;
            }
            for (size_t pos = starts[k]; pos < end; pos += chunk) {
                const size_t n = std::min(chunk, end - pos);
                d->Decode(bytes.data() + pos, static_cast<uint32_t>(n), pos + n == end);
            }
        }
    }
    for (size_t pos = 0; !dropEvery && pos < length; pos += chunk) {
        const size_t n = std::min(chunk, length - pos);
        d->Decode(bytes.data() + pos, static_cast<uint32_t>(n), pos + n == length);
    }
    d->Flush();
    VyxVelto::VyxReleaseDecoder(d);
    if (sink.file) std::fclose(sink.file);
    std::fprintf(stderr, "%ld pictures\n", sink.pictures);
    return 0;
}
