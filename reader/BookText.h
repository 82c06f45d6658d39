#pragma once
// The reader's own text parts: the URI map with the rewrite of page
// resource references, and the sections part with the page index cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reader {

// Entries of a URI map text: each "<string>" ... "</string>" pair in order,
// byte for byte; an entry without its closing text ends the list. The text
// ends at its first zero byte.
std::vector<std::string> ParseUriEntries(const uint8_t* data, size_t length);

// Rewrites every Grid.Row="N" attribute into ImageSource="entry N". False
// when a number cannot be read (none, overflow, no closing quote) or names
// no entry.
bool RewriteGridRows(const uint8_t* data, size_t length, const std::vector<std::string>& uris,
                     std::vector<uint8_t>* out);

// One page index file of the sections part and the pages it holds.
struct PageRanges {
    std::string path;
    int32_t first = 0;
    int32_t last = 0;
};

// The ranges of a sections text in order. A range whose Start or End is not
// a non-negative decimal number, whose End is below its Start, or whose
// Source holds a ".." segment is skipped.
std::vector<PageRanges> ParsePageRanges(const std::string& text);

// The element of page `page` cut from a page index text: from its start tag
// to the ">" ending it when "/" precedes that, else to the next "</Page>".
// False when the element or its end is missing.
bool CutPageBlock(const std::string& text, int page, std::string* block);

// Texts the page index reader matches and writes.
extern const char kFlowDir[];
extern const char kXmlDeclaration[];

}  // namespace reader
