// URI map entries and the Grid.Row rewrite over arbitrary bytes: the first
// two bytes choose where the map ends and the page begins. Without the
// pattern a page comes back unchanged.
#include <string>
#include <vector>

#include "BookText.h"
#include "fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > fuzz::kMaxInput) return 0;
    const size_t body = size - 2;
    const size_t split = body ? (static_cast<size_t>(data[0]) << 8 | data[1]) % (body + 1) : 0;
    auto map = fuzz::ExactCopy(data + 2, split);
    auto page = fuzz::ExactCopy(data + 2 + split, body - split);
    const std::vector<std::string> uris = reader::ParseUriEntries(map.get(), split);
    std::vector<uint8_t> out;
    const bool ok = reader::RewriteGridRows(page.get(), body - split, uris, &out);
    const std::string in(reinterpret_cast<const char*>(page.get()), body - split);
    if (in.find("Grid.Row=\"") == std::string::npos && (!ok || std::string(out.begin(), out.end()) != in))
        __builtin_trap();
    return 0;
}
