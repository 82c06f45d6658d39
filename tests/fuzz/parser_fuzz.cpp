// Damaged Annex B streams through every parser entry: ParseBuffer, the NAL
// units one by one (ParseNalUnit, InspectNalUnit) and ParseFile over fmemopen.
#include <cstdio>
#include <vector>

#include "fuzz_main.h"
#include "parser/nal.h"
#include "parser/parser_impl.h"

// One ParserImpl serves all three passes, so the later ones start from whatever state the earlier
// ones left in it. Status codes outside the expected few trap, as do results that contradict a
// success code. Unit ranges found in the whole buffer are copied out one by one before they are
// parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    const uint32_t n = static_cast<uint32_t>(size);

    VELTO::ParserImpl parser;
    VELTO::StreamInfo info{};
    const int r = parser.ParseBuffer(copy.get(), n, &info);
    if (r != 0 && r != -2 && r != -4) __builtin_trap();
    if (r == 0 && (info.width <= 0 || info.height <= 0 || info.sliceQp > 51)) __builtin_trap();

    uint32_t pos = 0, start, end;
    while (VELTO::FindNalUnit(copy.get(), n, pos, true, &start, &end) == 0) {
        pos = end;
        // pos has already moved to end, so skipping an empty unit still makes progress.
        if (end == start) continue;
        auto unit = fuzz::ExactCopy(copy.get() + start, end - start);
        uint8_t ref, type, payload;
        parser.InspectNalUnit(unit.get(), end - start, &ref, &type, &payload);
        const int u = parser.ParseNalUnit(unit.get(), end - start, &ref, &type, &payload);
        if (u != 0 && u != -4) __builtin_trap();
        // Types 1 and 5 are H.264 slices; an accepted one must lead to a stored picture parameter
        // set.
        if (u == 0 && (type == 1 || type == 5) && !parser.GetPps(&parser.Slice())) __builtin_trap();
    }

    if (size > 0) {
        FILE* f = fmemopen(copy.get(), size, "rb");
        if (f) {
            const uint8_t* au;
            uint32_t len;
            uint64_t total = 0;
            int guard = 0;
            while (parser.ParseFile(f, &au, &len) == 0 && ++guard < 100000) {
                if (len == 0) __builtin_trap();
                // The volatile reads touch both ends of the returned range.
                volatile uint8_t first = au[0], last = au[len - 1];
                (void)first;
                (void)last;
                total += len;
            }
            if (total > size) __builtin_trap();
            std::fclose(f);
        }
    }
    return 0;
}
