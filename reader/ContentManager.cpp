/*
 * Opens one book at a time, through the XPS SDK, as a zip archive or as both, and serves its
 * parts, URI strings and page index blocks. A part request runs from GetPart through the cache to
 * dataForComponentAtPath, which reads the raw bytes, inflates them where needed and rewrites page
 * parts with the loaded URI list; the cache keeps the finished bytes. Book state is guarded by the
 * recursive bookLock_, cached entries by cacheLock_, and where both are held bookLock_ is taken
 * first. Entries are reference counted, so callers hand them back with ReleaseComponent.
 */
#include "ContentManager.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "BookPaths.h"
#include "NativeError.h"
#include "ReaderLog.h"
#include "ZipParts.h"

using reader::LogLine;

// XpsRenderCallback compares its target with this object's image record to decide whether a
// finished page must go through StoreImage.
ContentManager* g_ContentManager = nullptr;
XpsSdk* g_XpsSdk = nullptr;

namespace {

// A soft limit: GetComponentAtPath drops only an unreferenced tail entry, so the list grows past
// 20 while the tail is held.
constexpr size_t kCacheLimit = 20;
constexpr uInt kInflateChunk = 0x4000;

// Part data carries a length and need not end in a zero, so the scan is bounded by length. Text
// stops at the first zero: the four bytes 'a', 'b', 0, 'c' give "ab". Null data or a length of
// zero or less gives an empty string.
std::string BoundedText(const uint8_t* data, int32_t length) {
    if (!data || length <= 0) return {};
    const void* zero = std::memchr(data, 0, static_cast<size_t>(length));
    const size_t n = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : static_cast<size_t>(length);
    return std::string(reinterpret_cast<const char*>(data), n);
}

}  // namespace

// The SDK object is shared through the global and created by the first manager; the destructor
// closes the book but leaves the SDK object in place.
ContentManager::ContentManager(JNIEnv*) : sectionsPath_(QuorXPSTextFlowSectionsFile) {
    if (!g_XpsSdk) g_XpsSdk = new XpsSdk();
}

ContentManager::~ContentManager() {
    Reset();
}

void ContentManager::Reset() {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    CloseBookLocked();
    ClearPartsCache();
    // ReleaseImage takes imageLock_ itself, and that mutex is not recursive, so the lock below is
    // taken only after it returns.
    ReleaseImage();
    {
        std::lock_guard<std::mutex> image(imageLock_);
        imageInfo_ = RasterImageInfo{};
    }
    pageProperties_ = FixedPageProperties{};
    pageIndexText_.clear();
    pageIndexPath_.clear();
    pageRanges_.clear();
    uris_.clear();
    pngOutput_ = false;
}

// ---- book lifecycle ----

int ContentManager::OpenBook(const char* bookPath, const char* tempDir) {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    LogLine(">>Entered native ContentManager::OpenBook ->  from: [%s], tempDir: [%s]", bookPath ? bookPath : "",
            tempDir ? tempDir : "");
    if (!g_XpsSdk) {
        LogLine("<<Exited native ContentManager::OpenBook with result=-1, XpsSdk is NULL");
        return -1;
    }
    CloseBookLocked();
    g_XpsSdk->XpsSdk_Start();
    handle_ = bookPath ? g_XpsSdk->XpsSdk_Open(bookPath, tempDir) : nullptr;
    {
        std::lock_guard<std::mutex> cancel(cancelLock_);
        // Publishes the handle for Cancel, which reads this copy under cancelLock_ and never waits
        // for bookLock_.
        cancelHandle_ = handle_;
    }
    archive_ = openZipFile(bookPath);
    // The provider is registered only here, so PNG output has to be switched on before the book is
    // opened for a registration to take place.
    if (pngOutput_ && handle_) RegisterPngProvider();
    ClearPartsCache();
    uris_.clear();
    const CMBookHandle current{handle_, archive_};
    // The URI list has to be loaded before any page part is read: pages are rewritten with uris_
    // and cached in that form, so a page read earlier would keep the wrong rewrite. A book without
    // the map leaves uris_ empty.
    if (ComponentExistsAtPath(QuorXPSUriMap.c_str(), current)) PopulateUriMap(QuorXPSUriMap.c_str());
    if (!handle_ && !archive_) {
        LogLine("<<Exited native ContentManager::OpenBook with result=-1, XpsSdk or XpsHandle is NULL");
        return -1;
    }
    if (handle_) g_XpsSdk->XpsSdk_SetAntialiasMode(handle_, 1);
    int result = 1;
    if (handle_ && ComponentExistsAtPath(sectionsPath_.c_str(), current)) {
        LogLine("ContentManager::OpenBook - calling GetFixedPageProperties with xpsHandle=%u",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle_)));
        // Filled as a local and copied only on result 1, so a failed call cannot leave a partly
        // written record in pageProperties_.
        FixedPageProperties page{};
        result = g_XpsSdk->XpsSdk_GetFixedPageProperties(handle_, 0, 1, &page);
        if (result == 1) pageProperties_ = page;
    }
    // PageXmlBlock parses the sections file only while pageRanges_ is empty; clearing it makes the
    // next request read this book's ranges.
    pageRanges_.clear();
    pageIndexPath_.clear();
    pageIndexText_.clear();
    LogLine("<<Exit Native OpenBook with result=%d", result);
    return result;
}

// The caller holds bookLock_. Every step tolerates a book that is closed or only half open, so
// OpenBook and Reset can call this unconditionally.
void ContentManager::CloseBookLocked() {
    {
        std::lock_guard<std::mutex> cancel(cancelLock_);
        // Must come before XpsSdk_Close. Taking cancelLock_ waits for a cancel in progress, and a
        // later one finds null and does nothing.
        cancelHandle_ = nullptr;
    }
    if (handle_) {
        if (g_XpsSdk) g_XpsSdk->XpsSdk_Close(handle_);
        handle_ = nullptr;
    }
    if (archive_) {
        closeZipFile(archive_);
        archive_ = nullptr;
    }
    // Nothing of a closed book is served from the cache.
    ClearPartsCache();
    // The index text is remembered by path alone, and two books can use the same path, so it must
    // not outlive the book.
    pageIndexText_.clear();
    pageIndexPath_.clear();
}

void ContentManager::CloseBook() {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    LogLine(">>Entered native ContentManager::CloseBook");
    CloseBookLocked();
}

// Gives 0 for a book opened only as a zip archive, as well as for no book.
int ContentManager::GetNumberPages() {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    LogLine(">>Entered native ContentManager::GetNumberPages");
    if (!handle_ || !g_XpsSdk) return 0;
    return g_XpsSdk->XpsSdk_GetNumberPages(handle_, 0);
}

void ContentManager::EnablePNGOutput(bool on) {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    pngOutput_ = on;
}

bool ContentManager::IsPNGOutputEnabled() {
    std::lock_guard<std::recursive_mutex> book(bookLock_);
    return pngOutput_;
}

// ---- parts cache ----

void ContentManager::FreeEntry(CMPathByteArray* entry) {
    delete[] entry->data;
    delete[] entry->path;
    delete entry;
}

// Matches the path exactly, including case, although page names are lowercased later for reading;
// two spellings of one page are therefore separate entries. Returns null on a miss, otherwise an
// entry with one more reference for the caller.
CMPathByteArray* ContentManager::LookupCache(const char* path) {
    std::lock_guard<std::mutex> lock(cacheLock_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        CMPathByteArray* e = *it;
        if (std::strcmp(e->path, path) != 0) continue;
        // Moving each hit to the front keeps the least recently used entry at the tail, where
        // eviction looks. splice relinks the node without copying it, so the iterator and e stay
        // valid.
        if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
        if (reader::LogEnabled()) {
            LogLine("Found component in cache, items in cache = %d, bytes in cache = %d",
                    static_cast<int>(cache_.size()), static_cast<int>(cacheBytes_));
        }
        // Counted before cacheLock_ is dropped; otherwise another thread could evict or clear the
        // entry between finding it and returning it.
        ++e->references;
        return e;
    }
    return nullptr;
}

// Returns a referenced entry from the cache, or reads the part and adds it. A null path gives null
// with the error left at kReaderNoError, so null alone does not mean that a code was set.
CMPathByteArray* ContentManager::GetComponentAtPath(const char* path, int32_t* error) {
    LogLine(">>Entered native GetComponentAtPath(), path=%s", path ? path : "");
    if (error) *error = kReaderNoError;
    if (!path) return nullptr;
    if (CMPathByteArray* hit = LookupCache(path)) return hit;

    const size_t pathLength = std::strlen(path);
    auto* e = new (std::nothrow) CMPathByteArray();
    // The entry owns its own copy of the key, because the caller's string may be gone by the next
    // lookup. A three-character path takes four bytes, with the terminating zero.
    char* key = new (std::nothrow) char[pathLength + 1];
    // Either allocation may have failed alone; delete and delete[] ignore null, so both are simply
    // released.
    if (!e || !key) {
        delete e;
        delete[] key;
        if (error) *error = kReaderPartReadFailed;
        return nullptr;
    }
    std::memcpy(key, path, pathLength + 1);
    e->path = key;
    CmByteArray bytes;
    int32_t code = kReaderNoError;
    bool ok;
    {
        // The read needs the book but not the cache, so cacheLock_ is left free during file access
        // and inflation and other threads can still get hits.
        std::lock_guard<std::recursive_mutex> book(bookLock_);
        ok = dataForComponentAtPath(path, &bytes, &code);
    }
    if (!ok) {
        FreeBytes(&bytes);
        FreeEntry(e);
        if (error) *error = code;
        return nullptr;
    }
    // Ownership of the block passes to the entry here; bytes must not be freed after this point.
    e->data = bytes.data;
    e->length = bytes.length;
    // The one reference belongs to the caller and also keeps the new entry from being evicted
    // before it is released.
    e->references = 1;

    std::lock_guard<std::mutex> lock(cacheLock_);
    // Only the tail is considered. With 20 entries and a free tail, one goes and one comes,
    // leaving 20; if the tail is held, nothing is freed and the list grows to 21.
    if (cache_.size() >= kCacheLimit) {
        CMPathByteArray* last = cache_.back();
        if (last->references == 0) {
            cache_.pop_back();
            cacheBytes_ -= last->length;
            FreeEntry(last);
        }
    }
    cache_.push_front(e);
    cacheBytes_ += e->length;
    if (reader::LogEnabled()) {
        LogLine("Added component to cache, items in cache = %d, bytes in cache = %d", static_cast<int>(cache_.size()),
                static_cast<int>(cacheBytes_));
    }
    return e;
}

// An entry still in the cache stays there at zero references, ready for the next hit. A detached
// one is freed by its last holder: held twice, it goes from 2 to 1, then to 0 and is deleted. The
// pointer must not be used after the call.
void ContentManager::ReleaseComponent(CMPathByteArray* entry) {
    if (!entry) return;
    std::lock_guard<std::mutex> lock(cacheLock_);
    if (entry->references > 0) --entry->references;
    if (entry->references == 0 && entry->detached) FreeEntry(entry);
}

void ContentManager::ClearPartsCache() {
    std::lock_guard<std::mutex> lock(cacheLock_);
    for (CMPathByteArray* e : cache_) {
        // An entry a caller still holds goes with its last release.
        if (e->references > 0) {
            e->detached = true;
        } else {
            FreeEntry(e);
        }
    }
    cache_.clear();
    // Detached entries no longer count, even while their memory is in use; that is why
    // ReleaseComponent does not subtract their length.
    cacheBytes_ = 0;
}

size_t ContentManager::CacheCount() {
    std::lock_guard<std::mutex> lock(cacheLock_);
    return cache_.size();
}

int64_t ContentManager::CacheBytes() {
    std::lock_guard<std::mutex> lock(cacheLock_);
    return cacheBytes_;
}

// ---- part access ----

bool ContentManager::GetPart(const char* path, CMPathByteArray** entry) {
    LogLine(">>Entered native ContentManager::GetPart()");
    if (!g_XpsSdk || !path || !entry) return false;
    if (CMPathByteArray* hit = LookupCache(path)) {
        *entry = hit;
        return hit->length > 0;
    }
    int32_t code = kReaderNoError;
    CMPathByteArray* e;
    {
        // Held across both calls so the book cannot be closed or replaced between the check and
        // the read.
        std::lock_guard<std::recursive_mutex> book(bookLock_);
        // A part that is not in the book is an ordinary answer and is not reported to Java; only a
        // failure while reading an existing part produces a code.
        if (!ComponentExistsAtPath(path, {handle_, archive_})) return false;
        e = GetComponentAtPath(path, &code);
    }
    *entry = e;
    if (e && e->length > 0) return true;
    ReportLastError(code);
    return false;
}

// The SDK handle takes precedence: when it is present, the archive is not consulted. On that path
// a part with no compressed bytes counts as absent, while the archive path asks only whether the
// entry exists.
bool ContentManager::ComponentExistsAtPath(const char* path, CMBookHandle book) {
    LogLine(">>Entered native ContentManager::ComponentExistsAtPath");
    if (!path) return false;
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    if (g_XpsSdk && book.handle) {
        XPS_FILE_PACKAGE_INFO info{};
        return g_XpsSdk->XpsSdk_GetComponentInfo(book.handle, path, &info) && info.compressedSize > 0;
    }
    if (book.archive) {
        const bool found = zipHasEntry(book.archive, path);
        LogLine(found ? "<<Leaving ContentManager::ComponentExistsAtPath -- found Zip path"
                      : "<<Leaving ContentManager::ComponentExistsAtPath -- did NOT find Zip path");
        return found;
    }
    return false;
}

// Gives the caller an owned block with the uncompressed part. Out is emptied first, so an early
// false leaves nothing to free.
bool ContentManager::RawDataForComponentAtPath(const char* path, CmByteArray* out, CMBookHandle book) {
    LogLine(">>Entered native ContentManager::RawDataForComponentAtPath()");
    out->data = nullptr;
    out->length = 0;
    if (!g_XpsSdk || !path) return false;
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    if (book.handle) {
        XPS_FILE_PACKAGE_INFO info{};
        if (!g_XpsSdk->XpsSdk_GetComponentInfo(book.handle, path, &info) || info.compressedSize < 1 || !info.data)
            return false;
        // These are the zip compression methods: 8 is deflate, 0 is stored. Anything else is
        // refused, as is a stored part whose two sizes differ.
        const bool deflated = info.method == 8;
        if (!deflated && info.method != 0) return false;
        if (!deflated && info.compressedSize != info.uncompressedSize) return false;
        // CmByteArray keeps its length as int32_t, so both sizes must fit before they are cast.
        if (info.compressedSize > INT32_MAX || info.uncompressedSize > INT32_MAX) return false;
        // A private copy is needed because Decompress frees its input block and the caller later
        // frees the result.
        out->data = new (std::nothrow) uint8_t[info.compressedSize];
        if (!out->data) return false;
        std::memcpy(out->data, info.data, info.compressedSize);
        out->length = static_cast<int32_t>(info.compressedSize);
        return deflated ? Decompress(out, info.uncompressedSize) : true;
    }
    if (book.archive) return getZipFilePart(book.archive, path, out);
    return false;
}

bool ContentManager::Decompress(CmByteArray* bytes, uint32_t expectedSize) {
    auto fail = [bytes] {
        FreeBytes(bytes);
        return false;
    };
    if (!g_XpsSdk || expectedSize > INT32_MAX || bytes->length < 0) return fail();
    z_stream zs{};
    // Negative window bits tell zlib to expect raw deflate data without a zlib header, which is
    // how zip entries are stored; 15 is the largest window.
    if (g_XpsSdk->XpsSdk_InflateInit(&zs, -15) != Z_OK) return fail();
    uint8_t* out = new (std::nothrow) uint8_t[expectedSize ? expectedSize : 1];
    if (!out) {
        g_XpsSdk->XpsSdk_InflateEnd(&zs);
        return fail();
    }
    zs.next_in = bytes->data;
    zs.avail_in = static_cast<uInt>(bytes->length);
    uint32_t produced = 0;
    bool ok = false;
    for (;;) {
        // Past the expected size one byte of room is offered, to see the end
        // of the stream or output that should not be there.
        uint8_t probe;
        // For an expected size of 40000 the rooms are 16384, 16384, 7232 and then 0. Capping by
        // what remains keeps produced from passing expectedSize, so the subtraction cannot wrap.
        const uint32_t room = std::min<uint32_t>(kInflateChunk, expectedSize - produced);
        zs.next_out = room ? out + produced : &probe;
        zs.avail_out = room ? room : 1;
        const uInt inBefore = zs.avail_in;
        const uInt outBefore = zs.avail_out;
        const int ret = g_XpsSdk->XpsSdk_Inflate(&zs, Z_NO_FLUSH);
        if (!room && zs.avail_out == 0) break;  // more than the directory says
        if (room) produced += outBefore - zs.avail_out;
        // The stream must end exactly at the expected size; a stream that ends at 39000 of 40000
        // fails.
        if (ret == Z_STREAM_END) {
            ok = produced == expectedSize;
            break;
        }
        // Z_BUF_ERROR only means that this call could make no progress, so it is left to the next
        // test rather than treated as corrupt data.
        if (ret != Z_OK && ret != Z_BUF_ERROR) break;
        // Without this, truncated input would keep the loop running forever.
        if (zs.avail_in == inBefore && zs.avail_out == outBefore) break;  // input ended first, or no progress
    }
    g_XpsSdk->XpsSdk_InflateEnd(&zs);
    if (!ok) {
        delete[] out;
        return fail();
    }
    // The compressed block is replaced only once the whole result is verified; the cast fits
    // because expectedSize was checked at the start.
    delete[] bytes->data;
    bytes->data = out;
    bytes->length = static_cast<int32_t>(expectedSize);
    return true;
}

// True when the extension occurs anywhere in the path, not just at its end.
bool ContentManager::whichPart(const std::string& path) {
    return path.find(QuorXPSComponentExtensionFPage) != std::string::npos;
}

// Overwrites folder with one of two page directories, chosen by whether the probe file exists in
// the open book. The return value is 1 in either case.
int ContentManager::setComponentPath(std::string& folder) {
    folder = ComponentExistsAtPath(QuorXPSPagesDirProbeFile.c_str(), {handle_, archive_}) ? QuorXPSPagesDir
                                                                                            : QuorXPSPagesDir2;
    return 1;
}

// Path and error must not be null. Only page parts are relocated and rewritten; other paths are
// read exactly as given.
bool ContentManager::dataForComponentAtPath(const char* path, CmByteArray* out, int32_t* error) {
    LogLine(">>Entered native ContentManager::dataForComponentAtPath()");
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    *error = kReaderNoError;
    std::string componentPath = path;
    const bool page = whichPart(componentPath);
    if (page) {
        const size_t slash = componentPath.rfind('/');
        // Keeps the last path segment with its slash, so it can be appended to the folder:
        // "Docs/A/Page12" plus the extension becomes "/page12" plus the lowercased extension. A
        // path without a slash gets one.
        std::string name = slash == std::string::npos ? "/" + componentPath : componentPath.substr(slash);
        for (char& c : name) {
            // Only ASCII letters change, independent of the locale; bytes of multi-byte characters
            // pass through.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        setComponentPath(componentPath);
        componentPath += name;
    }
    if (!RawDataForComponentAtPath(componentPath.c_str(), out, {handle_, archive_})) {
        *error = kReaderPartReadFailed;
        return false;
    }
    if (page && !replaceMappedResources(out)) {
        FreeBytes(out);
        *error = kReaderPartRewriteFailed;
        return false;
    }
    return true;
}

void ContentManager::ReportLastError(int32_t code) {
    if (code != kReaderNoError) NativeError::Instance()->ReportNativeError(code, 0);
}

// ---- URI map ----

void ContentManager::PopulateUriMap(const char* path) {
    int32_t code = kReaderNoError;
    CMPathByteArray* e = GetComponentAtPath(path, &code);
    if (!e) return;
    if (e->length > 0) {
        // Borrows the entry's block, which the entry still owns. The parsed list holds its own
        // strings, so the entry can be released afterwards.
        const CmByteArray bytes{e->data, e->length};
        ParseUriMap(&bytes);
    }
    ReleaseComponent(e);
}

void ContentManager::ParseUriMap(const CmByteArray* bytes) {
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    uris_.clear();
    if (!bytes || !bytes->data || bytes->length <= 0) return;
    uris_ = reader::ParseUriEntries(bytes->data, static_cast<size_t>(bytes->length));
}

// The pointer refers into uris_ and lasts only until the map is parsed again or cleared. With
// three entries, indexes 0 to 2 are valid and others give null.
const char* ContentManager::GetUriString(int index) {
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    if (index < 0 || static_cast<size_t>(index) >= uris_.size()) return nullptr;
    return uris_[static_cast<size_t>(index)].c_str();
}

// Rewrites into a new block and swaps it in last, so on false the original bytes are still there
// for the caller to free. The length may change.
bool ContentManager::replaceMappedResources(CmByteArray* bytes) {
    LogLine(">>Entered native ContentManager::replaceMappedResources()");
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    std::vector<uint8_t> out;
    if (!reader::RewriteGridRows(bytes->data, bytes->length > 0 ? static_cast<size_t>(bytes->length) : 0, uris_, &out))
        return false;
    if (out.size() > INT32_MAX) return false;
    uint8_t* block = new (std::nothrow) uint8_t[out.empty() ? 1 : out.size()];
    if (!block) return false;
    if (!out.empty()) std::memcpy(block, out.data(), out.size());
    delete[] bytes->data;
    bytes->data = block;
    bytes->length = static_cast<int32_t>(out.size());
    return true;
}

// ---- page index ----

void ContentManager::DeterminePageIndexFiles(const char* sectionsText, size_t length) {
    LogLine(">>Entered native ContentManager::DeterminePageIndexFiles()");
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    pageRanges_ = reader::ParsePageRanges(BoundedText(reinterpret_cast<const uint8_t*>(sectionsText),
                                                      static_cast<int32_t>(std::min<size_t>(length, INT32_MAX))));
    for (const auto& r : pageRanges_) LogLine("%s", r.path.c_str());
}

// Three answers: null when no ranges are loaded, "" when no range holds the page, otherwise the
// index file's path. Both ends are inclusive and the first match wins, so 10 falls in a range 1 to
// 10 and 11 does not. The pointer lives in pageRanges_.
const char* ContentManager::DeterminePagesXmlPath(int page) {
    LogLine(">>Entered native ContentManager::DeterminePagesXmlPath()");
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    if (pageRanges_.empty()) return nullptr;
    for (const auto& r : pageRanges_) {
        if (r.first <= page && page <= r.last) return r.path.c_str();
    }
    return "";
}

bool ContentManager::PageXmlBlock(int page, const char* file, std::string* out) {
    LogLine(">>Entered native ContentManager::GetPageXmlBlock()");
    out->clear();
    std::lock_guard<std::recursive_mutex> lock(bookLock_);
    std::string path;
    // A file named by the caller skips the range lookup altogether.
    if (file && *file) {
        path = file;
    } else {
        if (pageRanges_.empty()) {
            CMPathByteArray* e = nullptr;
            if (GetPart(sectionsPath_.c_str(), &e)) {
                const std::string text = BoundedText(e->data, e->length);
                DeterminePageIndexFiles(text.data(), text.size());
            }
            // Needed after a false result too, since an empty part still carries a reference; null
            // is ignored.
            ReleaseComponent(e);
        }
        const char* found = DeterminePagesXmlPath(page);
        if (!found) return false;
        // A page outside every range still succeeds: page 7 yields the declaration followed by
        // <Page PageIndex="7" />.
        if (!*found) {
            *out = std::string(reader::kXmlDeclaration) + "<Page PageIndex=\"" + std::to_string(page) + "\" />";
            return true;
        }
        path = found;
    }
    // Neighbouring pages usually share an index file, so its text is kept and reread only when the
    // path changes.
    if (path != pageIndexPath_) {
        CMPathByteArray* e = nullptr;
        if (GetPart(path.c_str(), &e)) {
            pageIndexText_ = BoundedText(e->data, e->length);
            pageIndexPath_ = path;
        } else {
            pageIndexText_.clear();
            pageIndexPath_.clear();
        }
        ReleaseComponent(e);
        // An empty pageIndexPath_ marks the failed load; the next request tries the file again.
        if (pageIndexPath_.empty()) return false;
    }
    std::string block;
    if (!reader::CutPageBlock(pageIndexText_, page, &block)) return false;
    *out = reader::kXmlDeclaration + block;
    return true;
}
