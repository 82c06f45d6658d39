#include "BookText.h"

#include <cstring>
#include <string_view>

namespace reader {

const char kFlowDir[] = "/Documents/1/Other/WDLR/Flow/";
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

namespace {

constexpr std::string_view kUriStart = "<string>";
constexpr std::string_view kUriEnd = "</string>";
constexpr std::string_view kGridRow = "Grid.Row=\"";
constexpr std::string_view kImageSource = "ImageSource=\"";
constexpr std::string_view kRangeStart = "<PageRange Start=\"";
constexpr std::string_view kRangeEnd = "\" End=\"";
constexpr std::string_view kRangeSource = "\" Source=\"";

std::string_view Bounded(const uint8_t* data, size_t length) {
    if (!data) return {};
    const void* zero = std::memchr(data, 0, length);
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : length;
    return {reinterpret_cast<const char*>(data), n};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A decimal number as "%d" reads it from [begin, end): leading blanks, an
// optional sign, at least one digit; false on overflow.
bool ReadInt(std::string_view text, int64_t min, int64_t max, bool allowSign, int32_t* value) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > max + 1) return false;
    }
    if (i == digits) return false;
    if (negative) v = -v;
    if (v < min || v > max) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool HasDotDotSegment(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<std::string> ParseUriEntries(const uint8_t* data, size_t length) {
    std::vector<std::string> entries;
    const std::string_view text = Bounded(data, length);
    size_t i = 0;
    while ((i = text.find(kUriStart, i)) != std::string_view::npos) {
        const size_t s = i + kUriStart.size();
        const size_t e = text.find(kUriEnd, s);
        if (e == std::string_view::npos) break;
        entries.emplace_back(text.substr(s, e - s));
        i = e + kUriEnd.size();
    }
    return entries;
}

bool RewriteGridRows(const uint8_t* data, size_t length, const std::vector<std::string>& uris,
                     std::vector<uint8_t>* out) {
    out->clear();
    const std::string_view in(reinterpret_cast<const char*>(data), data ? length : 0);
    size_t copied = 0;
    size_t j = 0;
    auto append = [out](std::string_view s) { out->insert(out->end(), s.begin(), s.end()); };
    // A pattern in the last bytes, with no room for a number, stays as it is.
    while (in.size() > kGridRow.size() && j < in.size() - kGridRow.size()) {
        j = in.find(kGridRow, j);
        if (j == std::string_view::npos || j >= in.size() - kGridRow.size()) break;
        const size_t v = j + kGridRow.size();
        const size_t quote = in.find('"', v + 1);
        if (quote == std::string_view::npos) return false;
        int32_t index = 0;
        if (!ReadInt(in.substr(v, quote - v), INT32_MIN, INT32_MAX, true, &index)) return false;
        if (index < 0 || static_cast<size_t>(index) >= uris.size()) return false;
        append(in.substr(copied, j - copied));
        append(kImageSource);
        append(uris[static_cast<size_t>(index)]);
        append("\"");
        copied = quote + 1;
        j = copied;
    }
    if (copied < in.size()) append(in.substr(copied));
    return true;
}

std::vector<PageRanges> ParsePageRanges(const std::string& text) {
    std::vector<PageRanges> ranges;
    size_t pos = 0;
    for (;;) {
        const size_t a = text.find(kRangeStart, pos);
        if (a == std::string::npos) break;
        const size_t firstAt = a + kRangeStart.size();
        const size_t b = text.find(kRangeEnd, firstAt);
        if (b == std::string::npos) break;
        const size_t lastAt = b + kRangeEnd.size();
        const size_t c = text.find(kRangeSource, lastAt);
        if (c == std::string::npos) break;
        const size_t nameAt = c + kRangeSource.size();
        const size_t q = text.find('"', nameAt);
        if (q == std::string::npos) break;
        pos = q;
        const std::string_view view(text);
        const std::string_view first = view.substr(firstAt, b - firstAt);
        const std::string_view last = view.substr(lastAt, c - lastAt);
        const std::string_view name = view.substr(nameAt, q - nameAt);
        PageRanges r;
        if (first.empty() || last.empty() || first.find_first_not_of("0123456789") != std::string_view::npos ||
            last.find_first_not_of("0123456789") != std::string_view::npos ||
            !ReadInt(first, 0, INT32_MAX, false, &r.first) || !ReadInt(last, 0, INT32_MAX, false, &r.last) ||
            r.last < r.first || HasDotDotSegment(name)) {
            continue;
        }
        r.path = std::string(kFlowDir) + std::string(name);
        ranges.push_back(std::move(r));
    }
    return ranges;
}

bool CutPageBlock(const std::string& text, int page, std::string* block) {
    block->clear();
    const std::string key = "<Page PageIndex=\"" + std::to_string(page) + "\"";
    const size_t s = text.find(key);
    if (s == std::string::npos) return false;
    // The ">" that ends the start tag, past quoted values.
    size_t gt = std::string::npos;
    for (size_t i = s + key.size(); i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            const size_t close = text.find(c, i + 1);
            if (close == std::string::npos) return false;
            i = close;
        } else if (c == '>') {
            gt = i;
            break;
        }
    }
    if (gt == std::string::npos) return false;
    if (text[gt - 1] == '/') {
        block->assign(text, s, gt + 1 - s);
        return true;
    }
    static constexpr std::string_view kClose = "</Page>";
    const size_t e = text.find(kClose, gt + 1);
    if (e == std::string::npos) return false;
    block->assign(text, s, e + kClose.size() - s);
    return true;
}

}  // namespace reader
