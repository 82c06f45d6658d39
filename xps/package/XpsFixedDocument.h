#pragma once
// The document tree below a package: the fixed document sequence, its
// documents and their pages, read from the extracted parts, with page
// properties, page-list edits, saving and the document side of signing.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <expat.h>

#include "core/containers.h"
#include "render/OutputFormat.h"

class Signer;
class XGE_UriSource;
class XpsFixedDocument;
class XpsFixedPage;
class XpsPackage;
class XpsZipper;

// A new signature definition, as the caller gives it.
struct _DigitalSignatureRequest {
    const char* signerName;
    const char* intent;
    const char* signingLocation;
    const char* signBy;
    const char* pageUri;
    const char* spotId;
    float startX;
    float startY;
};

// What a SignatureDefinition holds (all owned, any null).
struct XpsSignatureRequest {
    char* intent;
    char* signingLocation;
    char* signBy;
    char* signerName;
    char* spotId;
};

// One existing signature: pointers into its Signer.
struct XpsSignatureProperties {
    const char* signerName;
    const char* signatureId;
    const char* signatureTime;
};

// Media type by extension (case ignored); "application/octet-stream" else.
const char* getMimeType(const char* name);
// folder + "/_rels/" + file name + ".rels" (a new malloc'd string).
char* generateRelFilename(const char* name);

class XpsFixedDocumentSequence {
  public:
    XpsFixedDocumentSequence(XpsPackage* package, const char* partName);
    ~XpsFixedDocumentSequence();
    XpsFixedDocumentSequence(const XpsFixedDocumentSequence&) = delete;
    XpsFixedDocumentSequence& operator=(const XpsFixedDocumentSequence&) = delete;

    int initialize();
    XpsPackage* getPackage() const { return package_; }
    const char* getPartName() const { return partName_; }
    int getNumberDocuments() const { return int(documents_.Count()); }
    XpsFixedDocument* getDocument(int index);
    int getNumberPages(int document);
    int getNumberPages();
    FixedPageProperties* getFixedPageProperties(int document, int page);
    // Renders pages of a document (the package's print ticket, when it gives
    // one, becomes the document's first); 0 for an index out of range or
    // when a page failed.
    int renderPages(int document, int first, int count);
    int renderDocuments(int first, int count);
    int render();
    bool hasPrintTicket();
    const char* getPrintTicket();
    int removeDocument(int index);
    int addToXpsFile(XpsZipper* writer);

  private:
    static void Start(void* user, const char* name, const char** atts);

    XGE_VectorArray documents_{sizeof(XpsFixedDocument*), 4, 4};
    char* partName_;
    XpsPackage* package_;
};

class XpsFixedDocument {
  public:
    XpsFixedDocument(XpsFixedDocumentSequence* sequence, const char* partName);
    ~XpsFixedDocument();
    XpsFixedDocument(const XpsFixedDocument&) = delete;
    XpsFixedDocument& operator=(const XpsFixedDocument&) = delete;

    int initialize();
    XpsPackage* getPackage() const;
    const char* getPartName() const { return partName_; }
    int getNumberPages() const { return int(pages_.Count()); }
    XpsFixedPage* getPage(int index);
    FixedPageProperties* getFixedPageProperties(int index);
    // The part's folder (a new string; empty without one).
    char* getPath() const;
    const char* getPrintTicket();
    void setPrintTicket(const char* name);
    const char* getRelsPart() const { return relsPart_; }
    const char* getSignatureDefinitions() const { return signatureDefinitions_; }

    int insertPage(int index, XpsFixedPage* page);
    int removePages(int first, int count);
    int renderPages(int first, int count);
    int render();
    int update();
    int generatePageSeq();
    int addToXpsFile(XpsZipper* writer);

    int signPages(FILE* file, int first, int count);
    int signDigitalSignatureRequest(FILE* file);
    int addDigitalSignatureRequest(const _DigitalSignatureRequest* request);
    XpsSignatureRequest* getDigitalSignatureRequestProperties();
    XpsSignatureProperties* getDigitalSignatureProperties();
    Signer* FindSigner(const char* name);

    bool pagesChanged() const { return pagesChanged_; }

  private:
    static void Start(void* user, const char* name, const char** atts);
    static void RelsStart(void* user, const char* name, const char** atts);
    static void SigRelsStart(void* user, const char* name, const char** atts);
    static void DefStart(void* user, const char* name, const char** atts);
    static void DefEnd(void* user, const char* name);
    static void DefText(void* user, const char* text, int length);
    int ReadSignRequestInformation();
    int ReadSignerInformation();
    // Parses a relationships part whose targets are relative to base.
    int ParseRels(const char* part, const std::string& base);

    XGE_VectorArray pages_{sizeof(XpsFixedPage*), 8, 8};
    char* partName_;
    char* printTicket_ = nullptr;
    char* originRels_ = nullptr;
    XGE_VectorArray signatureParts_{sizeof(char*), 4, 4};
    XGE_VectorArray signers_{sizeof(Signer*), 4, 4};
    char* signatureDefinitions_ = nullptr;
    XGE_VectorArray requests_{sizeof(XpsSignatureRequest), 4, 4};
    char* relsPart_ = nullptr;
    char* certificatePart_ = nullptr;
    XpsFixedDocumentSequence* sequence_;
    bool pagesChanged_ = false;
    bool extractOnReference_ = false;
    int defElement_ = -1;
    std::string relsBase_;  // folder the targets of the part being read are relative to
};

class XpsFixedPage {
  public:
    XpsFixedPage(XpsFixedDocument* document, const char* partName, int number);
    ~XpsFixedPage();
    XpsFixedPage(const XpsFixedPage&) = delete;
    XpsFixedPage& operator=(const XpsFixedPage&) = delete;

    XpsFixedDocument* getDocument() const { return document_; }
    XpsPackage* getPackage() const { return document_ ? document_->getPackage() : nullptr; }
    const char* getPartName() const { return partName_; }
    int getNumber() const { return number_; }
    int getResourceCount() const { return int(resources_.Count()); }
    const char* getResource(int index);
    int createResourceList();
    int extractResources();
    int addResource(const char* name);
    int addRelationship(const char* target);
    const char* getThumbnail();
    const char* getPrintTicket();
    FixedPageProperties* getFixedPageProperties();
    // Feeds one block of the page's markup to the expat parser of the
    // running render (non-final); 1 for length 0, 0 on a syntax error.
    int processXML(const char* data, uint32_t length);
    // Renders the page's markup onto the package's output surface through the
    // package's listeners; a further FixedPage in the same stream is rendered
    // after the first. 1 on success.
    int render();
    bool parseError() const { return parseError_; }
    int addToXpsFile(XpsZipper* writer);
    int signResources(FILE* file);
    const char* getRelsPart();
    // The image targets of the page's relationships (saved with the page).
    const std::vector<std::string>& getImages() const { return images_; }
    // After a copy wrote the page's markup and relationships part (or none)
    // into its package: the resource list is no longer read from a part.
    void AdoptCopy(const char* relsPart);

  private:
    static void RelsStart(void* user, const char* name, const char** atts);
    static void PageStart(void* user, const char* name, const char** atts);
    static void PageEnd(void* user, const char* name);
    static void XMLCALL RenderStart(void* user, const char* name, const char** atts);
    static void XMLCALL RenderEnd(void* user, const char* name);
    class Feed;

    XGE_VectorArray resources_{sizeof(char*), 8, 8};
    char* partName_;
    char* printTicket_ = nullptr;
    char* thumbnail_ = nullptr;
    char* relsPart_ = nullptr;
    bool relsLooked_ = false;
    XpsFixedDocument* document_;
    bool parseError_ = false;
    bool pageFinished_ = false;
    XML_Parser expat_ = nullptr;  // while rendering
    bool rendering_ = false;
    bool insideAlternate_ = false;
    FixedPageProperties properties_{};
    int propertiesRead_ = 0;
    int number_;
    bool resourcesBuilt_ = false;
    std::vector<std::string> images_;  // image targets of the relationships, saved with the page
    std::set<std::string> resourceKeys_;  // resource names in upper case
    bool AddResourceName(char* name);     // takes name; false (freed) for one listed already
};

// xmlparse in blocks of 512 bytes for page properties: the handlers receive
// the expat parser, whose user data is an outermost page parser record
// (default page size, no instance data) that knows the page.
int xmlparsefpage(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
                  XpsFixedPage* page, XML_CharacterDataHandler characterHandler, const int* stopFlag);
