// What a host asks of an open package: parts as streams, the archive's
// contents, documents and pages, page edits, core properties, options,
// saving, identifiers and zlib's inflate.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "api/XpsApi.h"
#include "api/XpsApiState.h"
#include "font/FT_FontEngine.h"
#include "io/XGE_UriSource.h"
#include "package/XpsFixedDocument.h"
#include "package/XpsPackage.h"
#include "package/package_util.h"
#include "xml/xmlparse.h"
#include "zip/XpsUnzipper.h"

namespace {

// The default handle is the address 1, so it has to be ruled out before h->package is read.
// Functions that need an open package test this first.
bool IsReal(XpsApiState* h) { return h && h != XPS_DEFAULT_HANDLE && h->package; }

// A caller's part name made absolute against folder and normalised; empty
// when it climbs above the package's root or names nothing.
std::string PartName(const char* name, const char* folder = "/") {
    if (!name || !*name) return std::string();
    const bool rooted = name[0] == '/' || name[0] == '\\';
    std::string joined = rooted ? std::string(name) : std::string(folder) + "/" + name;
    // Walks the segments and counts how deep the path is, since normalising alone would not show
    // that a name climbed out. "a/../../b" goes 1, 0, -1 and is refused; "a/../b" goes 1, 0, 1 and
    // becomes "/b". Empty segments and "." leave the depth alone, and both slash kinds separate.
    int depth = 0;
    for (size_t i = 0; i < joined.size();) {
        while (i < joined.size() && (joined[i] == '/' || joined[i] == '\\')) ++i;
        size_t j = i;
        while (j < joined.size() && joined[j] != '/' && joined[j] != '\\') ++j;
        const std::string segment = joined.substr(i, j - i);
        if (segment == "..") {
            if (--depth < 0) return std::string();
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        i = j;
    }
    // The normalised text is a heap string released below. A result that is null or no valid part
    // name leaves out empty, which callers take as a refusal.
    char* made = makeAbsolutePath("/", joined.c_str());
    std::string out;
    if (made && IsPackagePartName(made)) out = made;
    std::free(made);
    return out;
}

// Shared lookup for the functions that take a document index. A null or default handle and a
// package without a document sequence all give null, so callers need to test only the result.
XpsFixedDocument* Document(XpsApiState* h, int document) {
    if (!IsReal(h) || !h->package->getSequence()) return nullptr;
    return h->package->getSequence()->getDocument(document);
}

// One heap block of count words, the pointers, then the strings.
void** StringBlock(const std::vector<std::string>& names) {
    // One pointer-sized word for the count and one per name, then the texts with their
    // terminators. With 8-byte pointers, "/a" and "/bc" need 24 + 3 + 4 = 31 bytes. The stored
    // pointers lead into the same block, so a single free releases everything.
    size_t bytes = sizeof(void*) * (names.size() + 1);
    for (const std::string& n : names) bytes += n.size() + 1;
    auto** block = static_cast<void**>(std::malloc(bytes));
    if (!block) return nullptr;
    block[0] = reinterpret_cast<void*>(uintptr_t(names.size()));
    char* text = reinterpret_cast<char*>(block + names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        std::memcpy(text, names[i].c_str(), names[i].size() + 1);
        block[i + 1] = text;
        text += names[i].size() + 1;
    }
    return block;
}

// Joins the package's temp folder and a part name into a heap string the caller frees. It only
// builds the text: nothing is extracted, and the file need not exist there.
char* TempPath(XpsApiState* h, const char* part) {
    const char* folder = h->package->getTempFolder();
    if (!folder || !part) return nullptr;
    std::string out(folder);
    if (part[0] != '/' && part[0] != '\\') out += "/";
    out += part;
    return strdup(out.c_str());
}

}  // namespace

extern "C" {

// ---- components

FILE* XPS_OpenComponent(XpsApiState* h, const char* partName, int forUpdate) {
    if (!IsReal(h)) return nullptr;
    const std::string name = PartName(partName);
    if (name.empty()) return nullptr;
    XpsPackage* package = h->package;
    // A part still inside the archive is unpacked first, so that the stat and fopen below see its
    // content on disk.
    if (package->containsFile(name.c_str())) package->extractFile(name.c_str());
    const std::string path = package->diskPath(name.c_str());
    if (path.empty()) return nullptr;
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return nullptr;
    // Reading never creates a part. For update, "r+b" keeps the existing bytes, while a missing
    // part is first registered with the package and then created by "w+b".
    if (!forUpdate) return exists ? std::fopen(path.c_str(), "rb") : nullptr;
    if (exists) return std::fopen(path.c_str(), "r+b");
    if (!package->addFile(name.c_str())) return nullptr;
    return std::fopen(path.c_str(), "w+b");
}

int XPS_ReadComponent(FILE* stream, void* buffer, int length) {
    if (!stream || length < 0) return 0;
    // The count can be below length at the end of the stream or on an error.
    if (buffer) return int(std::fread(buffer, 1, size_t(length), stream));
    if (length == 0) {
        std::rewind(stream);
        return 0;
    }
    // fseek does not test for the end of the file, so a skip beyond it still answers length; the
    // next read then gets 0 bytes.
    return std::fseek(stream, length, SEEK_CUR) == 0 ? length : 0;
}

int XPS_WriteComponent(FILE* stream, const void* data, int length) {
    if (!stream || !data || length < 0) return 0;
    return int(std::fwrite(data, 1, size_t(length), stream));
}

int XPS_CloseComponent(FILE* stream) {
    if (!stream) return 0;
    // Closing flushes buffered writes, so 0 here can mean that data XPS_WriteComponent already
    // counted did not reach the disk.
    return std::fclose(stream) == 0 ? 1 : 0;
}

int XPS_GetComponentInfo(XpsApiState* h, const char* partName, XPS_FILE_PACKAGE_INFO* info) {
    if (!IsReal(h) || !info) return 0;
    const std::string name = PartName(partName);
    XpsUnzipper* unzipper = h->package->instance().unzipper;
    if (name.empty() || !unzipper) return 0;
    const uint8_t* data = nullptr;
    uint32_t compressed = 0, size = 0, method = 0;
    // info is filled only after the lookup succeeds, so it keeps its old content when the answer
    // is 0.
    if (!unzipper->GetFileInfo(name.c_str(), &data, &compressed, &size, &method)) return 0;
    info->method = method;
    info->compressedSize = compressed;
    info->uncompressedSize = size;
    info->data = data;
    return 1;
}

void** XPS_GetContents(XpsApiState* h) {
    XpsUnzipper* unzipper = IsReal(h) ? h->package->instance().unzipper : nullptr;
    if (!unzipper) return nullptr;
    std::vector<char*> names;
    // The strings from the unzipper go into the list without another copy, and XPS_FreeContents
    // frees them one by one. That is why they must be freed here when the list itself cannot be
    // allocated.
    for (char* n = unzipper->getFirstFile(); n; n = unzipper->getNextFile()) names.push_back(n);
    auto** list = static_cast<void**>(std::malloc(sizeof(void*) * (names.size() + 1)));
    if (!list) {
        for (char* n : names) std::free(n);
        return nullptr;
    }
    list[0] = reinterpret_cast<void*>(uintptr_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) list[i + 1] = names[i];
    return list;
}

void XPS_FreeContents(void** contents) {
    if (!contents) return;
    // The entry count comes from word 0, so the host must hand the list back with that word
    // unchanged.
    const uintptr_t n = reinterpret_cast<uintptr_t>(contents[0]);
    for (uintptr_t i = 0; i < n; ++i) std::free(contents[i + 1]);
    std::free(contents);
}

int XPS_GetPackageDir(XpsApiState* h, const uint8_t** directory) {
    XpsUnzipper* unzipper = IsReal(h) ? h->package->instance().unzipper : nullptr;
    if (!unzipper || !directory) return 0;
    *directory = unzipper->getZipDir();
    return *directory ? int(unzipper->getNumFiles()) : 0;
}

// ---- documents and pages

char* XPS_GetPageUri(XpsFixedPage* page) { return page && page->getPartName() ? strdup(page->getPartName()) : nullptr; }

int XPS_GetThumbnail(XpsApiState* h, char* buffer, int size) {
    if (!IsReal(h) || !buffer || size <= 0) return 0;
    const char* thumbnail = h->package->getThumbnail();
    if (!thumbnail) return 0;
    // A name longer than the buffer is cut to size - 1 characters, and the answer is still 1.
    std::snprintf(buffer, size_t(size), "%s", thumbnail);
    return 1;
}

char* XPS_GetDocumentPath(XpsApiState* h, int document) {
    XpsFixedDocument* d = Document(h, document);
    if (!d) return nullptr;
    // getPath hands over a heap string; TempPath copies from it, so it is freed here whether or
    // not a path was made.
    char* folder = d->getPath();
    char* path = folder ? TempPath(h, folder) : nullptr;
    std::free(folder);
    return path;
}

void XPS_FreeDocumentPath(char* path) { std::free(path); }

char* XPS_GetPageSourcePath(XpsApiState* h, int document, int page) {
    XpsFixedDocument* d = Document(h, document);
    XpsFixedPage* p = d ? d->getPage(page) : nullptr;
    return p ? TempPath(h, p->getPartName()) : nullptr;
}

void XPS_FreePageSourcePath(char* path) { std::free(path); }

void** XPS_GetPageResources(XpsFixedPage* page) {
    if (!page) return nullptr;
    // Builds the list that getResourceCount and getResource read, so it has to run first. A page
    // without resources yields a block with count 0, which differs from the null of a failure.
    page->createResourceList();
    std::vector<std::string> names;
    for (int i = 0; i < page->getResourceCount(); ++i) names.emplace_back(page->getResource(i));
    return StringBlock(names);
}

void XPS_FreeResources(void** resources) { std::free(resources); }

int XPS_AddPageResource(XpsFixedPage* page, const char* name) {
    if (!page) return 0;
    // Relative names are resolved against the page's own folder. For "/Documents/1/Pages/1.fpage"
    // the folder is "/Documents/1/Pages/", and "../Resources/a.ttf" becomes
    // "/Documents/1/Resources/a.ttf".
    std::string folder = page->getPartName() ? page->getPartName() : "/";
    folder.resize(folder.find_last_of('/') + 1);
    const std::string part = PartName(name, folder.c_str());
    return part.empty() ? 0 : page->addResource(part.c_str());
}

XpsFixedPage* XPS_CreatePage(XpsApiState* h, int document, int position, const char* partName) {
    XpsFixedDocument* d = Document(h, document);
    const std::string name = PartName(partName);
    // position may equal the page count, which appends the page; anything beyond that is refused.
    if (!d || name.empty() || position < 0 || position > d->getNumberPages()) return nullptr;
    auto* page = new (std::nothrow) XpsFixedPage(d, name.c_str(), 0);
    if (!page) return nullptr;
    // Until insertPage succeeds the new page belongs to this function, which deletes it on
    // failure. Afterwards the document holds it, and the caller gets a pointer it must not delete.
    if (!d->insertPage(position, page)) {
        delete page;
        return nullptr;
    }
    h->package->addFile(name.c_str());
    return page;
}

void XPS_ClosePage(XpsFixedPage*) {}

int XPS_WritePageXml() { return 0; }

// ---- core properties, options, saving, identifiers

XPS_CORE_PROPERTIES* XPS_GetCoreProperties(XpsApiState* h) {
    if (!IsReal(h)) return nullptr;
    char** core = h->package->getCoreProperties();
    if (!core) return nullptr;
    // The record's order, by the package's names.
    static const XpsCoreProperty kOrder[16] = {
        XPS_CORE_TITLE,         XPS_CORE_CREATOR,      XPS_CORE_SUBJECT,      XPS_CORE_DESCRIPTION,
        XPS_CORE_KEYWORDS,      XPS_CORE_CATEGORY,     XPS_CORE_CREATED,      XPS_CORE_MODIFIED,
        XPS_CORE_LAST_PRINTED,  XPS_CORE_CONTENT_STATUS, XPS_CORE_CONTENT_TYPE, XPS_CORE_IDENTIFIER,
        XPS_CORE_VERSION,       XPS_CORE_REVISION,     XPS_CORE_LANGUAGE,     XPS_CORE_LAST_MODIFIED_BY,
    };
    // The 16 pointers come first and the texts follow in the same block, an absent property taking
    // one byte for its terminator. field treats the record as an array of 16 char pointers, so
    // kOrder must list the properties in exactly the order of the members of XPS_CORE_PROPERTIES;
    // a member moved there must move in kOrder too.
    size_t bytes = sizeof(XPS_CORE_PROPERTIES);
    for (XpsCoreProperty p : kOrder) bytes += (core[p] ? std::strlen(core[p]) : 0) + 1;
    auto* record = static_cast<XPS_CORE_PROPERTIES*>(std::malloc(bytes));
    if (!record) return nullptr;
    char** field = reinterpret_cast<char**>(record);
    char* text = reinterpret_cast<char*>(record + 1);
    for (int i = 0; i < 16; ++i) {
        const char* v = core[kOrder[i]] ? core[kOrder[i]] : "";
        const size_t n = std::strlen(v) + 1;
        std::memcpy(text, v, n);
        field[i] = text;
        text += n;
    }
    return record;
}

void XPS_FreeCoreProperties(XPS_CORE_PROPERTIES* record) { std::free(record); }

// Nothing is written: the answer says so.
int XPS_SetCoreProperties(XpsApiState*, const XPS_CORE_PROPERTIES*) { return 0; }

int XPS_SetOption(XpsApiState* h, const char* name, int32_t value, const void* data) {
    if (!IsReal(h) || !name) return 0;
    XpsInstanceData& inst = h->package->instance();
    // An existing option is changed in place. With null data its earlier 16 bytes stay, while a
    // new option created below without data starts with zeros.
    if (XpsOption* o = inst.FindOption(name)) {
        o->value = value;
        if (data) std::memcpy(o->data, data, sizeof o->data);
        return 1;
    }
    XGE_List* list = inst.GetOptionList();
    if (!list) return 0;
    XpsOption o{};
    o.name = strdup(name);
    o.value = value;
    if (data) std::memcpy(o.data, data, sizeof o.data);
    // Once the entry is added, its name is released by XPS_DeleteOption; when duplicating the name
    // or adding the entry fails, it must be freed here.
    if (!o.name || !list->Add(&o)) {
        std::free(o.name);
        return 0;
    }
    return 1;
}

int XPS_QueryOption(XpsApiState* h, const char* name, int32_t* value) {
    if (!IsReal(h)) return 0;
    const XpsOption* o = h->package->instance().FindOption(name);
    if (!o) return 0;
    if (value) *value = o->value;
    return 1;
}

int XPS_DeleteOption(XpsApiState* h, const char* name) {
    if (!IsReal(h)) return 0;
    XpsInstanceData& inst = h->package->instance();
    XpsOption* o = inst.FindOption(name);
    if (!o) return 0;
    // The name is the heap copy made in XPS_SetOption. It is freed before the removal, while o
    // still points at the entry.
    std::free(o->name);
    inst.options->Remove(static_cast<const void*>(o));
    return 1;
}

int XPS_SaveWithPassword(XpsApiState* h, const char* path, const char* password) {
    if (!IsReal(h) || !path) return 0;
    return h->package->saveAs(path, password) ? 1 : 0;
}

int XPS_Save(XpsApiState* h, const char* path) { return XPS_SaveWithPassword(h, path, nullptr); }

char* XPS_GenerateUUID(int hyphens) {
    static bool seeded = false;
    // Seeding happens once, because the clock counts whole seconds and seeding again on each call
    // would repeat the same UUID within a second.
    if (!seeded) {
        srand48(long(std::time(nullptr)));
        seeded = true;
    }
    uint8_t b[16];
    for (uint8_t& v : b) v = uint8_t(lrand48() & 0xff);
    // Sets the version nibble to 4 and the two variant bits to binary 10: 0xAB in byte 6 becomes
    // 0x4B, and 0xFF in byte 8 becomes 0xBF.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    auto* text = static_cast<char*>(std::calloc(40, 1));
    if (!text) return nullptr;
    char* p = text;
    for (int i = 0; i < 16; ++i) {
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) *p++ = '-';
        // Size 3 holds two digits and a terminator, which the next pair or hyphen overwrites. The
        // longest text, 36 characters plus terminator, fits the 40 zeroed bytes.
        p += std::snprintf(p, 3, "%02x", b[i]);
    }
    return text;
}

void XPS_FreeUUID(char* text) { std::free(text); }

// The version and structure size passed here are this library's own, so zlib's check cannot notice
// a host compiled with a different z_stream layout. The host has to use a matching zlib header.
int XPS_inflateInit(z_stream* stream) { return inflateInit_(stream, ZLIB_VERSION, int(sizeof(z_stream))); }
int XPS_inflateInit2(z_stream* stream, int windowBits) {
    return inflateInit2_(stream, windowBits, ZLIB_VERSION, int(sizeof(z_stream)));
}
int XPS_inflate(z_stream* stream, int flush) { return inflate(stream, flush); }
int XPS_inflateEnd(z_stream* stream) { return inflateEnd(stream); }

}  // extern "C"

// ---- page edits

namespace {

// Keeps the trailing slash, so a file name can be appended directly: "/Pages/1.fpage" gives
// "/Pages/". A name without a slash counts as lying in the root.
std::string FolderOfPart(const std::string& part) {
    const size_t cut = part.find_last_of('/');
    return cut == std::string::npos ? std::string("/") : part.substr(0, cut + 1);
}

// Resolves a reference as found in markup or relationships. Text that does not lead to a valid
// part name gives an empty string, which callers treat as no match.
std::string Absolute(const std::string& folder, const std::string& reference) {
    char* made = makeAbsolutePath(folder.c_str(), reference.c_str());
    std::string out = made && IsPackagePartName(made) ? made : "";
    std::free(made);
    return out;
}

bool SameBytes(const std::string& a, const std::string& b) {
    // A file that cannot be read counts as different, so XPS_CopyPage then picks a new name
    // instead of sharing the file.
    std::string x, y;
    return ReadWholeFile(a, &x) && ReadWholeFile(b, &y) && x == y;
}

bool ExistsOnDisk(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Rewrites every token of every attribute value of markup that names a
// copied part (made absolute against folder) to its destination name.
std::string RewriteReferences(const std::string& markup, const std::string& folder,
                              const std::map<std::string, std::string>& names) {
    std::string out;
    out.reserve(markup.size());
    size_t i = 0;
    while (i < markup.size()) {
        // An attribute value: "=", blanks, then a quoted text.
        const size_t eq = markup.find('=', i);
        // Each break out of this loop leaves i at the first character not yet copied, and the
        // append after the loop brings over the rest unchanged.
        if (eq == std::string::npos) break;
        size_t open = markup.find_first_not_of(" \t\r\n", eq + 1);
        if (open == std::string::npos) break;
        const char quote = markup[open];
        if (quote != '"' && quote != '\'') {
            // This "=" does not start a quoted value. The text up to the next non-blank character
            // is copied, and the search goes on from there.
            out.append(markup, i, open - i);
            i = open;
            continue;
        }
        const size_t end = markup.find(quote, open + 1);
        if (end == std::string::npos) break;
        // q + 2 is the first character after the opening quote. In A="x" the quote is at 2 and q
        // is 1, so three characters are copied and the value starts at 3.
        const size_t q = open - 1;
        out.append(markup, i, q + 2 - i);
        const std::string value = markup.substr(q + 2, end - q - 2);
        // Tokens are separated by blanks and braces ({ColorConvertedBitmap a b}).
        size_t t = 0;
        while (t < value.size()) {
            const size_t s = value.find_first_not_of(" {}\t\r\n", t);
            out.append(value, t, (s == std::string::npos ? value.size() : s) - t);
            if (s == std::string::npos) break;
            size_t e = value.find_first_of(" {}\t\r\n", s);
            if (e == std::string::npos) e = value.size();
            std::string token = value.substr(s, e - s);
            const size_t hash = token.find('#');
            const std::string fragment = hash == std::string::npos ? "" : token.substr(hash);
            const std::string target = Absolute(folder, token.substr(0, hash));
            const auto found = target.empty() ? names.end() : names.find(target);
            // The lookup ignores a "#" fragment, which is put back behind the new name. A token
            // that names no copied part, such as a number or a colour, is written back exactly as
            // it stood.
            out += found == names.end() ? token : found->second + fragment;
            t = e;
        }
        out += quote;
        i = end + 1;
    }
    out.append(markup, i, std::string::npos);
    return out;
}

struct Relationship {
    std::string type, target, id, mode;
};

void CollectRelationship(void* user, const char* name, const char** atts) {
    // The parser calls this for each start tag; atts holds name and value pairs ended by a null.
    // Attributes that are absent stay empty, so an empty mode means the relationship had no
    // TargetMode.
    if (std::strcmp(name, "Relationship") != 0) return;
    Relationship r;
    for (int i = 0; atts[i]; i += 2) {
        if (!std::strcmp(atts[i], "Type")) r.type = atts[i + 1];
        if (!std::strcmp(atts[i], "Target")) r.target = atts[i + 1];
        if (!std::strcmp(atts[i], "Id")) r.id = atts[i + 1];
        if (!std::strcmp(atts[i], "TargetMode")) r.mode = atts[i + 1];
    }
    static_cast<std::vector<Relationship>*>(user)->push_back(r);
}

// A name for a part that clashes in the destination: an obfuscated font
// gets a new GUID (its bytes re-obfuscated with it), anything else a
// random suffix.
std::string FreshName(const std::string& part, std::string* bytes) {
    const std::string folder = FolderOfPart(part);
    const std::string file = part.substr(folder.size());
    uint8_t oldKey[32], newKey[32];
    // Success means the file name itself carries the font's key, so a new name also requires
    // changed bytes. Other parts fall through to the suffix below and keep their bytes.
    if (FT_FontEngine::ObfuscationKey(part.c_str(), oldKey)) {
        char* guid = XPS_GenerateUUID(1);
        if (!guid) return std::string();
        std::string name(guid);
        XPS_FreeUUID(guid);
        for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
        // The GUID takes 36 characters with its hyphens, so substr(36) keeps what followed the old
        // one, normally the extension.
        name = folder + name + file.substr(36);
        if (!FT_FontEngine::ObfuscationKey(name.c_str(), newKey)) return std::string();
        // XOR undoes itself, so one pass removes the old key and applies the new one: 0x5A with
        // old key 0x0F and new key 0xF0 becomes 0xA5. Only the first 32 bytes of such a font are
        // masked, and a shorter file stops the loop early.
        for (size_t i = 0; i < 32 && i < bytes->size(); ++i) (*bytes)[i] = char((*bytes)[i] ^ oldKey[i] ^ newKey[i]);
        return name;
    }
    char tag[8];
    generateRandomStringA(tag, 3);
    const size_t dot = file.find_last_of('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    // With the tag "abc", "/Resources/img.png" becomes "/Resources/img_abc.png".
    return folder + stem + "_" + tag + ext;
}

}  // namespace

extern "C" {

// Works in a fixed order: read the source markup, bring over the parts it needs while names
// records each source name with its destination name, then write markup and relationships through
// that map. The map must be complete before RewriteReferences runs, or references would keep
// pointing at the old names.
int XPS_CopyPage(XpsFixedPage* destination, XpsFixedPage* source) {
    if (!destination || !source) return 0;
    if (destination == source) return 1;
    XpsPackage* from = source->getPackage();
    XpsPackage* to = destination->getPackage();
    if (!from || !to || !from->extractFile(source->getPartName())) return 0;
    std::string markup;
    if (!ReadWholeFile(from->diskPath(source->getPartName()), &markup)) return 0;
    const std::string srcFolder = FolderOfPart(source->getPartName());
    const std::string dstPart = destination->getPartName();

    // The parts the page's relationships name, copied under their names
    // unless the destination holds other bytes there.
    source->extractResources();
    std::vector<std::string> parts;
    for (int i = 0; i < source->getResourceCount(); ++i) parts.emplace_back(source->getResource(i));
    for (const std::string& image : source->getImages()) parts.push_back(image);
    std::map<std::string, std::string> names;
    for (const std::string& part : parts) {
        // A part can be listed both as resource and as image, and is handled once. One that cannot
        // be extracted or read gets no entry in names, so references to it stay as written.
        if (names.count(part) || !from->extractFile(part.c_str())) continue;
        const std::string srcPath = from->diskPath(part.c_str());
        std::string bytes;
        if (!ReadWholeFile(srcPath, &bytes)) continue;
        std::string name = part;
        // Within one package the parts are shared and each maps to its own name. The entry still
        // matters: it turns relative references into absolute ones, which hold even when the
        // destination page lies in another folder.
        if (to != from) {
            for (int attempt = 0; attempt < 8; ++attempt) {
                // The destination's copy may still be packed in its archive; without unpacking it,
                // the disk check below would miss the clash.
                if (to->containsFile(name.c_str())) to->extractFile(name.c_str());
                const std::string at = to->diskPath(name.c_str());
                // A free name or a file with the same bytes ends the search. In the second case
                // the existing file is reused and nothing is written below.
                if (!ExistsOnDisk(at) || SameBytes(at, srcPath)) break;
                name = FreshName(part, &bytes);
                if (name.empty()) return 0;
            }
            const std::string at = to->diskPath(name.c_str());
            if (!ExistsOnDisk(at) && (!to->addFile(name.c_str()) || !WriteWholeFile(at, bytes))) return 0;
        }
        names[part] = name;
    }

    if (!to->addFile(dstPart.c_str()) ||
        !WriteWholeFile(to->diskPath(dstPart.c_str()), RewriteReferences(markup, srcFolder, names)))
        return 0;

    // The relationships, with targets named as in the destination.
    std::string relsName;
    if (const char* rels = source->getRelsPart()) {
        std::vector<Relationship> list;
        std::unique_ptr<XGE_UriSource> in(from->createUriSource(rels));
        if (in) xmlparse(in.get(), CollectRelationship, nullptr, &list, nullptr, nullptr);
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships "
                           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (const Relationship& r : list) {
            std::string target = r.target;
            // External targets lie outside the package and are copied as they are; the others are
            // resolved against the source page's folder and replaced when their part was copied.
            if (r.mode != "External") {
                const std::string abs = Absolute(srcFolder, r.target);
                const auto found = names.find(abs);
                if (found != names.end()) target = found->second;
            }
            text += "<Relationship Type=\"" + XmlEscape(r.type.c_str()) + "\" Target=\"" + XmlEscape(target.c_str()) +
                    "\" Id=\"" + XmlEscape(r.id.c_str()) + "\"" +
                    (r.mode.empty() ? "" : " TargetMode=\"" + XmlEscape(r.mode.c_str()) + "\"") + " />";
        }
        text += "</Relationships>";
        char* made = generateRelFilename(dstPart.c_str());
        relsName = made ? made : "";
        std::free(made);
        if (relsName.empty() || !to->addFile(relsName.c_str()) ||
            !WriteWholeFile(to->diskPath(relsName.c_str()), text))
            return 0;
    }
    destination->AdoptCopy(relsName.empty() ? nullptr : relsName.c_str());
    // Registers the parts under their destination names, so the new page's resource list agrees
    // with its rewritten markup.
    for (const auto& n : names) destination->addResource(n.second.c_str());
    return 1;
}

int XPS_InsertPages(XpsApiState* destination, int destinationDocument, int position, XpsApiState* source,
                    int sourceDocument) {
    XpsFixedDocument* to = Document(destination, destinationDocument);
    XpsFixedDocument* from = Document(source, sourceDocument);
    if (!to || !from) return 0;
    if (position > to->getNumberPages()) position = to->getNumberPages();
    if (position < 0) position = 0;
    XpsFixedPage* at = to->getPage(position);
    if (!at) return 0;
    std::string stem = at->getPartName();
    const size_t dot = stem.find_last_of('.');
    // Drops the extension only when the last dot is in the file name, not in a folder. From
    // "/Pages/1.fpage" and the tag "abc" the new parts become "/Pages/1_abc_1.fpage",
    // "/Pages/1_abc_2.fpage" and so on, beside the page they follow.
    if (dot != std::string::npos && stem.find('/', dot) == std::string::npos) stem.resize(dot);
    char tag[8];
    generateRandomStringA(tag, 3);
    stem += std::string("_") + tag + "_";
    XpsPackage* package = destination->package;
    package->initialize(true, nullptr);
    // The source pages as they are before the loop adds any.
    std::vector<XpsFixedPage*> pages;
    for (int i = 0; i < from->getNumberPages(); ++i) pages.push_back(from->getPage(i));
    int inserted = 0;
    for (size_t k = 1; k <= pages.size(); ++k) {
        const std::string name = stem + std::to_string(k) + ".fpage";
        // k starts at 1, so the first copy lands right behind the page at position and the rest
        // follow in source order: for position 2 they go to 3, 4, 5.
        XpsFixedPage* page = XPS_CreatePage(destination, destinationDocument, position + int(k), name.c_str());
        if (!page) break;
        if (!XPS_CopyPage(page, pages[k - 1])) break;
        ++inserted;
    }
    if (inserted) {
        package->createContentTypes();
        package->setChanged();
    }
    return inserted;
}

int XPS_RemovePages(XpsApiState* h, int document, int first, int count) {
    XpsFixedDocument* d = Document(h, document);
    if (!d) return 0;
    const int n = d->getNumberPages();
    // The sum is taken in 64 bits, as first + count could overflow an int. With 5 pages, first 3
    // and count 2 pass, while count 3 is refused.
    if (first < 0 || count < 0 || int64_t(first) + count > n) return 0;
    XpsPackage* package = h->package;
    // Everything else stays in the package's folder for the next save.
    package->initialize(true, nullptr);
    // Several pages can share one part, so the names still used by remaining pages are gathered
    // first and their files are spared.
    std::set<std::string> kept;
    for (int i = 0; i < n; ++i)
        if (i < first || i >= first + count) kept.insert(d->getPage(i)->getPartName());
    for (int i = first; i < first + count; ++i) {
        // Names are read while the pages are still in the document, so this loop has to run before
        // removePages.
        const char* name = d->getPage(i)->getPartName();
        if (!kept.count(name)) std::remove(package->diskPath(name).c_str());
    }
    const int result = package->removePages(document, first, count) ? count : 0;
    package->createContentTypes();
    package->setChanged();
    return result;
}

}  // extern "C"
