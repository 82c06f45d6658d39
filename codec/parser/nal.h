#pragma once
// Annex B start codes and NAL unit headers.
#include <cstdint>

#include "common/slice_header.h"
#include "parser/bit_reader.h"
#include "vyxvelto.h"

namespace VELTO {

// Finds the NAL unit that follows the first 00 00 01 at or after from. It ends
// before the next 00 00 00 or 00 00 01; without one it runs to the end of the
// buffer when final is set. Returns 0 with [*start, *end); kResultNone when no start
// code is found, or (not final) when the unit's end is not in the buffer yet.
int FindNalUnit(const uint8_t* data, uint32_t length, uint32_t from, bool final, uint32_t* start,
                uint32_t* end);

// Reads the one-byte header and, for types 14 and 20, its extension. Returns
// 0, or kResultRefused when forbidden_zero_bit is set or the header is cut short.
int ParseNalHeader(BitReader& br, NalHeader* header);

// The type a unit carries: for a fragmentation unit (type 28) whose FU header
// has the start bit, the fragmented unit's type; else nalType.
uint8_t FragmentPayloadType(const uint8_t* nal, uint32_t length, uint8_t nalType);

}  // namespace VELTO
