/*
 * Loads the documents and pages of an XPS package and lets a caller render, edit, sign and save
 * them. Constructing a sequence parses its part and builds its documents, which build their pages
 * the same way; page relationships and sizes are read later, on demand. Parents own their
 * children, and part names are heap strings freed by their holder. Most expat callbacks get the
 * object as user data, but page markup callbacks get the expat parser and reach the page through
 * its outermost record. Rendering passes page markup in blocks through the listeners to the markup
 * parser, once per output band.
 */
#include "package/XpsFixedDocument.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/XGE_UriSource.h"
#include "markup/XpsParser.h"
#include "markup/XpsTagVersion.h"
#include "package/IXpsListener.h"
#include "package/XpsPackage.h"
#include "package/package_util.h"
#include "package/rels_transform.h"
#include "sign/Signer.h"
#include "surface/GenericRGB_Surface.h"
#include "xml/xmlparse.h"
#include "zip/XpsUnzipper.h"
#include "zip/XpsZipper.h"

namespace {

constexpr const char* kXpsNs = "http://schemas.microsoft.com/xps/2005/06";
constexpr const char* kSignatureDefinitionsNs = "http://schemas.microsoft.com/xps/2005/06/signature-definitions";
// Used when a document has no signature definitions yet; a document that already refers to such a
// part keeps that part's name.
constexpr const char* kSignatureDefinitionsPart = "/xmls/xml_1.xaml";
// The page size a FixedPage without a usable Width or Height is drawn at.
constexpr float kDefaultWidth = 816.0f;
constexpr float kDefaultHeight = 1056.0f;

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// Frees the old string and takes ownership of value, so value must be a heap string or null and
// must not be the pointer already held in the field.
void Replace(char** field, char* value) {
    std::free(*field);
    *field = value;
}

// The lists hold pointers by value, so Get yields the address of a pointer, which is read here. T
// has to be a pointer type, because an index past the end gives nullptr.
template <typename T>
T At(XGE_VectorArray& list, uint32_t i) {
    return i < list.Count() ? *static_cast<T*>(list.Get(i)) : nullptr;
}

// The folder of a part name including its last "/" ("/" without one).
std::string FolderOf(const char* name) {
    // "/Documents/1/FixedDoc.fdoc" gives "/Documents/1/". The slash is kept because the result
    // serves as the base for resolving relative targets.
    const char* cut = name ? std::strrchr(name, '/') : nullptr;
    return cut ? std::string(name, size_t(cut - name) + 1) : std::string("/");
}

// Expat passes attributes as name, value, name, value, ending with a null name, hence the step of
// two. Names are compared exactly, prefix and case included, and a null array counts as having no
// attributes.
const char* Attribute(const char** atts, const char* name) {
    for (int i = 0; atts && atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// A size scanned with "%f" that is finite and positive.
bool ScanSize(const char* text, float* out) {
    float v;
    // Scanning stops at the first character that is not part of the number, so "816px" gives 816,
    // while "0", "-5", "nan" and "inf" are refused. On refusal *out keeps its value, and the
    // caller supplies the default.
    if (!text || std::sscanf(text, "%f", &v) != 1 || !std::isfinite(v) || v <= 0) return false;
    *out = v;
    return true;
}

// Resolves a reference against the folder of the part that holds it. The result is a heap string
// that the caller frees or hands on; nullptr means the resolved name is not a package part name,
// and callers then skip the reference.
char* PartNameFromTarget(const std::string& folder, const char* target) {
    char* name = makeAbsolutePath(folder.c_str(), target);
    if (!IsPackagePartName(name)) {
        std::free(name);
        return nullptr;
    }
    return name;
}

// Returns 0 when the part cannot be opened, in which case out is not filled and must not be used.
int Digest(XpsPackage* package, const char* part, char* out) {
    std::unique_ptr<XGE_UriSource> source(package->createUriSource(part));
    return source && CalculateSha1Digest(source.get(), out);
}

}  // namespace

const char* getMimeType(const char* name) {
    static const struct {
        const char* ext;
        const char* type;
    } kTypes[] = {
        {".ttf", "application/vnd.ms-opentype"},
        {".odttf", "application/vnd.ms-package.obfuscated-opentype"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".jpe", "image/jpeg"},
        {".png", "image/png"},
        {".tif", "image/tiff"},
        {".hdp", "image/vnd.ms-Photo"},
        {".wdp", "image/vnd.ms-Photo"},
    };
    // The extension counts only if it belongs to the last segment: for "/a.b/c" the last dot
    // starts ".b/c", which contains a slash, so the default type is returned.
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (dot && !std::strchr(dot, '/'))
        for (const auto& t : kTypes)
            if (strcasecmp(dot, t.ext) == 0) return t.type;
    return "application/octet-stream";
}

// "/Documents/1/FixedDoc.fdoc" becomes "/Documents/1/_rels/FixedDoc.fdoc.rels", and a name without
// a slash just gains ".rels". The caller frees the result; a null name gives null.
char* generateRelFilename(const char* name) {
    if (!name) return nullptr;
    const char* cut = std::strrchr(name, '/');
    std::string out = cut ? std::string(name, size_t(cut - name)) + "/_rels/" + (cut + 1) + ".rels"
                          : std::string(name) + ".rels";
    return strdup(out.c_str());
}

namespace {

// The outermost parser record of a page: the markup parser and the page it reads.
struct PageRecord : XpsParser {
    XpsFixedPage* page = nullptr;
};

// The downcast holds because the outermost record of a page parse is a PageRecord, both in
// xmlparsefpage and in render. Page markup handlers must not be installed on a parser whose user
// data is anything other than an XpsParser below such a record.
PageRecord* RecordOf(void* expatParser) {
    auto* p = static_cast<XpsParser*>(XML_GetUserData(static_cast<XML_Parser>(expatParser)));
    return static_cast<PageRecord*>(p->Outermost());
}

// Makes expat pass the parser itself to the handlers instead of the user data. They need it to
// call XML_StopParser, and RecordOf gets the user data back from it.
void PropertiesSetup(XML_Parser parser, void*) { XML_UseParserAsHandlerArg(parser); }

}  // namespace

int xmlparsefpage(XGE_UriSource* source, XML_StartElementHandler startHandler, XML_EndElementHandler endHandler,
                  XpsFixedPage* page, XML_CharacterDataHandler characterHandler, const int* stopFlag) {
    PageRecord record;
    record.page = page;
    // The cast to XpsParser comes before the conversion to void* because RecordOf reads the user
    // data back as an XpsParser*. The record lives on this stack frame, so no handler may keep a
    // pointer to it after the parse.
    return xmlparseBlocks(source, startHandler, endHandler, static_cast<XpsParser*>(&record), characterHandler,
                          stopFlag, 512, PropertiesSetup);
}

// ---- sequence

XpsFixedDocumentSequence::XpsFixedDocumentSequence(XpsPackage* package, const char* partName)
    : partName_(Dup(partName)), package_(package) {
    // The result is dropped: a sequence whose part cannot be opened is still constructed and
    // simply has no documents.
    initialize();
}

XpsFixedDocumentSequence::~XpsFixedDocumentSequence() {
    for (uint32_t i = 0; i < documents_.Count(); ++i) delete At<XpsFixedDocument*>(documents_, i);
    std::free(partName_);
}

int XpsFixedDocumentSequence::initialize() {
    std::unique_ptr<XGE_UriSource> source(package_->createUriSource(partName_));
    if (!source) return 0;
    return xmlparse(source.get(), Start, nullptr, this, nullptr, nullptr);
}

void XpsFixedDocumentSequence::Start(void* user, const char* name, const char** atts) {
    auto* s = static_cast<XpsFixedDocumentSequence*>(user);
    if (std::strcmp(name, "DocumentReference") != 0) return;
    char* part = PartNameFromTarget(FolderOf(s->partName_), Attribute(atts, "Source"));
    if (!part) return;
    // The document's constructor parses its own part at once, so this runs a second parse inside
    // the callback of the first. The document copies the part name, which is why part can be freed
    // straight afterwards.
    auto* d = new XpsFixedDocument(s, part);
    std::free(part);
    if (!s->documents_.Add(&d)) delete d;
}

XpsFixedDocument* XpsFixedDocumentSequence::getDocument(int index) {
    return index < 0 ? nullptr : At<XpsFixedDocument*>(documents_, uint32_t(index));
}

int XpsFixedDocumentSequence::getNumberPages(int document) {
    XpsFixedDocument* d = getDocument(document);
    return d ? d->getNumberPages() : 0;
}

int XpsFixedDocumentSequence::getNumberPages() {
    int n = 0;
    for (uint32_t i = 0; i < documents_.Count(); ++i) n += At<XpsFixedDocument*>(documents_, i)->getNumberPages();
    return n;
}

FixedPageProperties* XpsFixedDocumentSequence::getFixedPageProperties(int document, int page) {
    XpsFixedDocument* d = getDocument(document);
    return d ? d->getFixedPageProperties(page) : nullptr;
}

int XpsFixedDocumentSequence::renderPages(int document, int first, int count) {
    XpsFixedDocument* d = getDocument(document);
    if (!d) return 0;
    // A package-level print ticket replaces the document's own before its pages are drawn. The
    // document keeps a copy, so the replacement lasts beyond this call.
    if (const char* ticket = package_->getPrintTicket()) d->setPrintTicket(ticket);
    return d->renderPages(first, count);
}

int XpsFixedDocumentSequence::renderDocuments(int first, int count) {
    int result = 1;
    // The index is 64 bits wide so that first + count cannot overflow. An index outside the list
    // ends the call with 0, whereas a page that fails to draw just turns the result to 0 and the
    // loop goes on. With two documents, first 1 and count 3 draws document 1 and then returns 0 at
    // index 2.
    for (int64_t i = first; i < int64_t(first) + count; ++i) {
        if (i < 0 || i >= getNumberDocuments()) return 0;
        XpsFixedDocument* d = getDocument(int(i));
        if (!renderPages(int(i), 0, d->getNumberPages())) result = 0;
    }
    return result;
}

int XpsFixedDocumentSequence::render() { return renderDocuments(0, getNumberDocuments()); }

bool XpsFixedDocumentSequence::hasPrintTicket() { return package_->getPrintTicket() != nullptr; }
const char* XpsFixedDocumentSequence::getPrintTicket() { return package_->getPrintTicket(); }

int XpsFixedDocumentSequence::removeDocument(int index) {
    XpsFixedDocument* d = getDocument(index);
    if (!d) return 0;
    // The entry leaves the list before the document is deleted, so the list does not hold a
    // dangling pointer. Deleting the document also deletes its pages, so pointers handed out for
    // either become invalid.
    documents_.Remove(uint32_t(index));
    delete d;
    return 1;
}

int XpsFixedDocumentSequence::addToXpsFile(XpsZipper* writer) {
    if (!package_->addPart(writer, partName_)) return 0;
    char* rels = generateRelFilename(partName_);
    int ok = package_->addPart(writer, rels);
    std::free(rels);
    for (uint32_t i = 0; ok && i < documents_.Count(); ++i) ok = At<XpsFixedDocument*>(documents_, i)->addToXpsFile(writer);
    return ok;
}

// ---- document

XpsFixedDocument::XpsFixedDocument(XpsFixedDocumentSequence* sequence, const char* partName)
    : partName_(Dup(partName)), sequence_(sequence) {
    initialize();
}

XpsFixedDocument::~XpsFixedDocument() {
    for (uint32_t i = 0; i < pages_.Count(); ++i) delete At<XpsFixedPage*>(pages_, i);
    for (uint32_t i = 0; i < signatureParts_.Count(); ++i) std::free(At<char*>(signatureParts_, i));
    for (uint32_t i = 0; i < signers_.Count(); ++i) delete At<Signer*>(signers_, i);
    for (uint32_t i = 0; i < requests_.Count(); ++i) {
        // Requests sit in the list as whole records, so their strings are freed here one by one.
        // The arrays returned by getDigitalSignatureRequestProperties share these strings.
        auto* r = static_cast<XpsSignatureRequest*>(requests_.Get(i));
        for (char* s : {r->intent, r->signingLocation, r->signBy, r->signerName, r->spotId}) std::free(s);
    }
    std::free(partName_);
    std::free(printTicket_);
    std::free(originRels_);
    std::free(signatureDefinitions_);
    std::free(relsPart_);
    std::free(certificatePart_);
}

XpsPackage* XpsFixedDocument::getPackage() const { return sequence_ ? sequence_->getPackage() : nullptr; }

// Needs a sequence with a package, as the pointer is used unchecked. The result reports the parse
// of the document part alone; a failure in the relationships does not change it.
int XpsFixedDocument::initialize() {
    XpsPackage* package = getPackage();
    int result;
    {
        std::unique_ptr<XGE_UriSource> source(package->createUriSource(partName_));
        result = source && xmlparse(source.get(), Start, nullptr, this, nullptr, nullptr);
    }
    relsPart_ = generateRelFilename(partName_);
    if (!package->containsFile(relsPart_)) {
        // A null relsPart_ means the package has no such part. addToXpsFile and signPages skip it
        // on that sign, and addDigitalSignatureRequest generates the name when it first needs one.
        Replace(&relsPart_, nullptr);
        return result;
    }
    // While this flag is set, RelsStart extracts each accepted target as it meets it. It is
    // cleared again because ReadSignerInformation uses the same handler later and extracts the
    // signature parts itself.
    extractOnReference_ = true;
    ParseRels(relsPart_, FolderOf(partName_));
    extractOnReference_ = false;
    return result;
}

void XpsFixedDocument::Start(void* user, const char* name, const char** atts) {
    auto* d = static_cast<XpsFixedDocument*>(user);
    if (std::strcmp(name, "PageContent") != 0) return;
    char* part = PartNameFromTarget(FolderOf(d->partName_), Attribute(atts, "Source"));
    if (!part) return;
    // Just the page's name is stored here. Its markup and relationships stay unread until
    // something asks for them, which keeps opening a long document cheap.
    auto* p = new XpsFixedPage(d, part, 0);
    std::free(part);
    if (!d->pages_.Add(&p)) delete p;
}

// The base is passed separately because targets resolve from the folder of the part that owns the
// relationships, not from the "_rels" folder where they are stored. It has to be set before the
// parse, since RelsStart reads it.
int XpsFixedDocument::ParseRels(const char* part, const std::string& base) {
    std::unique_ptr<XGE_UriSource> source(getPackage()->createUriSource(part));
    relsBase_ = base;
    return source && xmlparse(source.get(), RelsStart, nullptr, this, nullptr, nullptr);
}

void XpsFixedDocument::RelsStart(void* user, const char* name, const char** atts) {
    auto* d = static_cast<XpsFixedDocument*>(user);
    if (std::strcmp(name, "Relationship") != 0) return;
    RelationshipAttributes r(atts);
    if (!r.type || !r.target || r.external) return;
    char* target = PartNameFromTarget(d->relsBase_, r.target);
    if (!target) return;
    if (d->extractOnReference_) d->getPackage()->extractFile(target);
    // Relationship types are matched by a fragment. Each branch passes on ownership of target or
    // frees it, so a new branch must do the same. Signature parts collect in a list, while for the
    // other kinds the last relationship wins.
    if (std::strstr(r.type, "/printticket")) {
        Replace(&d->printTicket_, target);
    } else if (std::strstr(r.type, "/signature-definitions")) {
        Replace(&d->signatureDefinitions_, target);
    } else if (std::strstr(r.type, "/digital-signature/signature")) {
        if (!d->signatureParts_.Add(&target)) std::free(target);
    } else if (std::strstr(r.type, "/digital-signature/certificate")) {
        Replace(&d->certificatePart_, target);
    } else {
        std::free(target);
    }
}

XpsFixedPage* XpsFixedDocument::getPage(int index) {
    return index < 0 ? nullptr : At<XpsFixedPage*>(pages_, uint32_t(index));
}

FixedPageProperties* XpsFixedDocument::getFixedPageProperties(int index) {
    XpsFixedPage* p = getPage(index);
    return p ? p->getFixedPageProperties() : nullptr;
}

// Unlike FolderOf, this leaves out the final slash: "/Documents/1/FixedDoc.fdoc" gives
// "/Documents/1". The caller frees the result.
char* XpsFixedDocument::getPath() const {
    const char* cut = std::strrchr(partName_, '/');
    return cut ? strndup(partName_, size_t(cut - partName_)) : strdup("");
}

// The name is returned only if the part could be extracted to disk, so a non-null result implies a
// file. The document still owns the string, and setPrintTicket frees it.
const char* XpsFixedDocument::getPrintTicket() {
    return printTicket_ && getPackage()->extractFile(printTicket_) ? printTicket_ : nullptr;
}

void XpsFixedDocument::setPrintTicket(const char* name) { Replace(&printTicket_, Dup(name)); }

// An index equal to the page count appends. On success the document owns the page and deletes it
// later; on a 0 result the page still belongs to the caller. The markup part is not rewritten
// until update runs.
int XpsFixedDocument::insertPage(int index, XpsFixedPage* page) {
    if (!page || index < 0 || uint32_t(index) > pages_.Count()) return 0;
    if (!pages_.InsertAt(uint32_t(index), &page)) return 0;
    pagesChanged_ = true;
    if (XpsPackage* p = getPackage()) p->setChanged();
    return 1;
}

int XpsFixedDocument::removePages(int first, int count) {
    if (count <= 0 || first < 0 || uint32_t(first) >= pages_.Count()) return 0;
    // A count reaching past the end is cut back: with 5 pages, first 3 and count 10 give last 12,
    // cut to 4. The sum is unsigned because two large ints could overflow a signed one.
    uint32_t last = uint32_t(first) + uint32_t(count) - 1;
    if (last >= pages_.Count()) last = pages_.Count() - 1;
    // Runs from the back so that removals do not shift the indices still to come. The test
    // compares before it decrements, so the loop also ends correctly when first is 0.
    for (uint32_t i = last + 1; i-- > uint32_t(first);) {
        delete At<XpsFixedPage*>(pages_, i);
        pages_.Remove(i);
    }
    pagesChanged_ = true;
    return 1;
}

int XpsFixedDocument::renderPages(int first, int count) {
    int result = 1;
    for (int64_t i = first; i < int64_t(first) + count; ++i) {
        XpsFixedPage* page = i < 0 ? nullptr : getPage(int(i));
        if (!page) return 0;
        if (!page->render()) result = 0;
    }
    return result;
}

int XpsFixedDocument::render() { return renderPages(0, getNumberPages()); }

int XpsFixedDocument::update() {
    if (!pagesChanged_) return 1;
    // The flag survives a failed write, so the next call tries again.
    if (!generatePageSeq()) return 0;
    pagesChanged_ = false;
    return 1;
}

// Rebuilds the whole document part from the page list, in list order, and overwrites the extracted
// file on disk. Each PageContent is written with its Source alone, and the names are absolute, so
// they do not depend on the document's folder.
int XpsFixedDocument::generatePageSeq() {
    std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocument xmlns=\"") + kXpsNs +
                       "\">\n";
    for (uint32_t i = 0; i < pages_.Count(); ++i)
        text += "<PageContent Source=\"" + XmlEscape(At<XpsFixedPage*>(pages_, i)->getPartName()) + "\" />\n";
    text += "</FixedDocument>\n";
    XpsPackage* package = getPackage();
    package->extractFile(partName_);
    std::string path = package->diskPath(partName_);
    return !path.empty() && WriteWholeFile(path, text) ? 1 : 0;
}

int XpsFixedDocument::addToXpsFile(XpsZipper* writer) {
    XpsPackage* package = getPackage();
    int ok = package->addPart(writer, partName_);
    if (ok && relsPart_) ok = package->addPart(writer, relsPart_);
    // getPrintTicket is called for its side effect too: it extracts the ticket before addPart is
    // given the name.
    if (ok && getPrintTicket()) ok = package->addPart(writer, printTicket_);
    if (ok && signatureDefinitions_) ok = package->addPart(writer, signatureDefinitions_);
    // originRels_ is set by ReadSignerInformation, so the signature origin's relationships are
    // written here only if signers were asked for earlier.
    if (ok && originRels_) ok = package->addPart(writer, originRels_);
    for (uint32_t i = 0; ok && i < pages_.Count(); ++i) ok = At<XpsFixedPage*>(pages_, i)->addToXpsFile(writer);
    return ok;
}

// Writes a reference for the document part, then for each page followed by that page's resources,
// and last for the document's relationships. Without a digest of the document part nothing is
// written and the result is 0.
int XpsFixedDocument::signPages(FILE* file, int first, int count) {
    XpsPackage* package = getPackage();
    char digest[32];
    if (!file || !Digest(package, partName_, digest)) return 0;
    AddReferenceDigest(file, partName_, "application/vnd.ms-package.xps-fixeddocument+xml", digest, nullptr);
    package->addDigest(partName_, digest);
    int result = 1;
    // A negative first is raised to 0 but the end stays at first + count, so first -2 with count 5
    // signs pages 0 to 2. A page without a digest is skipped along with its resources and makes
    // the result 0, while the later pages are still signed.
    for (int i = first < 0 ? 0 : first; i < first + count && i < getNumberPages(); ++i) {
        XpsFixedPage* page = getPage(i);
        if (!Digest(package, page->getPartName(), digest)) {
            result = 0;
            continue;
        }
        AddReferenceDigest(file, page->getPartName(), "application/vnd.ms-package.xps-fixedpage+xml", digest, nullptr);
        package->addDigest(page->getPartName(), digest);
        page->signResources(file);
    }
    if (relsPart_) {
        const char* types[] = {kRelTypeSignatureDefinitions, kRelTypeRestrictedFont, kRelTypeDocumentStructure,
                               kRelTypeThumbnail};
        // Only the listed relationship types are passed for signing. The last argument is the
        // length of the array above and must change with it.
        SignRelationships(package, file, relsPart_, types, 4);
    }
    return result;
}

int XpsFixedDocument::ReadSignRequestInformation() {
    // Requests already in the list serve as the cache, so the part is not parsed again once it has
    // yielded one. A document without definitions counts as success with an empty list.
    if (requests_.Count() || !signatureDefinitions_) return 1;
    std::unique_ptr<XGE_UriSource> source(getPackage()->createUriSource(signatureDefinitions_));
    defElement_ = -1;
    int r = source && xmlparse(source.get(), DefStart, DefEnd, this, DefText, nullptr);
    defElement_ = -1;
    return r;
}

void XpsFixedDocument::DefStart(void* user, const char* name, const char** atts) {
    auto* d = static_cast<XpsFixedDocument*>(user);
    d->defElement_ = -1;
    if (std::strcmp(name, "SignatureDefinition") == 0) {
        if (!atts || !atts[0]) return;
        XpsSignatureRequest r{};
        r.signerName = Dup(Attribute(atts, "SignerName"));
        r.spotId = Dup(Attribute(atts, "SpotID"));
        // The list takes over the record together with its strings, so they are freed here only
        // when adding fails. Intent, location and date stay null until DefText fills them.
        if (!d->requests_.Add(&r)) {
            std::free(r.signerName);
            std::free(r.spotId);
        }
    } else if (std::strcmp(name, "Intent") == 0) {
        // The codes 0, 1 and 2 choose the field in DefText, and -1 means that text is ignored.
        // DefStart resets the code at each start tag and DefEnd at each end tag, so text counts
        // only directly inside one of these elements.
        d->defElement_ = 0;
    } else if (std::strcmp(name, "SigningLocation") == 0) {
        d->defElement_ = 1;
    } else if (std::strcmp(name, "SignBy") == 0) {
        d->defElement_ = 2;
    }
}

void XpsFixedDocument::DefEnd(void* user, const char*) { static_cast<XpsFixedDocument*>(user)->defElement_ = -1; }

// Expat may deliver the text of one element in several pieces, so each piece is appended to the
// field of the newest request. "Le" followed by "gal" ends up as "Legal".
void XpsFixedDocument::DefText(void* user, const char* text, int length) {
    auto* d = static_cast<XpsFixedDocument*>(user);
    if (d->defElement_ < 0 || length <= 0 || !d->requests_.Count()) return;
    auto* r = static_cast<XpsSignatureRequest*>(d->requests_.Get(d->requests_.Count() - 1));
    char** field = d->defElement_ == 0 ? &r->intent : d->defElement_ == 1 ? &r->signingLocation : &r->signBy;
    const size_t have = *field ? std::strlen(*field) : 0;
    // Limits a field to 1048576 bytes. A piece that would pass the limit is dropped whole, and the
    // text gathered so far stays.
    if (have + size_t(length) > (1u << 20)) return;
    // The result goes into a separate pointer so that a failed realloc leaves the old text in
    // place, still owned by the request.
    auto* grown = static_cast<char*>(std::realloc(*field, have + size_t(length) + 1));
    if (!grown) return;
    std::memcpy(grown + have, text, size_t(length));
    grown[have + size_t(length)] = '\0';
    *field = grown;
}

XpsSignatureRequest* XpsFixedDocument::getDigitalSignatureRequestProperties() {
    ReadSignRequestInformation();
    const uint32_t n = requests_.Count();
    // One zeroed record more than there are requests marks the end of the array. The caller frees
    // the array but not the strings, which stay with the document and live no longer than it does.
    auto* out = static_cast<XpsSignatureRequest*>(std::calloc(n + 1, sizeof(XpsSignatureRequest)));
    if (!out) return nullptr;
    for (uint32_t i = 0; i < n; ++i) out[i] = *static_cast<XpsSignatureRequest*>(requests_.Get(i));
    return out;
}

// Builds one SignatureDefinition element and either inserts it into the existing part or creates
// the part around it. Every caller-supplied string goes through XmlEscape, which a new field has
// to do as well.
int XpsFixedDocument::addDigitalSignatureRequest(const _DigitalSignatureRequest* request) {
    if (!request || !request->spotId) return 0;
    std::string def = "<SignatureDefinition";
    def += " SpotID=\"" + XmlEscape(request->spotId) + "\"";
    if (request->signerName) def += " SignerName=\"" + XmlEscape(request->signerName) + "\"";
    def += ">";
    if (request->pageUri) {
        char coords[96];
        // The text opens with the quote that closes the PageURI value begun below. With a start of
        // 10.5 and 20 it reads StartX="10.500000" StartY="20.000000".
        std::snprintf(coords, sizeof coords, "\" StartX=\"%f\" StartY=\"%f\" />", double(request->startX),
                      double(request->startY));
        def += "<SpotLocation PageURI=\"" + XmlEscape(request->pageUri) + coords;
    }
    // Intent and SigningLocation are written even when empty, whereas SignBy appears only when a
    // date was given.
    def += request->intent ? "<Intent>" + XmlEscape(request->intent) + "</Intent>" : std::string("<Intent />");
    if (request->signBy) def += "<SignBy>" + XmlEscape(request->signBy) + "</SignBy>";
    def += request->signingLocation ? "<SigningLocation>" + XmlEscape(request->signingLocation) + "</SigningLocation>"
                                    : std::string("<SigningLocation />");
    def += "</SignatureDefinition>";

    XpsPackage* package = getPackage();
    if (signatureDefinitions_) {
        if (!package->extractFile(signatureDefinitions_)) return 0;
        std::string path = package->diskPath(signatureDefinitions_), text;
        if (!ReadWholeFile(path, &text)) return 0;
        // The closing tag is searched for literally, so a part that writes it with a namespace
        // prefix is not matched; the call then returns 0 and leaves the file as it was.
        const size_t at = text.find("</SignatureDefinitions>");
        if (at == std::string::npos) return 0;
        text.insert(at, def);
        if (!WriteWholeFile(path, text)) return 0;
        package->setChanged();
        return 1;
    }
    if (!package->addFile(kSignatureDefinitionsPart)) return 0;
    std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><SignatureDefinitions xmlns=\"") +
                       kSignatureDefinitionsNs + "\">" + def + "</SignatureDefinitions>";
    if (!WriteWholeFile(package->diskPath(kSignatureDefinitionsPart), text)) return 0;
    // The name is recorded only after the file has been written. A failed write therefore leaves
    // the document without definitions, and the next call takes this path again.
    signatureDefinitions_ = strdup(kSignatureDefinitionsPart);
    if (!relsPart_) relsPart_ = generateRelFilename(partName_);
    package->addRelationship(relsPart_, kRelTypeSignatureDefinitions, kSignatureDefinitionsPart, nullptr);
    package->setChanged();
    return 1;
}

int XpsFixedDocument::signDigitalSignatureRequest(FILE* file) {
    if (!file || !signatureDefinitions_) return 0;
    char digest[32];
    if (!Digest(getPackage(), signatureDefinitions_, digest)) return 0;
    return AddReferenceDigest(file, signatureDefinitions_, "application/xml", digest, nullptr);
}

void XpsFixedDocument::SigRelsStart(void* user, const char* name, const char** atts) {
    auto* d = static_cast<XpsFixedDocument*>(user);
    if (std::strcmp(name, "Relationship") != 0) return;
    RelationshipAttributes r(atts);
    if (!r.type || !r.target || r.external || !std::strstr(r.type, "/digital-signature/certificate")) return;
    // The handler reads relsBase_, so the caller must set it to the signature's folder first. If
    // there are several certificates, the last one stays in certificatePart_.
    if (char* target = PartNameFromTarget(d->relsBase_, r.target)) Replace(&d->certificatePart_, target);
}

// Builds one Signer for each signature part that can be extracted. Signature parts found in the
// document's own relationships are used if there are any; otherwise those of the package's
// signature origin are read. Signers already in the list end the call at once.
int XpsFixedDocument::ReadSignerInformation() {
    if (signers_.Count()) return 1;
    XpsPackage* package = getPackage();
    if (!package->signatureOrigin()) return 0;
    if (!originRels_) originRels_ = generateRelFilename(package->signatureOrigin());
    if (!signatureParts_.Count()) {
        ParseRels(originRels_, FolderOf(package->signatureOrigin()));
        if (!signatureParts_.Count()) return 0;
    }
    for (uint32_t i = 0; i < signatureParts_.Count(); ++i) {
        const char* sig = At<char*>(signatureParts_, i);
        if (!package->extractFile(sig)) continue;
        // certificatePart_ is the channel from SigRelsStart back to this loop. It is cleared for
        // every signature so that one without a certificate does not inherit the previous
        // signer's.
        Replace(&certificatePart_, nullptr);
        char* sigRels = generateRelFilename(sig);
        if (package->containsFile(sigRels)) {
            relsBase_ = FolderOf(sig);
            std::unique_ptr<XGE_UriSource> source(package->createUriSource(sigRels));
            if (source) xmlparse(source.get(), SigRelsStart, nullptr, this, nullptr, nullptr);
        }
        std::free(sigRels);
        char* subject = nullptr;
        if (certificatePart_) {
            std::unique_ptr<XGE_UriSource> source(package->createUriSource(certificatePart_));
            std::unique_ptr<XpsCertificateInfo> cert(source ? ParseCertData(source.get()) : nullptr);
            if (cert && cert->subjectName) subject = strdup(cert->subjectName);
        }
        // A null subject is allowed: the signer is listed even when no certificate was found or
        // its data could not be read. FindSigner skips signers without a name.
        auto* signer = new Signer(subject, Dup(certificatePart_), strdup(sig));
        std::unique_ptr<XGE_UriSource> source(package->createUriSource(sig));
        if (source) signer->ParseSigInfo(source.get());
        if (!signers_.Add(&signer)) delete signer;
    }
    Replace(&certificatePart_, nullptr);
    return 1;
}

// Compares names without regard to ASCII case and returns the first match. The signer still
// belongs to the document.
Signer* XpsFixedDocument::FindSigner(const char* name) {
    ReadSignerInformation();
    for (uint32_t i = 0; name && i < signers_.Count(); ++i) {
        Signer* s = At<Signer*>(signers_, i);
        if (s->SignerName() && strcasecmp(s->SignerName(), name) == 0) return s;
    }
    return nullptr;
}

XpsSignatureProperties* XpsFixedDocument::getDigitalSignatureProperties() {
    ReadSignerInformation();
    const uint32_t n = signers_.Count();
    // Like the request array, this ends with a zeroed record and is freed by the caller.
    auto* out = static_cast<XpsSignatureProperties*>(std::calloc(n + 1, sizeof(XpsSignatureProperties)));
    if (!out) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        Signer* s = At<Signer*>(signers_, i);
        out[i] = {s->SignerName(), s->SignatureId(), s->SignatureTime()};
    }
    return out;
}

// ---- page

XpsFixedPage::XpsFixedPage(XpsFixedDocument* document, const char* partName, int number)
    : partName_(Dup(partName)), document_(document), number_(number) {}

XpsFixedPage::~XpsFixedPage() {
    for (uint32_t i = 0; i < resources_.Count(); ++i) std::free(At<char*>(resources_, i));
    std::free(partName_);
    std::free(printTicket_);
    std::free(thumbnail_);
    std::free(relsPart_);
}

const char* XpsFixedPage::getResource(int index) {
    return index < 0 ? nullptr : At<char*>(resources_, uint32_t(index));
}

const char* XpsFixedPage::getRelsPart() {
    // The package is searched once and the outcome remembered, even when there is no such part, so
    // a null result is final until addRelationship or AdoptCopy sets a name.
    if (!relsLooked_) {
        relsLooked_ = true;
        relsPart_ = generateRelFilename(partName_);
        XpsPackage* package = getPackage();
        if (!package || !package->containsFile(relsPart_)) Replace(&relsPart_, nullptr);
    }
    return relsPart_;
}

int XpsFixedPage::createResourceList() {
    if (resourcesBuilt_) return 1;
    if (!getRelsPart()) {
        resourcesBuilt_ = true;
        return 1;
    }
    std::unique_ptr<XGE_UriSource> source(getPackage()->createUriSource(relsPart_));
    if (!source) return 0;
    // Set before the parse so that a malformed part is not read twice, which would add its images
    // to images_ again. If the source cannot be opened the flag stays clear and a later call
    // retries.
    resourcesBuilt_ = true;
    return xmlparse(source.get(), RelsStart, nullptr, this, nullptr, nullptr);
}

void XpsFixedPage::RelsStart(void* user, const char* name, const char** atts) {
    auto* p = static_cast<XpsFixedPage*>(user);
    if (std::strcmp(name, "Relationship") != 0) return;
    RelationshipAttributes r(atts);
    if (!r.type || !r.target || r.external) return;
    char* target = PartNameFromTarget(FolderOf(p->partName_), r.target);
    if (!target) return;
    // Print tickets and thumbnails are copied because target itself goes on to images_ or
    // resources_ below. A ".jpg" thumbnail thus ends up both in thumbnail_ and in images_.
    if (std::strstr(r.type, "/printticket")) Replace(&p->printTicket_, strdup(target));
    if (std::strstr(r.type, "/thumbnail")) Replace(&p->thumbnail_, strdup(target));
    const char* dot = std::strrchr(target, '.');
    if (dot && std::strchr(dot, '/')) dot = nullptr;
    static const char* const kImages[] = {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".wmp"};
    // The extension is compared without regard to case. A part listed here is not extracted by
    // extractResources; anything else, such as a font, goes into resources_.
    for (const char* ext : kImages) {
        if (dot && strcasecmp(dot, ext) == 0) {
            // Images are read where the markup uses them; they are still
            // written when the package is saved.
            p->images_.emplace_back(target);
            std::free(target);
            return;
        }
    }
    p->AddResourceName(target);
}

// Takes ownership of name in every case and frees it when it is refused. Names differing only in
// case count as the same part: after "/Resources/a.odttf", "/resources/A.ODTTF" is refused and the
// first spelling stays.
bool XpsFixedPage::AddResourceName(char* name) {
    std::string key(name);
    // The cast is needed because toupper is undefined for negative values, which bytes above 127
    // have where char is signed.
    for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (resourceKeys_.count(key) || !resources_.Add(&name)) {
        std::free(name);
        return false;
    }
    resourceKeys_.insert(std::move(key));
    return true;
}

// Gives the page a ready relationships part. The two flags stop getRelsPart and createResourceList
// from consulting the package, so the resource list must be filled by other means, such as
// addResource.
void XpsFixedPage::AdoptCopy(const char* relsPart) {
    Replace(&relsPart_, Dup(relsPart));
    relsLooked_ = true;
    resourcesBuilt_ = true;
    properties_ = FixedPageProperties{};
}

// Builds the list first if needed and then puts the resources on disk. An empty list gives 0, on
// which signResources passes over its resource loop; images are not covered here.
int XpsFixedPage::extractResources() {
    createResourceList();
    int result = 0;
    for (uint32_t i = 0; i < resources_.Count(); ++i) result = getPackage()->extractFile(At<char*>(resources_, i));
    return result;
}

// The name is resolved from the page's folder. A resource that is already listed gives 0 as well,
// so 0 does not always mean a bad name.
int XpsFixedPage::addResource(const char* name) {
    char* part = PartNameFromTarget(FolderOf(partName_), name);
    return part && AddResourceName(part) ? 1 : 0;
}

int XpsFixedPage::addRelationship(const char* target) {
    if (!target) return 0;
    char* rels = relsPart_ ? strdup(relsPart_) : generateRelFilename(partName_);
    int r = getPackage()->addRelationship(rels, getMimeType(target), target, nullptr);
    // The first relationship settles the name of the page's relationships part, and the page keeps
    // that string. relsLooked_ is set so that getRelsPart does not generate the name again over
    // it.
    if (r && !relsPart_) {
        relsPart_ = rels;
        relsLooked_ = true;
    } else {
        std::free(rels);
    }
    return r;
}

const char* XpsFixedPage::getThumbnail() {
    if (!resources_.Count()) createResourceList();
    return thumbnail_ && getPackage()->extractFile(thumbnail_) ? thumbnail_ : nullptr;
}

const char* XpsFixedPage::getPrintTicket() {
    if (!resources_.Count()) createResourceList();
    return printTicket_ && getPackage()->extractFile(printTicket_) ? printTicket_ : nullptr;
}

namespace {

// Content box (0, 0, width, height) unless box holds a usable one.
void SetContentBox(FixedPageProperties* f, const char* box) {
    float b[4];
    // The blanks in the format accept spaces around the commas. The offsets may be negative, but
    // the size must be positive: on an 816 by 1056 page, "10,10,0,500" is refused and the box
    // becomes 0, 0, 816, 1056. Width and height must therefore be set before this call.
    const bool usable = box && std::sscanf(box, "%f , %f , %f , %f", &b[0], &b[1], &b[2], &b[3]) == 4 &&
                        std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]) &&
                        b[2] > 0 && b[3] > 0;
    if (usable) {
        f->contentX = b[0];
        f->contentY = b[1];
        f->contentWidth = b[2];
        f->contentHeight = b[3];
    } else {
        f->contentX = f->contentY = 0;
        f->contentWidth = f->width;
        f->contentHeight = f->height;
    }
}

}  // namespace

void XpsFixedPage::PageStart(void* user, const char* name, const char** atts) {
    PageRecord* record = RecordOf(user);
    XpsFixedPage* p = record->page;
    // Once the size is known, the rest of the block being parsed can still deliver elements, and
    // these must not change it.
    if (p->rendering_ || p->propertiesRead_) return;
    FixedPageProperties& f = p->properties_;
    if (p->insideAlternate_) {
        // The markup parser chooses among the alternatives; the page size is
        // known once the chosen FixedPage's attributes are read.
        xpsstartElement(user, name, atts);
        // The name alone is not enough, since a FixedPage in an alternative that was not chosen
        // also arrives here. The parser's state shows whether it took this one.
        if (std::strcmp(xpsSkipTagVersion(name), "FixedPage") == 0 && record->state == XPS_STATE_FIXED_PAGE) {
            f.width = record->pageWidth;
            f.height = record->pageHeight;
            SetContentBox(&f, nullptr);
            p->insideAlternate_ = false;
            p->propertiesRead_ = 1;
            XML_StopParser(static_cast<XML_Parser>(user), XML_FALSE);
        }
        return;
    }
    const char* element = xpsSkipTagVersion(name);
    if (std::strcmp(element, "mc:AlternateContent") == 0) {
        // Set before the element is forwarded, so that this and every later start and end tag
        // reaches the markup parser and its depth count stays balanced.
        p->insideAlternate_ = true;
        xpsstartElement(user, name, atts);
        return;
    }
    if (std::strcmp(element, "FixedPage") != 0) return;
    if (!ScanSize(Attribute(atts, "Width"), &f.width)) f.width = kDefaultWidth;
    if (!ScanSize(Attribute(atts, "Height"), &f.height)) f.height = kDefaultHeight;
    SetContentBox(&f, Attribute(atts, "ContentBox"));
    // Doubles as the stop flag that getFixedPageProperties passes to the parse, so the rest of a
    // large page need not be read.
    p->propertiesRead_ = 1;
}

void XpsFixedPage::PageEnd(void* user, const char* name) {
    PageRecord* record = RecordOf(user);
    XpsFixedPage* p = record->page;
    // End tags matter only while the markup parser is following the alternatives; outside them it
    // was given no start tags either.
    if (!p->insideAlternate_ || p->propertiesRead_) return;
    xpsendElement(user, name);
    // The alternatives ended without a FixedPage the parser took.
    if (*record->depth == 0) {
        p->properties_.width = kDefaultWidth;
        p->properties_.height = kDefaultHeight;
        SetContentBox(&p->properties_, nullptr);
        p->insideAlternate_ = false;
        p->propertiesRead_ = 1;
    }
}

FixedPageProperties* XpsFixedPage::getFixedPageProperties() {
    // A non-zero size is the sign that the properties are known. If the part cannot be opened, the
    // properties are returned as they stand. The pointer belongs to the page and is never null.
    if (properties_.width != 0 && properties_.height != 0) return &properties_;
    XpsPackage* package = getPackage();
    std::unique_ptr<XGE_UriSource> source(package ? package->createUriSource(partName_) : nullptr);
    if (source) {
        propertiesRead_ = 0;
        insideAlternate_ = false;
        xmlparsefpage(source.get(), PageStart, PageEnd, this, nullptr, &propertiesRead_);
        // Cleared again because the parse can break off between the alternatives, and PageStart
        // would otherwise begin a later pass in the wrong mode.
        insideAlternate_ = false;
    }
    return &properties_;
}

// Stops at the first part that cannot be added and returns 0. Resources are extracted beforehand,
// and getThumbnail and getPrintTicket extract their own parts before the names are used.
int XpsFixedPage::addToXpsFile(XpsZipper* writer) {
    XpsPackage* package = getPackage();
    extractResources();
    int ok = 1;
    if (getRelsPart()) ok = package->addPart(writer, relsPart_);
    if (ok) ok = package->addPart(writer, partName_);
    if (ok && getThumbnail()) ok = package->addPart(writer, thumbnail_);
    if (ok && getPrintTicket()) ok = package->addPart(writer, printTicket_);
    for (uint32_t i = 0; ok && i < resources_.Count(); ++i) ok = package->addPart(writer, At<char*>(resources_, i));
    for (size_t i = 0; ok && i < images_.size(); ++i) ok = package->addPart(writer, images_[i].c_str());
    return ok;
}

int XpsFixedPage::signResources(FILE* file) {
    XpsPackage* package = getPackage();
    char digest[32];
    if (extractResources()) {
        for (uint32_t i = 0; i < resources_.Count(); ++i) {
            const char* name = At<char*>(resources_, i);
            // The print ticket is also in the resource list, but it is left out of the signature.
            if (printTicket_ && strcasecmp(name, printTicket_) == 0) continue;
            if (!Digest(package, name, digest)) continue;
            // The reference is written only when addDigest accepts the name. A resource without a
            // digest is skipped and does not change the result.
            if (package->addDigest(name, digest)) AddReferenceDigest(file, name, getMimeType(name), digest, nullptr);
        }
    }
    // The images the page requires are signed with it.
    for (const std::string& image : images_) {
        if (!Digest(package, image.c_str(), digest)) continue;
        if (package->addDigest(image.c_str(), digest))
            AddReferenceDigest(file, image.c_str(), getMimeType(image.c_str()), digest, nullptr);
    }
    if (getRelsPart()) {
        const char* types[] = {kRelTypeRequiredResource, kRelTypeStoryFragments, kRelTypeThumbnail};
        SignRelationships(package, file, relsPart_, types, 3);
    }
    return 1;
}

// ---- rendering

namespace {

constexpr uint32_t kPageBlock = 32768;

// Changes to a folder and back on every exit.
class FolderScope {
  public:
    explicit FolderScope(const std::string& folder) {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            saved_ = cwd;
            std::free(cwd);
            changed_ = !folder.empty() && ::chdir(folder.c_str()) == 0;
        }
    }
    ~FolderScope() {
        if (changed_ && ::chdir(saved_.c_str()) != 0) saved_.clear();
    }
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

  private:
    std::string saved_;
    bool changed_ = false;
};

// The disk folder of an extracted part (without the final "/").
std::string DiskFolder(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    // "/tmp/p/Pages/1.fpage" gives "/tmp/p/Pages", and "/1.fpage" gives "/" rather than an empty
    // string. A path without a slash gives an empty one, on which FolderScope stays where it is.
    return cut == std::string::npos ? std::string() : path.substr(0, cut ? cut : 1);
}

bool OnlySpace(const char* p, uint32_t n) {
    // These four characters are the white space of XML. An empty range counts as space, so a block
    // that ends exactly with the page passes the test for the last page.
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') return false;
    return true;
}

// Keeps reading until the block is full because one FillBuffer call may deliver less. A short
// block therefore means the source has ended or failed, and render relies on this to know when to
// stop reading ahead.
uint32_t ReadPageBlock(XGE_UriSource* src, char* buf) {
    uint32_t total = 0;
    while (total < kPageBlock) {
        uint32_t n = 0;
        if (src->FillBuffer(buf + total, kPageBlock - total, &n) != XGE_STATUS_SUCCESS || n == 0 ||
            n > kPageBlock - total)
            break;
        total += n;
    }
    return total;
}

IXpsListener* ListenerAt(XGE_DynamicArray& list, uint32_t i) { return *static_cast<IXpsListener**>(list.Get(i)); }

}  // namespace

// One render's feeding of markup blocks to expat: the page's own handlers,
// the re-feed after a finished page and the page finish.
class XpsFixedPage::Feed {
  public:
    Feed(XpsFixedPage* page, XML_Parser xp, PageRecord* record, XpsParser* nested, XGE_DynamicArray& listeners)
        : page_(page), xp_(xp), record_(record), nested_(nested), listeners_(listeners) {}

    void Setup() {
        // XML_ParserReset clears the user data and the handlers, so everything is installed again
        // here. The nested parser is the user data, and RecordOf climbs from it to the page
        // record.
        XML_SetUserData(xp_, nested_);
        XML_UseParserAsHandlerArg(xp_);
        XML_SetElementHandler(xp_, RenderStart, RenderEnd);
        fed_ = 0;
    }

    // Feeds one block; final says whether the stream ends with it. 0 on a
    // syntax error or a refused page.
    int Block(const char* data, uint32_t length, bool final) {
        while (length) {
            if (fed_ == 0) {
                // A fresh parser starts at the next page's first byte.
                while (length && OnlySpace(data, 1)) ++data, --length;
                // A block of nothing but space leaves fed_ at 0, so End sees no open page.
                if (!length) break;
            }
            const int r = page_->processXML(data, length);
            if (!page_->pageFinished_) {
                fed_ += length;
                return r;
            }
            // The end of the closing tag, counted from the first byte this expat parser was given.
            // If 32768 bytes came in earlier blocks and a 12-byte end tag starts at 40000, end is
            // 40012 and 7244 bytes of this block are used; the rest goes to a fresh parser as the
            // next page.
            const uint64_t end = uint64_t(XML_GetCurrentByteIndex(xp_)) + uint64_t(XML_GetCurrentByteCount(xp_));
            const uint32_t used = end > fed_ ? uint32_t(std::min<uint64_t>(end - fed_, length)) : 0;
            data += used;
            length -= used;
            const bool last = final && OnlySpace(data, length);
            if (!FinishPage(last)) return 0;
            XML_ParserReset(xp_, nullptr);
            Setup();
        }
        return 1;
    }

    // The empty final block; 0 on a syntax error (unclosed markup).
    int End() {
        // Nothing has been fed since the last finished page, so there is nothing to close, and the
        // empty final parse would be reported as an error.
        if (fed_ == 0) return 1;
        // A page that ends during this call stops the parser and so also yields an error status,
        // which pageFinished_ tells apart from unclosed markup.
        if (XML_Parse(xp_, "", 0, XML_TRUE) == XML_STATUS_ERROR && !page_->pageFinished_) {
            page_->parseError_ = true;
            return 0;
        }
        if (page_->pageFinished_) return FinishPage(true);
        // A handler's format error took the element handlers: the page ends here.
        if (record_->engine) return FinishPage(true);
        return 1;
    }

    int FinishPage(bool last) {
        page_->pageFinished_ = false;
        // Status and engine are read before xpsFinish and before the resets below. The nested
        // parser's error takes precedence over the record's.
        const XGE_STATUS status = nested_->ErrorStatus() ? nested_->ErrorStatus() : record_->ErrorStatus();
        const bool drawn = record_->engine != nullptr;
        nested_->xpsFinish();
        nested_->errorStatus = 0;
        record_->errorStatus = 0;
        // A refusal, lack of memory or a page on which no engine was created ends the render. Any
        // other error still counts the page as finished, and the listeners hear of its end.
        if (status == XGE_STATUS_REFUSED || status == XGE_STATUS_OUT_OF_MEMORY || !drawn) return 0;
        ++pages_;
        for (uint32_t i = 0; i < listeners_.Count(); ++i) ListenerAt(listeners_, i)->endFixedPage(last);
        return 1;
    }

    int pages() const { return pages_; }

  private:
    XpsFixedPage* page_;
    XML_Parser xp_;
    PageRecord* record_;
    XpsParser* nested_;
    XGE_DynamicArray& listeners_;
    uint64_t fed_ = 0;  // bytes the current expat parser was given
    int pages_ = 0;
};

void XMLCALL XpsFixedPage::RenderStart(void* user, const char* name, const char** atts) {
    if (!RecordOf(user)->page->rendering_) return;
    xpsstartElement(user, name, atts);
}

void XMLCALL XpsFixedPage::RenderEnd(void* user, const char* name) {
    PageRecord* record = RecordOf(user);
    XpsFixedPage* page = record->page;
    if (!page->rendering_) return;
    xpsendElement(user, name);
    // A depth of 0 means the outermost element has just closed. Stopping here leaves expat's
    // position at that end tag, from which Feed::Block works out where the next page starts.
    if (*record->depth == 0) {
        page->pageFinished_ = true;
        XML_StopParser(static_cast<XML_Parser>(user), XML_FALSE);
    }
}

// expat_ is set only while render runs, so data passed at any other time gives 0.
int XpsFixedPage::processXML(const char* data, uint32_t length) {
    if (length == 0) return 1;
    if (!data || !expat_) return 0;
    if (XML_Parse(expat_, data, int(length), XML_FALSE) == XML_STATUS_ERROR) {
        // The page's end stops the parser on purpose.
        if (pageFinished_ && XML_GetErrorCode(expat_) == XML_ERROR_ABORTED) return 1;
        parseError_ = true;
        return 0;
    }
    return 1;
}

int XpsFixedPage::render() {
    XpsPackage* package = getPackage();
    // rendering_ keeps a callback from starting a second render of the same page, which would
    // overwrite expat_ and the page state in use.
    if (!package || rendering_) return 0;
    XpsInstanceData& inst = package->instance();
    if (!package->extractFile(partName_)) return 0;
    // Fonts and other listed resources are put on disk before any markup is parsed.
    extractResources();
    const std::string path = package->diskPath(partName_);
    std::unique_ptr<XGE_UriSource> src(path.empty() ? nullptr : CreateUriSource(path.c_str()));
    if (!src) {
        ReportError("Error opening fpage file", path.c_str());
        return 0;
    }
    XML_Parser xp = XML_ParserCreate(nullptr);
    if (!xp) return 0;
    std::vector<char> block(kPageBlock), next(kPageBlock);

    inst.partName = partName_;
    rendering_ = true;
    // Makes the page's extracted folder the working directory until render returns, whichever way
    // it returns.
    FolderScope folder(DiskFolder(path));
    parseError_ = false;
    pageFinished_ = false;
    expat_ = xp;
    int result = 1;
    {
        // The record, the nested parser and the feed live in this inner block so that they are
        // destroyed before XML_ParserFree releases the parser they refer to.
        PageRecord record;
        record.page = this;
        record.instance = &inst;
        record.source = src.get();
        XpsParser nested(&record, xp, nullptr, XPS_STATE_ROOT);
        inst.packageFolder = package->getTempFolder();
        GenericRGB_Surface* out = inst.surface;
        XGE_DynamicArray& listeners = package->listeners();
        Feed feed(this, xp, &record, &nested, listeners);
        // One pass per output band: the page is read and parsed again from its first byte each
        // time. Without a surface there is a single pass. After a failure the remaining bands are
        // still opened and closed, but no more markup is parsed.
        for (;;) {
            feed.Setup();
            src->Reset();
            if (out) out->StartOutputBand();
            for (uint32_t i = 0; i < listeners.Count(); ++i) ListenerAt(listeners, i)->beginFixedPage(number_);
            // One block ahead, so that the final block is known.
            uint32_t n = ReadPageBlock(src.get(), block.data());
            while (result) {
                // A block that is not full already proves the end, so nothing more is read. For
                // 40000 bytes the first block has 32768 and the look-ahead 7232; the second is
                // short and therefore final. Exactly 32768 bytes take an empty look-ahead to show
                // it.
                const uint32_t m = n == kPageBlock ? ReadPageBlock(src.get(), next.data()) : 0;
                const bool final = m == 0;
                const char* data = block.data();
                uint32_t length = n;
                IXpsListener* last = nullptr;
                bool substituted = false;
                for (uint32_t i = 0; i < listeners.Count(); ++i) {
                    last = ListenerAt(listeners, i);
                    char* o = nullptr;
                    uint32_t ol = 0;
                    // The listeners form a chain, each receiving what the one before handed back.
                    // A null result is treated as an empty block.
                    last->receiveFixedPageXML(data, length, &o, &ol);
                    if (o != data) substituted = true;
                    data = o;
                    length = o ? ol : 0;
                }
                result = feed.Block(data, length, final);
                // The buffer is released only after Block has parsed it, since data may point into
                // it until then.
                if (substituted && last) {
                    char* o = nullptr;
                    uint32_t ol = 0;
                    last->receiveFixedPageXML(nullptr, 0, &o, &ol);
                }
                if (final) break;
                // Swapping makes the look-ahead block the current one without copying and frees
                // the other for the next read.
                block.swap(next);
                n = m;
            }
            if (result) result = feed.End();
            // Gives the next band a parser without leftovers of this one, even after an error;
            // Setup installs the handlers again at the top of the loop.
            XML_ParserReset(xp, nullptr);
            if (!out) break;
            out->EndOutputBand();
            if (out->IsLastBand()) break;
        }
        // The count covers all bands, so this fails the render only when no page was finished in
        // any of them, as with an empty part.
        if (result && feed.pages() == 0) result = 0;
        inst.packageFolder = nullptr;
    }
    XML_ParserFree(xp);
    expat_ = nullptr;
    // The instance data is shared through the package and merely borrowed the page's name, so the
    // pointer must not outlast the render.
    inst.partName = nullptr;
    rendering_ = false;
    return result;
}
