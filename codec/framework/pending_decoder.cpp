// Stand-in for the decoder until it is built: accepts any stream, decodes no
// picture, and so never announces one. The decoder replaces this file with its
// own NewDecoder.
#include <new>

#include "framework/codec_factory.h"
#include "framework/logger.h"
#include "framework/options.h"
#include "framework/output_protocol.h"
#include "framework/stabilizer.h"

namespace VELTO {

namespace {

class PendingDecoder final : public Decoder {
public:
    PendingDecoder(DecoderCallback* callback, LogFunction log) : callback_(callback) {
        Logger::SetSink(&logger_, log);
    }

    Options* GetParameters() override { return &parameters_; }
    int Decode(const uint8_t*, uint32_t, int) override { return kResultOk; }
    int Flush() override { return kResultOk; }
    int GetPicture(OutputPicture* picture, int64_t) override { return picture ? kResultNone : kResultNull; }
    void Identity() override {}
    int ConcealLostFrame() override { return kResultNone; }  // no previous picture to conceal from
    Options* GetResults() override { return &results_; }

private:
    [[maybe_unused]] DecoderCallback* callback_;  // not owned
    [[maybe_unused]] Logger logger_{};
    OptionsImpl parameters_;
    OptionsImpl results_;
    [[maybe_unused]] StabilizerImpl stabilizer_;
};

}  // namespace

Decoder* NewDecoder(DecoderCallback* callback, LogFunction log) {
    return new (std::nothrow) PendingDecoder(callback, log);
}

}  // namespace VELTO
