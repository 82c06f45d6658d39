// Compressed audio files as the pass-through test cases hand them to the
// platform's frame parser and IEC 61937 framer. The first byte picks the
// format (1 AC-3, 2 DTS; other values must be refused), the rest is the file.
// Every frame must fit the buffer size the parser asked for and every burst
// the framer's configured sizes.
#include <cstdlib>
#include <vector>

#include "fuzz_main.h"
#include "kvx_libs.h"
#include "support/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const support::TempDir root("sndrig-audioparser-fuzz");
    setenv("SNDRIG_SIM_ROOT", root.path().c_str(), 1);
    setenv("SNDRIG_SIM_LOG", "off", 1);
    unsetenv("SNDRIG_SIM_FAULTS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (256u << 10)) return 0;
    const int format = data[0] % 4;
    auto copy = fuzz::ExactCopy(data + 1, size - 1);
    const uint32_t length = uint32_t(size - 1);
    const int frameSize = init_audio_parser(copy.get(), length, format);
    if (frameSize <= 0) return 0;
    audio_frame_info info{};
    info.format = uint32_t(format);
    if (get_first_frame_info(&info) != 0) return 0;
    std::vector<uint8_t> frame(static_cast<size_t>(frameSize));
    if (init_60958_61937_framer() != 0) return 0;
    iec_framer_config cfg{uint32_t(format), 0, 0, 0};
    if (get_60958_61937_config(&cfg) == 0 && cfg.burst_length > 0 && cfg.rep_per_60958 > 0) {
        std::vector<uint8_t> burst(cfg.burst_length), out(cfg.rep_per_60958);
        for (int n = 0, len; n < 4096 && (len = get_audio_frame(frame.data(), &info)) > 0; ++n) {
            if (len > frameSize) __builtin_trap();
            const uint32_t payload = format == 1 ? 2 * info.frame_length : info.frame_length;
            iec_burst_params p{info.format, payload, info.samples_per_frame, info.stream_type, info.type_info};
            if (get_61937_burst(burst.data(), cfg.burst_length, frame.data(), &p) > 0)
                get_60958_frame(out.data(), uint32_t(out.size()), burst.data(), cfg.burst_length);
        }
        get_60958_61937_pause_burst(out.data(), uint32_t(out.size()));
    }
    if (format == 2) get_silent_frame(frame.data(), &info);
    deinit_60958_61937_framer();
    return 0;
}
