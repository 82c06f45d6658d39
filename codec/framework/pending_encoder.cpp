// Stand-in for the encoder until it is built: after Init every picture counts
// as a dropped frame, so each Encode announces the parameter changes and one
// NalReady whose pull yields nothing. The encoder replaces this file with its
// own NewEncoder.
#include <new>

#include "framework/codec_factory.h"
#include "framework/logger.h"
#include "framework/options.h"
#include "framework/output_protocol.h"
#include "framework/stabilizer.h"

namespace VELTO {

namespace {

class PendingEncoder final : public Encoder {
public:
    PendingEncoder(EncoderCallback* callback, LogFunction log) : callback_(callback) {
        Logger::SetSink(&logger_, log);
    }

    Options* GetParameters() override { return &parameters_; }

    int Init() override {
        Release();
        started_ = true;
        return kResultOk;
    }

    int Release() override {
        started_ = false;
        return kResultOk;
    }

    int Flush() override { return kResultOk; }

    int Encode(InputPicture* picture) override {
        if (!picture) return kResultNull;
        if (!started_) return kResultOk;
        AnnounceParameterChanges(callback_, parameters_, framesCoded_);
        AnnounceNal(callback_, *this);  // the dropped frame's units are discarded
        if (callback_) parameters_.ClearChanged();
        return kResultOk;
    }

    int GetReconstructedPicture(OutputPicture* picture) override { return picture ? kResultNone : kResultNull; }
    int GetNal(NalUnit* unit) override { return unit ? kResultNone : kResultNull; }
    Options* GetResults() override { return &results_; }

private:
    EncoderCallback* callback_;  // not owned
    [[maybe_unused]] Logger logger_{};
    OptionsImpl parameters_;
    OptionsImpl results_;
    [[maybe_unused]] StabilizerImpl stabilizer_;
    bool started_ = false;
    int32_t framesCoded_ = 0;
};

}  // namespace

Encoder* NewEncoder(EncoderCallback* callback, LogFunction log) {
    return new (std::nothrow) PendingEncoder(callback, log);
}

}  // namespace VELTO
