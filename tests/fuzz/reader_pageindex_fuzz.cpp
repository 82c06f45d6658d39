// Page ranges and the page block cut over arbitrary texts: the first byte
// chooses the page, the next two where the sections text ends. A block is
// the page's start tag up to "/>" or "</Page>".
#include <string>

#include "BookText.h"
#include "fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > fuzz::kMaxInput) return 0;
    const int page = static_cast<int8_t>(data[0]);
    const size_t body = size - 3;
    const size_t split = body ? (static_cast<size_t>(data[1]) << 8 | data[2]) % (body + 1) : 0;
    const std::string sections(reinterpret_cast<const char*>(data + 3), split);
    const std::string index(reinterpret_cast<const char*>(data + 3 + split), body - split);
    for (const auto& r : reader::ParsePageRanges(sections)) {
        if (r.first < 0 || r.last < r.first || r.path.rfind(reader::kFlowDir, 0) != 0) __builtin_trap();
    }
    std::string block;
    if (reader::CutPageBlock(index, page, &block)) {
        const std::string key = "<Page PageIndex=\"" + std::to_string(page) + "\"";
        const bool closed = block.size() >= 2 && block.compare(block.size() - 2, 2, "/>") == 0;
        const bool ended = block.size() >= 7 && block.compare(block.size() - 7, 7, "</Page>") == 0;
        if (block.rfind(key, 0) != 0 || !(closed || ended) || index.find(block) == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
