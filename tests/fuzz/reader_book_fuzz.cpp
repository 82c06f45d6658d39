// Whole books: the input is written as a book file, opened, every entry
// read as a part, page 0 rendered into a 64 x 64 box and copied, and the
// book closed.
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "ContentManager.h"
#include "fuzz_main.h"
#include "support/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    static support::TempDir* dir = new support::TempDir("fuzz_reader_book");
    static ContentManager* cm = new ContentManager(nullptr);
    const std::string path = *dir / "book.xps";
    if (!support::WriteFile(path, data, size)) return 0;
    std::vector<std::string> names;
    int error = 0;
    if (zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error)) {
        const zip_int64_t n = zip_get_num_entries(z, 0);
        for (zip_int64_t i = 0; i < n && i < 200; ++i) {
            if (const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0)) names.push_back("/" + std::string(name));
        }
        zip_discard(z);
    }
    cm->OpenBook(path.c_str(), dir->path().c_str());
    cm->GetNumberPages();
    for (const auto& name : names) {
        CMPathByteArray* e = nullptr;
        cm->GetPart(name.c_str(), &e);
        cm->ReleaseComponent(e);
    }
    std::string block;
    cm->PageXmlBlock(0, "", &block);
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    cm->ConvertPageToBox(0, 64, 64, identity, 1, 1);
    cm->ReleaseImage();
    cm->CloseBook();
    return 0;
}
