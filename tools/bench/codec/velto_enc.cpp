// Encodes a raw I420 or Y4M file with VyxVelto's encoder.
//
//   velto_enc -i in.yuv|in.y4m [-s WxH] [-n frames] [-f I420|NV12|NV21]
//             [-o out.264] [-r recon.yuv] [-v] [KEY VALUE ...]
//
// KEY VALUE pairs are encoder options ("QP 27", "SPEED 7", ...); WIDTH and
// HEIGHT come from -s or the Y4M header. -v prints the OUT_* results of
// every frame. The last line reports frames, bytes, kbit/s at the option
// FPS and the encoding speed (Encode calls only).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/encoder_impl.h"

namespace {

// Reads raw frames, passes them to the encoder one by one and writes what comes back through
// callbacks. main gathers the options, sets up the encoder, then loops over reading, optional
// chroma interleaving and Encode, and ends with Flush and a summary line. Sink is the receiving
// end: the encoder notifies it, and it pulls finished units and reconstructed pictures until none
// is left. Its encoder pointer must be set before the first notification, and its byte count feeds
// the bit rate in the summary.
class Sink : public VELTO::EncoderCallback {
public:
    VELTO::Encoder* encoder = nullptr;
    // Null when no output file was asked for; the units are still fetched and counted.
    FILE* stream = nullptr;
    FILE* recon = nullptr;
    uint64_t bytes = 0;
    int NalReady() override {
        VELTO::NalUnit u{};
        while (encoder->GetNal(&u) == 0) {
            bytes += u.size;
            if (stream) fwrite(u.data, 1, u.size, stream);
        }
        return 0;
    }
    int ReconstructedReady() override {
        VELTO::OutputPicture p{};
        while (encoder->GetReconstructedPicture(&p) == 0) {
            // Pictures are taken from the encoder even when nobody wants them, so the loop still
            // runs until the queue is empty.
            if (!recon) continue;
            const int w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
            for (int y = 0; y < h; ++y) fwrite(p.data + ptrdiff_t(p.cropTop + y) * p.stride + p.cropLeft, 1, size_t(w), recon);
            // Chroma starts after all p.height luma rows, not just the visible ones. Each chroma
            // row holds both planes side by side: with a stride of 64, the second plane begins 32
            // bytes after the first. Crop offsets are halved to match.
            const uint8_t* chroma = p.data + ptrdiff_t(p.stride) * p.height;
            for (int plane = 0; plane < 2; ++plane)
                for (int y = 0; y < h / 2; ++y)
                    fwrite(chroma + ptrdiff_t(p.cropTop / 2 + y) * p.stride + p.cropLeft / 2 + plane * (p.stride / 2), 1,
                           size_t(w / 2), recon);
        }
        return 0;
    }
    int ParametersChanged(int32_t, const char*) override { return 0; }
};

// Returns the exit status, so main can write return Usage().
int Usage() {
    fprintf(stderr, "usage: velto_enc -i in.yuv|in.y4m [-s WxH] [-n frames] [-f I420|NV12|NV21] [-o out.264] "
                    "[-r recon.yuv] [-v] [KEY VALUE ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, recon, options, format = "I420";
    int width = 0, height = 0, frames = -1;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the following argument, or gives null at the end of the line. With null the
        // option's test fails, the remaining tests fail too, and the final else prints the usage
        // text.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "-i" && (v = next())) input = v;
        else if (a == "-o" && (v = next())) output = v;
        else if (a == "-r" && (v = next())) recon = v;
        else if (a == "-f" && (v = next())) format = v;
        else if (a == "-n" && (v = next())) frames = atoi(v);
        else if (a == "-s" && (v = next())) {
            if (sscanf(v, "%dx%d", &width, &height) != 2) return Usage();
        } else if (a == "-v") verbose = true;
        else if (a[0] != '-' && i + 1 < argc) options += a + " " + argv[++i] + " ";
        else return Usage();
    }
    if (input.empty()) return Usage();
    FILE* in = fopen(input.c_str(), "rb");
    if (!in) {
        perror(input.c_str());
        return 1;
    }
    // The format is chosen by the file name's ending alone, and the comparison is case-sensitive.
    const bool y4m = input.size() > 4 && input.compare(input.size() - 4, 4, ".y4m") == 0;
    if (y4m) {
        char line[256];
        if (!fgets(line, sizeof line, in)) return Usage();
        // The size is taken from the header words starting with W and H, so "W352" gives 352. It
        // replaces a size given with -s.
        for (char* t = strtok(line, " \n"); t; t = strtok(nullptr, " \n")) {
            if (t[0] == 'W') width = atoi(t + 1);
            if (t[0] == 'H') height = atoi(t + 1);
        }
    }
    // Checked only now because the size may come from the header just read.
    if (width < 1 || height < 1) return Usage();
    uint32_t fourcc = VELTO::kFourccI420;
    if (format == "NV12") fourcc = VELTO::kFourccNV12;
    else if (format == "NV21") fourcc = VELTO::kFourccNV21;
    else if (format != "I420") return Usage();

    // Sink and encoder refer to each other: the encoder takes the sink's address, and the sink
    // then gets the encoder's. Declaring sink first also lets it outlive enc.
    Sink sink;
    VELTO::EncoderImpl enc(&sink, nullptr);
    sink.encoder = &enc;
    options = "WIDTH " + std::to_string(width) + " HEIGHT " + std::to_string(height) + " " + options;
    char error[256] = "";
    if (enc.GetParameters()->ParseString(options.c_str(), error, sizeof error) != 0) {
        fprintf(stderr, "options: %s\n", error);
        return 2;
    }
    // Opening with "wb" empties an existing file, so this waits until the options have been
    // accepted. The comma lets one statement report the error and return 1.
    if (!output.empty() && !(sink.stream = fopen(output.c_str(), "wb"))) return perror(output.c_str()), 1;
    if (!recon.empty() && !(sink.recon = fopen(recon.c_str(), "wb"))) return perror(recon.c_str()), 1;
    enc.Init();

    // Odd sizes round up: a width of 35 gives 18 chroma columns and a stride of 36. Twice cw
    // therefore equals stride, so an interleaved chroma row fits exactly.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const int stride = (width + 1) & ~1;
    std::vector<uint8_t> y(size_t(stride) * height), u(size_t(cw) * ch), v(size_t(cw) * ch),
        uv(size_t(stride) * ch);
    int n = 0;
    double seconds = 0;
    while (frames < 0 || n < frames) {
        if (y4m) {
            // In Y4M a text line precedes each frame's samples; unless it is consumed, it would be
            // read as pixels.
            char line[64];
            if (!fgets(line, sizeof line, in)) break;
        }
        bool ok = true;
        // Luma goes row by row because the file has no padding while the buffer may: at width 35,
        // the 36th byte of each row is skipped.
        for (int r = 0; r < height && ok; ++r) ok = fread(&y[size_t(r) * stride], 1, size_t(width), in) == size_t(width);
        // The chroma buffers are packed like the file, so each plane is read in one call. A frame
        // cut short ends the loop without being encoded.
        ok = ok && fread(u.data(), 1, u.size(), in) == u.size() && fread(v.data(), 1, v.size(), in) == v.size();
        if (!ok) break;
        VELTO::InputPicture p{y.data(), u.data(), v.data(), width, height, stride, 0, fourcc};
        if (fourcc != VELTO::kFourccI420) {
            // Interleaved chroma: each U sample takes V's place for NV21.
            for (int r = 0; r < ch; ++r)
                for (int c = 0; c < cw; ++c) {
                    const uint8_t a = u[size_t(r) * cw + c], b = v[size_t(r) * cw + c];
                    // Sample c fills bytes 2c and 2c + 1 of its row, so column 3 goes to bytes 6
                    // and 7.
                    uv[size_t(r) * stride + 2 * c] = fourcc == VELTO::kFourccNV12 ? a : b;
                    uv[size_t(r) * stride + 2 * c + 1] = fourcc == VELTO::kFourccNV12 ? b : a;
                }
            // Both chroma components now sit in one plane, so the second pointer is cleared.
            p.chroma1 = uv.data();
            p.chroma2 = nullptr;
        } else {
            // The I420 record's chroma stride is stride / 2.
            if (stride / 2 != cw) return Usage();
        }
        // The clock starts after reading and interleaving, which keeps file input out of the
        // reported speed.
        const auto t0 = std::chrono::steady_clock::now();
        const int r = enc.Encode(&p);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != 0) {
            fprintf(stderr, "Encode: %d\n", r);
            return 1;
        }
        // The cast relies on GetResults returning an OptionsImpl, the type that offers Print.
        if (verbose) fprintf(stdout, "frame %d %s\n", n, static_cast<VELTO::OptionsImpl*>(enc.GetResults())->Print());
        ++n;
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Flush is timed too, and it comes before sink.bytes is read so that anything it delivers is
    // counted.
    enc.Flush();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double fps = enc.Params().fps;
    // The bit rate uses the FPS option, not the measured speed: 500000 bytes in 100 frames at 25
    // fps give 500000 * 8 * 25 / 100 / 1000 = 1000 kbit/s. With no frames or no elapsed time the
    // figures are 0, which avoids a division by zero.
    printf("frames %d bytes %llu kbps %.2f encode_fps %.2f\n", n, static_cast<unsigned long long>(sink.bytes),
           n ? double(sink.bytes) * 8.0 * fps / n / 1000.0 : 0.0, seconds > 0 ? n / seconds : 0.0);
    if (sink.stream) fclose(sink.stream);
    if (sink.recon) fclose(sink.recon);
    fclose(in);
    return 0;
}
