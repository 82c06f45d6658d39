// The exported factories and release functions of the library.
#include <new>

#include "framework/codec_factory.h"
#include "framework/stabilizer.h"
#include "vyxvelto.h"

namespace VyxVelto {

// A tag other than kTagParser gives null and creates nothing; the encoder and decoder factories
// below test their tags the same way, so callers must check the result.
VELTO::Parser* VyxCreateParser(VELTO::tagPARSER tag) {
    return tag == VELTO::kTagParser ? VELTO::NewParser() : nullptr;
}

VELTO::Encoder* VyxCreateEncoder(VELTO::EncoderCallback* callback, VELTO::tagCODEC tag, VELTO::LogFunction log) {
    return tag == VELTO::kTagEncoder ? VELTO::NewEncoder(callback, log) : nullptr;
}

VELTO::Decoder* VyxCreateDecoder(VELTO::DecoderCallback* callback, VELTO::tagCODEC tag, VELTO::LogFunction log) {
    return tag == VELTO::kTagDecoder ? VELTO::NewDecoder(callback, log) : nullptr;
}

// The nothrow form turns a failed allocation of the object into a null result instead of an
// exception.
VELTO::Stabilizer* VyxCreateStabilizer() { return new (std::nothrow) VELTO::StabilizerImpl(); }

// Deleting null has no effect, so the result of a failed create may be passed to its release
// function.
void VyxReleaseParser(VELTO::Parser* parser) { delete parser; }
void VyxReleaseEncoder(VELTO::Encoder* encoder) { delete encoder; }
void VyxReleaseDecoder(VELTO::Decoder* decoder) { delete decoder; }
void VyxReleaseStabilizer(VELTO::Stabilizer* stabilizer) { delete stabilizer; }

}  // namespace VyxVelto
