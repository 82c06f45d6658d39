#pragma once
// Where the codec implementations plug into the exported factories: each
// function returns a new object (null when memory runs out). The tag checks
// stay in the factories.
#include "vyxvelto.h"

namespace VELTO {

Parser* NewParser();
Decoder* NewDecoder(DecoderCallback* callback, LogFunction log);
Encoder* NewEncoder(EncoderCallback* callback, LogFunction log);

}  // namespace VELTO
