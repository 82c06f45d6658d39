// Stand-in for the stream parser until it is built: finds start codes but
// parses no NAL unit, so no slice is ever reported. The parser replaces this
// file with its own NewParser.
#include <new>

#include "framework/codec_factory.h"

namespace VELTO {

namespace {

class PendingParser final : public Parser {
public:
    int ParseBuffer(const uint8_t* data, uint32_t length, SliceInfo* info) override {
        if (!info || (!data && length)) return kResultNull;
        for (uint32_t i = 2; i < length; ++i)
            if (data[i] == 1 && data[i - 1] == 0 && data[i - 2] == 0) return kResultNone;
        return kResultRefused;
    }

    int ParseFile(FILE* file, const uint8_t** data, uint32_t* size) override {
        if (!file || !data || !size) return kResultNull;
        return kResultNone;
    }
};

}  // namespace

Parser* NewParser() { return new (std::nothrow) PendingParser(); }

}  // namespace VELTO
