#pragma once
// Where the parser, the decoder and the encoder plug into the exported
// factories.
//
// VyxVelto::VyxCreateParser, VyxCreateDecoder and VyxCreateEncoder check the
// type tag (1, 3 and 2) and only then call the matching function below, so
// these never see a wrong tag. The VyxRelease... functions ignore null and
// otherwise delete through the interface's virtual destructor. Each function
// returns a new object, or null when memory runs out (allocate with
// new (std::nothrow); let no exception leave).
//
// Until a codec exists, a stand-in in framework/pending_<codec>.cpp defines
// its function and answers the codes for nothing done. A codec takes over by
// defining the function in its own sources and deleting that stand-in file;
// sources are globbed, so nothing else changes.
//
// NewParser: an empty parser (no parameter set known, emulation-prevention
//   bytes stripped when payloads are read). Parameter sets it parses stay
//   known across calls. ParseFile's reading position (its buffer window,
//   start-code scanner and end-of-file mark) belongs to the object, so two
//   parsers can read two files at once.
//
// NewDecoder, NewEncoder: the callback may be null and is not owned: the
//   codec never deletes it or calls its destructor. The log function may be
//   null; give it to every Logger the codec sets up (Logger::SetSink selects
//   the default sink for null). Shared pieces:
//   - framework/output_protocol.h: AnnouncePicture, AnnounceNal,
//     AnnounceReconstructed and AnnounceParameterChanges run the notify-and-
//     pull protocol; call them wherever an output becomes due.
//   - framework/options.h: OptionsImpl for the parameter and result
//     containers that GetParameters and GetResults return (owned by the codec).
//   - framework/stabilizer.h: StabilizerImpl, one per codec;
//     StabilizeOutputCrops for the decoder's output crops and
//     StabilizationMargin for the encoder's input window.
//   - framework/motion_stats.h: MotionHistogram per picture, MovingAverage
//     for rate control.
#include "vyxvelto.h"

namespace VELTO {

Parser* NewParser();
Decoder* NewDecoder(DecoderCallback* callback, LogFunction log);
Encoder* NewEncoder(EncoderCallback* callback, LogFunction log);

}  // namespace VELTO
