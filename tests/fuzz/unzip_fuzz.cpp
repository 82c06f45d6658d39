// Opens the input as a zip archive read through a byte source and walks it
// the way the package layer does: every entry's record, a look-up of its
// name, stream reads (inflating), direct reads of the image and the data
// address with its sizes. Every answer must stay inside the input.
//
// The FAIL_ALLOC form (xps.unzip.allocfail) fails the allocation the input's
// first two bytes count to: opening the archive must then answer null and
// opening an entry an error, with nothing leaked.
#include "alloc_fail.h"
#include "fuzz_main.h"
#include "io/XGE_UriSource.h"
#include "zip/unzip.h"

namespace {

volatile uint8_t g_sink;

void Touch(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 97) g_sink = p[i];
    if (n) g_sink = p[n - 1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    fuzz::FailNthAllocation armed(fuzz::TakeAllocCounter(data, size));
    auto copy = fuzz::ExactCopy(data, size);
    Memory_UriSource src(copy.get(), static_cast<uint32_t>(size));
    zlib_filefunc_def_s table;
    fill_uriopen_filefunc(&table, &src);
    unzFile f = nullptr;
    if (fuzz::FailedDuring([&] { f = _unzOpen2("UriSource.xps", &table); }) && f) __builtin_trap();
    if (!f) return 0;
    // Opens the current entry; a failed allocation must not come out as success.
    auto open = [&](const char* password) {
        int r = kZipOk;
        if (fuzz::FailedDuring([&] { r = _unzOpenCurrentFilePassword(f, password); }) && r == kZipOk)
            __builtin_trap();
        return r;
    };
    char comment[64];
    __unzGetGlobalComment(f, comment, sizeof comment);
    int entries = 0;
    static uint8_t buf[70000];
    for (int r = _unzGoToFirstFile(f); r == kZipOk && entries < 64; r = _unzGoToNextFile(f), ++entries) {
        char name[300];
        UnzFileInfo info;
        if (_unzGetCurrentFileInfo(f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != kZipOk) break;
        const uint8_t* at = nullptr;
        uint32_t cs = 0, us = 0, method = 0;
        if (_unzGetFileInfo(f, &at, &cs, &us, &method) == kZipOk) Touch(at, cs);
        if (open((entries & 1) ? "pw" : nullptr) == kZipOk) {
            uint32_t total = 0;
            int n;
            while ((n = _unzReadCurrentFile(f, buf, sizeof buf)) > 0 && total < (8u << 20)) total += n;
            _unzGetLocalExtrafield(f, buf, 100);
            _unzCloseCurrentFile(f);
        }
        if (open(nullptr) == kZipOk) {
            _unzSkipUncmp(f, static_cast<uint32_t>(entries) * 13);
            int n = _unzReadCurrentFileUncmp(f, buf, sizeof buf);
            if (n > 0) Touch(buf, static_cast<uint32_t>(n));
            _unzCloseCurrentFile(f);
        }
        name[sizeof name - 1] = '\0';
        _unzLocateFile(f, name, 0);
        _unzMarkUnzipped(f);
    }
    for (uint64_t i = 0; _unzSetCurPos(f, i); ++i) {
        char name[300];
        _unzGetCurrentFileInfo(f, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
    }
    _unzClose(f);
    return 0;
}
