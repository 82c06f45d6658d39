#pragma once
// The package layer's view of its zip archive: parts found by name (also
// parts stored as interleaved pieces), extracted to the temporary folder
// with the pieces joined, read in place, and cleaned up again.
#include <cstdint>

#include "zip/unzip.h"

class XGE_UriSource;

class XpsUnzipper {
  public:
    // The archive opens on the first operation that needs it. A null path
    // leaves an object on which every operation fails.
    XpsUnzipper(const char* path, const char* tempFolder, const char* password);
    // An archive read from a byte source (not owned), named "UriSource.xps".
    XpsUnzipper(XGE_UriSource* source, const char* tempFolder, const char* password);
    // Wraps an open archive handle, which it then owns.
    explicit XpsUnzipper(unzFile handle);
    XpsUnzipper(const XpsUnzipper&) = delete;
    XpsUnzipper& operator=(const XpsUnzipper&) = delete;
    virtual ~XpsUnzipper();

    // Makes the part's entry (or its first piece) current and opens it for
    // reading without the password. 0 on success, else a zip code.
    virtual int LocateFile(const char* name);

    int contains(const char* name);
    int isUncompressed(const char* name);
    // 1 with the entry's data address in the image, sizes and method; 0 when
    // the name is not there. No piece look-up.
    int GetFileInfo(const char* name, const uint8_t** data, uint32_t* compressedSize, uint32_t* uncompressedSize,
                    uint32_t* method);
    uint64_t getNumFiles();
    // Heap copies of entry names that the caller frees; null at the end.
    char* getFirstFile();
    char* getNextFile();
    const uint8_t* getZipDir();
    int isCurrentCompressed();

    // Direct reads of the open entry from the image.
    uint32_t Size();
    int Skip(uint32_t n);
    int Reset();
    uint32_t GetPosition();
    int ReadCurrent(void* buffer, uint32_t length);
    // Stream read of the open entry (inflating).
    int ReadCurrentZip(void* buffer, uint32_t length);
    int CloseCurrentUncompress();

    // folder + "/" + name, heap string the caller frees.
    char* getFilenameOnDisk(const char* name);
    int isUnzipped(const char* name);
    int unzip(const char* name);
    int unzip(bool skipExisting);
    int unzipAll();
    int unzipFile(unzFile handle, const char* name);
    int unzipCompressedFile(const char* name);
    int unzipCurrentFile(unzFile handle, bool skipExisting);
    int deleteUnzippedFiles();
    static int makedir(const char* path);
    int replace(const char* newFile);

    // The part's pieces read through the stream and joined into one malloc'd
    // block that the caller frees; 1 on success. No entry is left open.
    int ReadPieces(const char* name, uint8_t** data, uint32_t* size);

    // Extraction bounds: a part inflating beyond partCap bytes, or output
    // beyond totalCap bytes over the unzipper's life, fails to extract.
    static constexpr uint64_t kPartCap = uint64_t(1) << 28;
    static constexpr uint64_t kTotalCap = uint64_t(1) << 30;
    void SetExtractionLimits(uint64_t partCap, uint64_t totalCap) {
        partCap_ = partCap;
        totalCap_ = totalCap;
    }

    unzFile handle() const { return handle_; }
    bool HasArchive() const { return handle_ != nullptr; }
    // True while an unzipper lives at that address.
    static bool IsLive(const XpsUnzipper* unzipper);

  private:
    bool EnsureOpen();
    unzFile OpenArchive();
    char* TargetPath(const char* name);
    void RemoveExtracted(const char* name);

    unzFile handle_ = nullptr;
    bool interleaved_ = false;
    char* path_ = nullptr;
    char* folder_ = nullptr;
    char* password_ = nullptr;
    XGE_UriSource* source_ = nullptr;
    zlib_filefunc_def_s* table_ = nullptr;
    uint64_t partCap_ = kPartCap;
    uint64_t totalCap_ = kTotalCap;
    uint64_t extracted_ = 0;  // bytes written by extraction so far
};

// The package layer's diagnostic hook; it has no effect.
void ReportError(const char* message, const char* detail);
