// "ZP:" byte source names as the page markup hands them to the byte-source
// registry. The first byte gives the name's length, the name follows (an @
// in it stands for the address of the live unzipper, so names reach real
// parts), then the archive that unzipper reads. Any name must give a source
// that reads its part or fails every read; other addresses are never used.
#include <memory>
#include <string>

#include "fuzz_main.h"
#include "io/XGE_UriSource.h"
#include "support/support.h"
#include "zip/XpsUnzipper.h"
#include "zip/ZipFile_UriSource.h"

namespace {

volatile uint8_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (64u << 10)) return 0;
    const size_t nameLength = data[0] < size - 1 ? data[0] : size - 1;
    std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    auto copy = fuzz::ExactCopy(data + 1 + nameLength, size - 1 - nameLength);
    Memory_UriSource archive(copy.get(), uint32_t(size - 1 - nameLength));
    static const support::TempDir temp("xps_zipsource_fuzz");
    XpsUnzipper unzipper(&archive, temp.path().c_str(), nullptr);
    const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&unzipper));
    for (size_t at; (at = name.find('@')) != std::string::npos;) name.replace(at, 1, address);
    if (name.find('\0') != std::string::npos) return 0;

    ZipFile_UriSource::IsHandled(name.c_str());
    std::unique_ptr<XGE_UriSource> source(ZipFile_UriSource::Create(name.c_str()));
    if (!source) return 0;
    const uint32_t total = source->Size();
    uint8_t buf[997];
    uint32_t got = 0, read = 0;
    for (int i = 0; i < 4096 && source->FillBuffer(buf, sizeof buf, &got) == 0 && got > 0; ++i) {
        if (got > sizeof buf) __builtin_trap();
        g_sink = buf[got - 1];
        read += got;
    }
    if (read > total) __builtin_trap();
    source->Reset();
    source->Skip(total / 2);
    source->FillBuffer(buf, 7, &got);
    source->GetPosition();
    return 0;
}
