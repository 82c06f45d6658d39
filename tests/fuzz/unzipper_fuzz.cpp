// Extracts the input, read as a package archive through a byte source, into
// a temporary folder and cleans up again. Nothing may appear outside that
// folder, whatever the entry names say.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_main.h"
#include "support/support.h"
#include "io/XGE_UriSource.h"
#include "zip/XpsUnzipper.h"

namespace {

const std::string& Root() {
    static const support::TempDir folder("xps_unzipper_fuzz");
    static const std::string root = [] {
        std::error_code ignored;
        std::filesystem::create_directories(folder / "a/b", ignored);
        return folder.path();
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Memory_UriSource src(copy.get(), static_cast<uint32_t>(size));
    const std::string temp = Root() + "/a/b/t";
    {
        XpsUnzipper u(&src, temp.c_str(), (size & 1) ? "pw" : nullptr);
        if (u.contains("[Content_Types].xml") || u.getNumFiles() <= 256) {
            u.unzip(false);
            u.unzip(true);
            if (char* name = u.getFirstFile()) {
                u.unzip(name);
                u.LocateFile(name);
                std::free(name);
            }
            u.deleteUnzippedFiles();
        }
    }
    if (!support::OnlyHolds(Root(), "a") || !support::OnlyHolds(Root() + "/a", "b") || !support::OnlyHolds(Root() + "/a/b", "t"))
        __builtin_trap();
    std::error_code ignored;
    std::filesystem::remove_all(temp, ignored);
    return 0;
}
