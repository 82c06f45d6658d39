#pragma once
// Notify and pull: a codec announces each output with the host's notification;
// the host takes it with the matching pull operation, normally from inside the
// handler until the pull returns kResultNone. Without a callback, or when the
// handler answers kResultNotTaken, the codec pulls every pending output of that
// kind itself with a record of its own and drops it. Any other answer returns
// at once and leaves what is still queued for a later pull.
#include "framework/options.h"
#include "vyxvelto.h"

namespace VELTO {

template <class Notify, class Pull>
void NotifyAndPull(bool hasCallback, Notify&& notify, Pull&& pull) {
    if (hasCallback && notify() != kResultNotTaken) return;
    while (pull() == kResultOk) {
    }
}

// One PictureReady; a drained picture is taken with time 0, so all its
// effects (result keys, stabilisation) still run.
inline void AnnouncePicture(DecoderCallback* callback, Decoder& decoder) {
    NotifyAndPull(
        callback != nullptr, [&] { return callback->PictureReady(); },
        [&] {
            OutputPicture own{};
            return decoder.GetPicture(&own, 0);
        });
}

inline void AnnounceNal(EncoderCallback* callback, Encoder& encoder) {
    NotifyAndPull(
        callback != nullptr, [&] { return callback->NalReady(); },
        [&] {
            NalUnit own{};
            return encoder.GetNal(&own);
        });
}

inline void AnnounceReconstructed(EncoderCallback* callback, Encoder& encoder) {
    NotifyAndPull(
        callback != nullptr, [&] { return callback->ReconstructedReady(); },
        [&] {
            OutputPicture own{};
            return encoder.GetReconstructedPicture(&own);
        });
}

// Before a picture is coded: tells the host which parameters changed since the
// last Encode, as the text of the changed rows. Nothing without a callback or
// without a change.
inline void AnnounceParameterChanges(EncoderCallback* callback, OptionsImpl& parameters, int32_t framesCoded) {
    if (callback && parameters.AnyChanged()) callback->ParametersChanged(framesCoded, parameters.PrintChanged());
}

}  // namespace VELTO
