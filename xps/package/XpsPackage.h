#pragma once
// One opened XPS package: its archive, a private folder that parts are
// extracted into, the package relationships, the document sequence, the
// core properties, page listeners, edits and saving, and package signing.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/containers.h"
#include "render/XpsInstanceData.h"

class XGE_UriSource;
class XpsFixedDocumentSequence;
class XpsUnzipper;
class XpsZipper;
struct _DigitalSignatureRequest;
struct FixedPageProperties;

enum XpsCoreProperty {
    XPS_CORE_TITLE,
    XPS_CORE_SUBJECT,
    XPS_CORE_CREATOR,
    XPS_CORE_DESCRIPTION,
    XPS_CORE_KEYWORDS,
    XPS_CORE_CATEGORY,
    XPS_CORE_REVISION,
    XPS_CORE_CREATED,
    XPS_CORE_MODIFIED,
    XPS_CORE_LAST_PRINTED,
    XPS_CORE_CONTENT_STATUS,
    XPS_CORE_CONTENT_TYPE,
    XPS_CORE_IDENTIFIER,
    XPS_CORE_VERSION,
    XPS_CORE_LANGUAGE,
    XPS_CORE_LAST_MODIFIED_BY,
    XPS_CORE_COUNT
};

// A part name and the digest recorded for it while signing (both owned).
struct XpsDigestRecord {
    char* name;
    char* digest;
};

class XpsPackage {
  public:
    static constexpr const char* kRelsFile = "/_rels/.rels";
    static constexpr const char* kRelsFDSEQ = "/_rels/FixedDocumentSequence.fdseq.rels";
    // Extraction bounds: one part, and the whole package.
    static constexpr uint64_t kPartCap = uint64_t(1) << 28;
    static constexpr uint64_t kPackageCap = uint64_t(1) << 30;

    // tempFolder: where the package's private folder is made (null: TEMP,
    // else the current folder).
    XpsPackage(const char* path, const char* tempFolder, const char* password);
    // Over a byte source (not owned); a null source opens nothing.
    XpsPackage(XGE_UriSource* source, const char* tempFolder, const char* password);
    ~XpsPackage();
    XpsPackage(const XpsPackage&) = delete;
    XpsPackage& operator=(const XpsPackage&) = delete;

    int initialize(bool extractAll, const char* password);
    bool isOpened() const { return opened_; }

    // Reading.
    int containsFile(const char* name);
    int extractFile(const char* name);
    int extractCompressedFile(const char* name);
    XGE_UriSource* createUriSource(const char* name);
    int getNumberDocuments();
    int getNumberPages(int document);
    int getNumberPages();
    FixedPageProperties* getFixedPageProperties(int document, int page);
    const char* getThumbnail();
    const char* getPrintTicket();
    void xpsSetPrintTicketHandling(bool on) { suppressPrintTicket_ = !on; }
    // The sixteen core-property strings (XpsCoreProperty order), or null.
    char** getCoreProperties();
    const uint8_t* getZipDir();
    XpsFixedDocumentSequence* getSequence() const { return sequence_; }
    const char* getTempFolder() const { return folder_; }
    // Private folder + part name; empty for a name that is no part name.
    std::string diskPath(const char* name) const;

    void registerXMLListener(IXpsListener* listener);
    void unregisterXMLListener(IXpsListener* listener);
    XGE_DynamicArray& listeners() { return listeners_; }

    // Editing.
    int addFile(const char* name);
    int addRelationship(const char* relsPart, const char* type, const char* target, const char* id);
    int addRel(const char* type, const char* target, const char* id) {
        return addRelationship(kRelsFile, type, target, id);
    }
    int addDocSeqRel(const char* type, const char* target, const char* id);
    int createContentTypes();
    int removeDocument(int index);
    int removePages(int document, int first, int count);
    int addXmlTag(const char* part, const char* text, const char* elementName);
    int updateFiles(bool force);
    int saveAs(const char* path, const char* password);
    void setChanged() { changed_ = true; }
    bool isChanged() const { return changed_; }
    // Adds a part to the archive being saved; a part already written counts
    // as added, a part not in the package is left out. 0 when the writer
    // refuses it.
    int addPart(XpsZipper* writer, const char* name);

    // Signing.
    void resetDigestList();
    const char* getDigest(const char* name);
    int addDigest(const char* name, const char* digest);
    int signDocuments(FILE* file, int document);
    int signSignatureRequests(FILE* file, int document);
    int addDigitalSignatureRequest(int document, const _DigitalSignatureRequest* request);
    void* getDigitalSignatureRequestProperties(int document);
    void* getDigitalSignatureProperties(int document);

    bool extractOnReference() const { return extractOnReference_; }
    const char* signatureOrigin() const { return signatureOrigin_; }
    XpsInstanceData& instance() { return instance_; }

  private:
    void Construct(const char* path, const char* tempFolder);
    bool MakePrivateFolder();
    static void RelsStart(void* user, const char* name, const char** atts);
    static void CoreStart(void* user, const char* name, const char** atts);
    static void CoreEnd(void* user, const char* name);
    static void CoreText(void* user, const char* text, int length);
    int ParseRels(const char* part);
    int WriteSequencePart();
    int WriteContentTypes();

    XpsUnzipper* unzipper_ = nullptr;
    bool allExtracted_ = false;
    bool opened_ = false;
    XpsFixedDocumentSequence* sequence_ = nullptr;
    char* folder_ = nullptr;  // the private folder
    char* path_ = nullptr;
    char* thumbnail_ = nullptr;
    char* printTicket_ = nullptr;
    char* coreProperties_ = nullptr;
    char* signatureOrigin_ = nullptr;
    int coreElement_ = -1;
    char* core_[XPS_CORE_COUNT] = {};
    XGE_DynamicArray listeners_{sizeof(IXpsListener*), 4, 4};
    XGE_DynamicArray digests_{sizeof(XpsDigestRecord), 8, 8};
    XGE_UriSource* source_ = nullptr;
    bool deleteExtracted_ = true;
    bool changed_ = false;
    bool relsRead_ = false;
    bool suppressPrintTicket_ = true;
    bool extractOnReference_ = false;
    XpsInstanceData instance_;

    char* sequenceTarget_ = nullptr;    // last fixed-representation target of a parse
    bool documentsRemoved_ = false;
    bool privateFolder_ = false;        // folder_ was made by this package
    std::set<std::string> saved_;       // part names written by the running save (upper case)
    std::set<std::string> savedTypes_;  // their extensions (lower case)
};
