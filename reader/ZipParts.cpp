#include "ZipParts.h"

#include <climits>
#include <new>

#include "ReaderLog.h"

namespace {

const char* EntryName(const char* name) { return name && name[0] == '/' ? name + 1 : name; }

bool StatEntry(zip_t* archive, const char* name, zip_stat_t* st) {
    if (!archive || !name) return false;
    zip_stat_init(st);
    return zip_stat(archive, EntryName(name), ZIP_FL_NOCASE, st) == 0 && (st->valid & ZIP_STAT_SIZE);
}

}  // namespace

zip_t* openZipFile(const char* path) {
    if (!path) return nullptr;
    int error = 0;
    return zip_open(path, 0, &error);
}

void closeZipFile(zip_t* archive) {
    if (archive) zip_close(archive);
}

bool zipHasEntry(zip_t* archive, const char* name) {
    return archive && name && zip_name_locate(archive, EntryName(name), ZIP_FL_NOCASE) >= 0;
}

int getZipFilePartSize(zip_t* archive, const char* name) {
    zip_stat_t st;
    if (!StatEntry(archive, name, &st) || st.size > INT32_MAX) return 0;
    return static_cast<int>(st.size);
}

bool getZipFilePart(zip_t* archive, const char* name, CmByteArray* out) {
    reader::LogLine(">>Entered native ContentManager::getZipFilePart");
    out->data = nullptr;
    out->length = 0;
    bool ok = false;
    zip_stat_t st;
    if (StatEntry(archive, name, &st) && st.size <= INT32_MAX &&
        (!(st.valid & ZIP_STAT_COMP_METHOD) || st.comp_method == ZIP_CM_STORE || st.comp_method == ZIP_CM_DEFLATE)) {
        const int32_t size = static_cast<int32_t>(st.size);
        if (size == 0) {
            ok = true;
        } else if (uint8_t* block = new (std::nothrow) uint8_t[static_cast<size_t>(size)]) {
            zip_file_t* f = zip_fopen(archive, EntryName(name), ZIP_FL_NOCASE);
            int64_t got = 0;
            if (f) {
                while (got < size) {
                    const zip_int64_t n = zip_fread(f, block + got, static_cast<zip_uint64_t>(size - got));
                    if (n <= 0) break;
                    got += n;
                }
                // A read past the recorded size, or a CRC error at the end, fails the part.
                uint8_t extra;
                const bool atEnd = got == size && zip_fread(f, &extra, 1) == 0;
                ok = zip_fclose(f) == 0 && atEnd;
            }
            if (ok) {
                out->data = block;
                out->length = size;
            } else {
                delete[] block;
            }
        }
    }
    reader::LogLine("<<Leaving native ContentManager::getZipFilePart");
    return ok;
}
