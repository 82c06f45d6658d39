// Folder walks see 64-bit inode numbers on 32-bit builds.
#define _FILE_OFFSET_BITS 64
#include "package/XpsPackage.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "io/XGE_PathName.h"
#include "io/XGE_UriSource.h"
#include "package/XpsFixedDocument.h"
#include "package/package_util.h"
#include "package/rels_transform.h"
#include "sign/Signer.h"
#include "xml/xmlparse.h"
#include "zip/XpsUnzipper.h"
#include "zip/XpsZipper.h"

namespace {

// Bounds the working-directory buffer, the private-folder pattern and the paths diskPath builds,
// which are shortened to fit it.
constexpr uint32_t kPathLimit = 260;
constexpr const char* kContentTypes = "/[Content_Types].xml";
constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNs = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kXpsNs = "http://schemas.microsoft.com/xps/2005/06";

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

// Takes ownership of value, which must be malloc'd or null, and frees what the field held. Passing
// the field's own pointer would leave it dangling.
void Replace(char** field, char* value) {
    std::free(*field);
    *field = value;
}

struct ContentType {
    const char* extension;
    const char* type;
};

// The extensions stay in lower case because WriteContentTypes looks them up against the results of
// Extension, which lowers its result.
const ContentType kContentTypeTable[] = {
    {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
    {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
    {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
    {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
    {"ttf", "application/vnd.ms-opentype"},
    {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
    {"xml", "application/vnd.ms-printing.printticket+xml"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"tif", "image/tiff"},
    {"hdp", "image/vnd.ms-Photo"},
    {"cer", "application/vnd.openxmlformats-package.digital-signature-certificate"},
    {"psdsor", "application/vnd.openxmlformats-package.digital-signature-origin"},
    {"psdsxs", "application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml"},
    {"xaml", "application/xml"},
};

// The position of a name is its index in core_, so the order must stay in step with the core
// property indexes. Names are compared whole, prefix included.
const char* const kCoreNames[XPS_CORE_COUNT] = {
    "dc:title",       "dc:subject",      "dc:creator",      "dc:description", "keywords",      "category",
    "revision",       "dcterms:created", "dcterms:modified", "lastPrinted",   "contentStatus", "contentType",
    "dc:identifier",  "version",         "dc:language",     "lastModifiedBy",
};

// Core-property text beyond this is dropped; the part itself is bounded by
// the extraction cap.
constexpr size_t kCorePropertyLimit = 1 << 20;

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which any byte above 127 is
    // where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Extension of a part name, lower case; empty without one.
std::string Extension(const char* name) {
    // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension, while
    // "/Pages/1.FPAGE" gives "fpage" and "/_rels/.rels" gives "rels".
    const char* slash = std::strrchr(name, '/');
    const char* dot = std::strrchr(name, '.');
    if (!dot || (slash && dot < slash)) return std::string();
    return Lower(dot + 1);
}

// Returns 0 whatever remove answers, because a non-zero result would end the nftw walk and leave
// the remaining entries on disk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path) == 0 ? 0 : 0; }

}  // namespace

// A failed open still leaves a constructed object; opened_ holds the outcome. Passing false to
// initialize leaves most parts in the archive until something asks for them.
XpsPackage::XpsPackage(const char* path, const char* tempFolder, const char* password) {
    Construct(path, tempFolder);
    if (path) opened_ = initialize(false, password) != 0;
}

XpsPackage::XpsPackage(XGE_UriSource* source, const char* tempFolder, const char* password) {
    Construct(nullptr, tempFolder);
    // Has to be set before initialize runs, which chooses the XpsUnzipper constructor by it. path_
    // stays null for a package opened this way.
    source_ = source;
    if (source) opened_ = initialize(false, password) != 0;
}

void XpsPackage::Construct(const char* path, const char* tempFolder) {
    path_ = Dup(path);
    folder_ = Dup(tempFolder);
    instance_.package = this;
    instance_.fromPackage = 1;
}

// The order counts: instance_ refers to the unzipper and the document tree to this package, so
// both go first. The unzipper then removes its files and is deleted before the private folder is
// walked, and folder_ is freed only after that walk.
XpsPackage::~XpsPackage() {
    if (changed_) updateFiles(true);
    instance_.FreeResources();
    delete sequence_;
    sequence_ = nullptr;
    if (unzipper_) {
        if (deleteExtracted_) unzipper_->deleteUnzippedFiles();
        delete unzipper_;
    }
    // The private folder holds extracted parts and edits alone.
    if (deleteExtracted_ && folder_ && privateFolder_) nftw(folder_, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    // The array stores the records by value and knows nothing of their strings, so these are freed
    // by hand.
    for (uint32_t i = 0; i < digests_.Count(); ++i) {
        auto* d = static_cast<XpsDigestRecord*>(digests_.Get(i));
        std::free(d->name);
        std::free(d->digest);
    }
    for (char*& s : core_) std::free(s);
    std::free(folder_);
    std::free(path_);
    std::free(thumbnail_);
    std::free(printTicket_);
    std::free(coreProperties_);
    std::free(signatureOrigin_);
    std::free(sequenceTarget_);
}

// Makes a new, uniquely named folder below the caller's folder, TEMP or the working directory, in
// that order of preference, and points folder_ at it. The destructor deletes the whole tree only
// when privateFolder_ is set, so the folder the caller named is not itself removed.
bool XpsPackage::MakePrivateFolder() {
    std::string base;
    if (folder_ && *folder_) {
        base = folder_;
    } else if (const char* temp = std::getenv("TEMP"); temp && *temp) {
        base = temp;
    } else {
        char cwd[kPathLimit];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        base = cwd;
    }
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    XpsUnzipper::makedir(base.c_str());
    // mkdtemp needs a writable, terminated buffer ending in six X characters and overwrites them
    // in place. A base of "/tmp/" loses its slash above and gives "/tmp/xps-XXXXXX".
    std::string pattern = base + "/xps-XXXXXX";
    if (pattern.size() >= kPathLimit) return false;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false;
    Replace(&folder_, strdup(buf.data()));
    privateFolder_ = true;
    return true;
}

// Can be called again: the folder, the unzipper, the full extraction and the reading of
// relationships each happen once. A later call with extractAll therefore unpacks the rest without
// rebuilding the document tree.
int XpsPackage::initialize(bool extractAll, const char* password) {
    // Comes before the unzipper is made, since the unzipper is constructed with folder_ and has to
    // get the private folder, not the caller's.
    if (!privateFolder_ && !MakePrivateFolder()) return 0;
    if (!unzipper_) {
        if (source_)
            unzipper_ = new XpsUnzipper(source_, folder_, password);
        else if (path_)
            unzipper_ = new XpsUnzipper(path_, folder_, password);
        else
            return 0;
        instance_.unzipper = unzipper_;
    }
    if (!allExtracted_) {
        if (extractAll) {
            if (!unzipper_->unzip(false)) return 0;
            allExtracted_ = true;
        } else {
            // The package relationships are required, as nothing can be found without them. The
            // second relationships part is optional, and a failure to extract it shows up when it
            // is parsed.
            if (!extractFile(kRelsFile)) return 0;
            if (containsFile(kRelsFDSEQ)) extractFile(kRelsFDSEQ);
        }
    }
    // Parsing again would replace sequence_ and lose the page and document edits held in its tree.
    if (relsRead_) return sequence_ != nullptr;
    // While this is set, RelsStart extracts each accepted target as it meets it, so the parts
    // named here are on disk before the sequence is built.
    extractOnReference_ = true;
    int result = ParseRels(kRelsFile);
    if (result && containsFile(kRelsFDSEQ)) result = ParseRels(kRelsFDSEQ);
    extractOnReference_ = false;
    relsRead_ = true;
    // The last fixed representation named is the sequence.
    if (sequenceTarget_) {
        delete sequence_;
        sequence_ = new XpsFixedDocumentSequence(this, sequenceTarget_);
    }
    return result && sequence_ ? 1 : 0;
}

int XpsPackage::ParseRels(const char* part) {
    std::unique_ptr<XGE_UriSource> source(createUriSource(part));
    if (!source) return 0;
    return xmlparse(source.get(), RelsStart, nullptr, this, nullptr, nullptr);
}

// Sorts one relationship into the field for its type. Matching on the tail of the type lets it
// work for different namespace prefixes. Both parts read by initialize come through here, so a
// thumbnail or print ticket named in the second replaces one from the first.
void XpsPackage::RelsStart(void* user, const char* name, const char** atts) {
    auto* p = static_cast<XpsPackage*>(user);
    if (std::strcmp(name, "Relationship") != 0) return;
    RelationshipAttributes r(atts);
    if (!r.type || !r.target || r.external) return;
    // A new string that this function owns: it ends up in a field through Replace or is freed on
    // each other way out.
    char* target = makeAbsolutePath("/", r.target);
    if (!IsPackagePartName(target)) {
        std::free(target);
        return;
    }
    if (p->extractOnReference_) p->extractFile(target);
    char** field = nullptr;
    if (std::strstr(r.type, "/fixedrepresentation"))
        field = &p->sequenceTarget_;
    else if (std::strstr(r.type, "/thumbnail"))
        field = &p->thumbnail_;
    else if (std::strstr(r.type, "/printticket"))
        field = &p->printTicket_;
    else if (std::strstr(r.type, "/core-properties"))
        field = &p->coreProperties_;
    else if (std::strstr(r.type, "/digital-signature/origin"))
        field = &p->signatureOrigin_;
    if (field)
        Replace(field, target);
    else
        std::free(target);
}

// Maps a part name to its file in the private folder: with folder "/tmp/xps-ab12cd",
// "/Documents/1.fdoc" becomes "/tmp/xps-ab12cd/Documents/1.fdoc". Long paths are shortened, so the
// file name may differ from the part name; reach files through this function instead of joining
// names by hand. Empty means no usable path, which callers must test for.
std::string XpsPackage::diskPath(const char* name) const {
    if (!folder_ || !IsPackagePartName(name)) return std::string();
    std::string joined = std::string(folder_) + "/" + (name + 1);
    char* shortened = ShortenPathNameA(joined.c_str(), kPathLimit);
    if (!shortened) return std::string();
    std::string out(shortened);
    std::free(shortened);
    return out;
}

// Asks the unzipper, not the disk. addRelationship therefore also calls stat, to find a part that
// an earlier edit created.
int XpsPackage::containsFile(const char* name) {
    if (!name || !unzipper_) return 0;
    return unzipper_->contains(name);
}

// A part already extracted is not unpacked again, so changes written to its file survive later
// calls from createUriSource and addPart. Once everything is extracted the answer is 1 even for a
// name the archive lacks; such a name fails only when its file is opened.
int XpsPackage::extractFile(const char* name) {
    if (!IsPackagePartName(name) || !unzipper_) return 0;
    if (allExtracted_ || unzipper_->isUnzipped(name)) return 1;
    return unzipper_->unzip(name);
}

int XpsPackage::extractCompressedFile(const char* name) {
    if (!IsPackagePartName(name) || !unzipper_) return 0;
    if (allExtracted_ || unzipper_->isUnzipped(name)) return 1;
    return unzipper_->unzipCompressedFile(name);
}

// Opens the copy on disk, extracting it first if needed, so readers see edits made since. The
// caller owns the result; null means the part could not be extracted or has no usable path.
XGE_UriSource* XpsPackage::createUriSource(const char* name) {
    if (!extractFile(name)) return nullptr;
    std::string path = diskPath(name);
    if (path.empty() || path.size() > kPathLimit) return nullptr;
    return CreateUriSource(path.c_str());
}

int XpsPackage::getNumberDocuments() { return sequence_ ? sequence_->getNumberDocuments() : 0; }
int XpsPackage::getNumberPages(int document) { return sequence_ ? sequence_->getNumberPages(document) : 0; }
int XpsPackage::getNumberPages() { return sequence_ ? sequence_->getNumberPages() : 0; }

FixedPageProperties* XpsPackage::getFixedPageProperties(int document, int page) {
    return sequence_ ? sequence_->getFixedPageProperties(document, page) : nullptr;
}

// Returns the part name, not a disk path, and only once the part has been extracted.
const char* XpsPackage::getThumbnail() { return thumbnail_ && extractFile(thumbnail_) ? thumbnail_ : nullptr; }

const char* XpsPackage::getPrintTicket() {
    if (suppressPrintTicket_) return nullptr;
    return printTicket_ && extractFile(printTicket_) ? printTicket_ : nullptr;
}

// Reads the part afresh on each call and returns the package's own array, whose strings the next
// successful extraction check frees. Null means the package names no core properties; an entry is
// null when its element was absent or empty. If extraction fails, the earlier values are returned
// unchanged.
char** XpsPackage::getCoreProperties() {
    if (!coreProperties_) return nullptr;
    if (unzipper_ && (allExtracted_ || unzipper_->isUnzipped(coreProperties_) || unzipper_->unzip(coreProperties_))) {
        // CoreText appends to what a field holds, so without this a second call would give each
        // value twice.
        for (char*& s : core_) Replace(&s, nullptr);
        std::unique_ptr<XGE_UriSource> source(createUriSource(coreProperties_));
        coreElement_ = -1;
        if (source) xmlparse(source.get(), CoreStart, CoreEnd, this, CoreText, nullptr);
        // A parse that stops inside an element never reaches CoreEnd, so the index is reset here
        // too.
        coreElement_ = -1;
    }
    return core_;
}

void XpsPackage::CoreStart(void* user, const char* name, const char**) {
    auto* p = static_cast<XpsPackage*>(user);
    // An unknown element also clears the index, and its end does not restore the parent's. For a
    // title holding "A", a nested element and then "B", only "A" is kept.
    p->coreElement_ = -1;
    for (int i = 0; i < XPS_CORE_COUNT; ++i)
        if (std::strcmp(name, kCoreNames[i]) == 0) p->coreElement_ = i;
}

void XpsPackage::CoreEnd(void* user, const char*) { static_cast<XpsPackage*>(user)->coreElement_ = -1; }

// Expat may deliver one element's text in several pieces, without a terminator, so each piece is
// appended by length.
void XpsPackage::CoreText(void* user, const char* text, int length) {
    auto* p = static_cast<XpsPackage*>(user);
    if (p->coreElement_ < 0 || length <= 0) return;
    char*& field = p->core_[p->coreElement_];
    const size_t have = field ? std::strlen(field) : 0;
    // The whole piece is dropped, not cut: with 1048570 bytes held, a piece of 10 would make
    // 1048580, over 1048576, and is skipped, while a later piece of 6 still fits.
    if (have + size_t(length) > kCorePropertyLimit) return;
    auto* grown = static_cast<char*>(std::realloc(field, have + size_t(length) + 1));
    // On failure realloc leaves the old block valid, and the field still points to it.
    if (!grown) return;
    std::memcpy(grown + have, text, size_t(length));
    grown[have + size_t(length)] = '\0';
    field = grown;
}

const uint8_t* XpsPackage::getZipDir() { return unzipper_ ? unzipper_->getZipDir() : nullptr; }

void XpsPackage::registerXMLListener(IXpsListener* listener) {
    // The array copies the element at the given address, here the pointer itself. The package does
    // not delete listeners, so each must be unregistered or outlive its use.
    if (listener) listeners_.Add(&listener);
}

void XpsPackage::unregisterXMLListener(IXpsListener* listener) {
    // Searches from the newest entry and removes one, so a listener registered twice stays
    // registered once. The decrement in the test lets the unsigned index reach 0 without wrapping
    // inside the loop.
    for (uint32_t i = listeners_.Count(); i-- > 0;) {
        if (*static_cast<IXpsListener**>(listeners_.Get(i)) == listener) {
            listeners_.Remove(i);
            return;
        }
    }
}

// Writes no content: it only creates the folder for the part's file and marks the package changed.
// The caller then writes the file at diskPath(name).
int XpsPackage::addFile(const char* name) {
    std::string path = diskPath(name);
    if (path.empty()) return 0;
    const size_t cut = path.find_last_of('/');
    int made = cut == std::string::npos ? 1 : XpsUnzipper::makedir(path.substr(0, cut).c_str());
    changed_ = true;
    return made;
}

// Edits the relationships part as text on disk, creating it when there is none. Type, target and
// id are escaped here, so callers pass them plain. Without an id, one is generated.
int XpsPackage::addRelationship(const char* relsPart, const char* type, const char* target, const char* id) {
    if (!relsPart || !type || !target) return 0;
    char* rid = id ? nullptr : XPS_GenerateRID();
    std::string element = "<Relationship Type=\"" + XmlEscape(type) + "\" Target=\"" + XmlEscape(target) +
                          "\" Id=\"" + XmlEscape(id ? id : rid) + "\" />";
    std::free(rid);
    std::string path = diskPath(relsPart);
    if (path.empty()) return 0;
    const size_t cut = path.find_last_of('/');
    if (cut != std::string::npos && !XpsUnzipper::makedir(path.substr(0, cut).c_str())) return 0;
    std::string text;
    // Brings the archive's copy to disk first; otherwise stat below would miss it and a new part
    // would be started, losing the existing relationships.
    if (containsFile(relsPart)) extractFile(relsPart);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {  // from the package or an earlier edit
        if (!ReadWholeFile(path, &text)) return 0;
        const size_t at = text.find("</Relationships>");
        if (at == std::string::npos) return 0;  // not a relationships part: left as it is
        text.insert(at, element);
    } else {
        text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships xmlns=\"") + kRelationshipsNs +
               "\">" + element + "</Relationships>";
    }
    if (!WriteWholeFile(path, text)) return 0;
    changed_ = true;
    return 1;
}

int XpsPackage::addDocSeqRel(const char* type, const char* target, const char* id) {
    if (!sequence_) return 0;
    // For "/Documents/a.fdseq" this is "/Documents/_rels/a.fdseq.rels", a new string freed below.
    char* rels = generateRelFilename(sequence_->getPartName());
    int r = addRelationship(rels, type, target, id);
    std::free(rels);
    return r;
}

int XpsPackage::createContentTypes() { return WriteContentTypes(); }

// Builds the list from saved_ and savedTypes_, so it is complete only after the other parts have
// gone to the zipper. It writes the file to the private folder; saveAs then adds it to the
// archive.
int XpsPackage::WriteContentTypes() {
    std::string path = diskPath(kContentTypes);
    if (path.empty()) return 0;
    std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><Types xmlns=\"") + kContentTypesNs +
                       "\" >";
    // Keeps each extension to a single Default element, across the fixed table and the saved
    // parts.
    std::set<std::string> listed;
    for (const ContentType& c : kContentTypeTable) {
        text += std::string("<Default Extension=\"") + c.extension + "\" ContentType=\"" + c.type + "\" />";
        listed.insert(c.extension);
    }
    // Every other extension among the saved parts gets its media type, so
    // that each part of the package has one.
    for (const std::string& ext : savedTypes_) {
        if (ext.empty() || listed.count(ext)) continue;
        // getMimeType works on a name, so the bare extension is wrapped in one: "bmp" becomes
        // "/x.bmp".
        std::string probe = "/x." + ext;
        text += "<Default Extension=\"" + XmlEscape(ext.c_str()) + "\" ContentType=\"" + getMimeType(probe.c_str()) +
                "\" />";
        listed.insert(ext);
    }
    // The core properties are XML of their own type.
    if (coreProperties_ && saved_.count(Upper(coreProperties_)))
        text += "<Override PartName=\"" + XmlEscape(coreProperties_) +
                "\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\" />";
    text += "</Types>";
    return WriteWholeFile(path, text) ? 1 : 0;
}

int XpsPackage::removeDocument(int index) {
    if (!sequence_ || !sequence_->removeDocument(index)) return 0;
    // Tells saveAs to rewrite the sequence part, which otherwise still lists the removed document.
    documentsRemoved_ = true;
    changed_ = true;
    return 1;
}

// Needs no flag like documentsRemoved_, as saveAs calls update on each remaining document.
int XpsPackage::removePages(int document, int first, int count) {
    XpsFixedDocument* d = sequence_ ? sequence_->getDocument(document) : nullptr;
    if (!d) return 0;
    int r = d->removePages(first, count);
    if (r) changed_ = true;
    return r;
}

namespace {

// Echo of a part with text inserted before chosen end tags.
struct TagEcho {
    std::string out;
    // Goes into the output unescaped, so it must be well-formed markup already. This pointer and
    // the next are borrowed and must stay valid until the parse ends.
    const char* text;
    const char* element;
};

void EchoStart(void* user, const char* name, const char** atts) {
    auto* e = static_cast<TagEcho*>(user);
    e->out += "<";
    e->out += name;
    // Attributes come as name and value pairs ending in null. Expat has already decoded the
    // values, so they are escaped again to keep an ampersand or quote from breaking the markup.
    for (int i = 0; atts[i]; i += 2) e->out += std::string(" ") + atts[i] + "=\"" + XmlEscape(atts[i + 1]) + "\"";
    e->out += ">\n";
}

void EchoEnd(void* user, const char* name) {
    auto* e = static_cast<TagEcho*>(user);
    // Applies to each element of that name, not just the first, and to self-closing ones too,
    // since expat reports an end for them.
    if (std::strcmp(name, e->element) == 0) e->out += e->text;
    e->out += std::string("</") + name + ">\n";
}

void EchoText(void* user, const char* text, int length) {
    auto* e = static_cast<TagEcho*>(user);
    e->out += XmlEscape(std::string(text, size_t(length)).c_str());
}

void EchoDecl(void* user, const XML_Char* version, const XML_Char* encoding, int standalone) {
    auto* e = static_cast<TagEcho*>(user);
    e->out += std::string("<?xml version=\"") + (version ? version : "1.0") + "\"";
    if (encoding) e->out += std::string(" encoding=\"") + encoding + "\"";
    // Expat passes -1 when the declaration has no standalone clause; then neither line adds one.
    if (standalone == 1) e->out += " standalone=\"yes\"";
    if (standalone == 0) e->out += " standalone=\"no\"";
    e->out += "?>";
}

void EchoPi(void* user, const XML_Char* target, const XML_Char* data) {
    auto* e = static_cast<TagEcho*>(user);
    e->out += std::string("<?") + target + (data && *data ? " " : "") + (data ? data : "") + "?>";
}

// Passed to xmlparseBlocks to set the two handlers its parameter list has no place for; without it
// the declaration and processing instructions would be lost.
void EchoSetup(XML_Parser parser, void*) {
    XML_SetXmlDeclHandler(parser, EchoDecl);
    XML_SetProcessingInstructionHandler(parser, EchoPi);
}

}  // namespace

// Re-serialises the whole part into memory and writes it only after a complete parse, so malformed
// markup leaves the file as it was.
int XpsPackage::addXmlTag(const char* part, const char* text, const char* elementName) {
    if (!part || !text || !elementName) return 0;
    std::unique_ptr<XGE_UriSource> source(createUriSource(part));
    if (!source) return 0;
    TagEcho echo{std::string(), text, elementName};
    if (!xmlparseBlocks(source.get(), EchoStart, EchoEnd, &echo, EchoText, nullptr, 4096, EchoSetup)) return 0;
    // Releases the source before its own file is overwritten.
    source.reset();
    if (!WriteWholeFile(diskPath(part), echo.out)) return 0;
    changed_ = true;
    return 1;
}

// Edits reach a file through saveAs alone; the package file is never
// rewritten in place.
int XpsPackage::updateFiles(bool) {
    changed_ = false;
    return 1;
}

// Returns 0 only when the zipper fails. An invalid name, a part already written or one with no
// file counts as done, so a dangling reference does not abort a save.
int XpsPackage::addPart(XpsZipper* writer, const char* name) {
    if (!writer || !IsPackagePartName(name)) return 1;
    // Upper case makes "/a.JPG" and "/A.jpg" one part, written once.
    const std::string key = Upper(name);
    if (saved_.count(key)) return 1;
    // The result is ignored because a part created by an edit is not in the archive; the stat
    // below decides whether there is something to add.
    extractFile(name);
    std::string path = diskPath(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;  // not in the package
    if (!writer->addFile(path.c_str(), name)) return 0;
    saved_.insert(key);
    savedTypes_.insert(Extension(name));
    return 1;
}

int XpsPackage::WriteSequencePart() {
    std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FixedDocumentSequence xmlns=\"") +
                       kXpsNs + "\">\n";
    for (int i = 0; i < sequence_->getNumberDocuments(); ++i)
        text += "<DocumentReference Source=\"" + XmlEscape(sequence_->getDocument(i)->getPartName()) + "\" />\n";
    text += "</FixedDocumentSequence>\n";
    // Extracting before writing keeps addPart from later unpacking the old sequence over the new
    // text.
    extractFile(sequence_->getPartName());
    return WriteWholeFile(diskPath(sequence_->getPartName()), text) ? 1 : 0;
}

// Brings the changed documents up to date on disk, zips the parts into a temporary file and
// renames it to path. A failure before the rename leaves an existing file at path untouched.
int XpsPackage::saveAs(const char* path, const char* password) {
    if (!sequence_ || !path) return 0;
    for (int i = 0; i < sequence_->getNumberDocuments(); ++i)
        if (!sequence_->getDocument(i)->update()) return 0;
    if (documentsRemoved_ && !WriteSequencePart()) return 0;
    documentsRemoved_ = false;

    // Written beside the target and moved over it once complete.
    std::string temp = std::string(path) + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    // mkstemp fills in the X characters in place. The file lies in the target's folder, so the
    // rename stays within one file system.
    const int fd = mkstemp(name.data());
    if (fd < 0) return 0;
    ::close(fd);
    // Entries left from an earlier save would make addPart skip parts that this archive still
    // needs.
    saved_.clear();
    savedTypes_.clear();
    int ok;
    {
        // The block ends the writer's life before the rename, so whatever its destructor does to
        // the file is done by then.
        XpsZipper writer(name.data(), folder_, false, password);
        ok = addPart(&writer, kRelsFile);
        if (ok) ok = sequence_->addToXpsFile(&writer);
        // Parts the package relationships name.
        for (const char* part : {coreProperties_, thumbnail_})
            if (ok && part) ok = addPart(&writer, part);
        savedTypes_.insert("rels");
        // Must follow the parts above, whose extensions it lists.
        if (ok) ok = WriteContentTypes();
        if (ok) ok = addPart(&writer, kContentTypes);
    }
    saved_.clear();
    if (ok && std::rename(name.data(), path) != 0) ok = 0;
    if (!ok) std::remove(name.data());
    return ok;
}

// signDocuments starts with this, because addDigest refuses a name already listed and would keep
// the digest of an earlier run.
void XpsPackage::resetDigestList() {
    for (uint32_t i = 0; i < digests_.Count(); ++i) {
        auto* d = static_cast<XpsDigestRecord*>(digests_.Get(i));
        std::free(d->name);
        std::free(d->digest);
    }
    while (digests_.Count()) digests_.Remove(uint32_t(0));
}

const char* XpsPackage::getDigest(const char* name) {
    if (!name) return nullptr;
    for (uint32_t i = 0; i < digests_.Count(); ++i) {
        auto* d = static_cast<XpsDigestRecord*>(digests_.Get(i));
        // Ignores case, as part names do. The returned text belongs to the list and is valid until
        // resetDigestList.
        if (strcasecmp(d->name, name) == 0) return d->digest;
    }
    return nullptr;
}

// The first digest for a name stays; a repeat returns 0 and changes nothing. Both strings are
// copied with strdup, so the digest must be terminated text.
int XpsPackage::addDigest(const char* name, const char* digest) {
    if (!name || !digest || getDigest(name)) return 0;
    XpsDigestRecord record{strdup(name), strdup(digest)};
    if (!digests_.Add(&record)) {
        std::free(record.name);
        std::free(record.digest);
        return 0;
    }
    return 1;
}

// Writes the reference for the sequence part, then the pages of one document, or of all when the
// index is negative, and last the relationships. A document that fails turns the result to 0, but
// the rest is still written.
int XpsPackage::signDocuments(FILE* file, int document) {
    if (!file || !sequence_) return 0;
    resetDigestList();
    char digest[32];
    const char* seq = sequence_->getPartName();
    std::unique_ptr<XGE_UriSource> source(createUriSource(seq));
    if (!source || !CalculateSha1Digest(source.get(), digest)) return 0;
    AddReferenceDigest(file, seq, "application/vnd.ms-package.xps-fixeddocumentsequence+xml", digest, nullptr);
    addDigest(seq, digest);
    int result = 1;
    for (int i = 0; i < sequence_->getNumberDocuments(); ++i) {
        if (document >= 0 && i != document) continue;
        XpsFixedDocument* d = sequence_->getDocument(i);
        if (!d->signPages(file, 0, d->getNumberPages())) result = 0;
    }
    char* seqRels = generateRelFilename(seq);
    // Only relationships of the listed types are passed on for signing in each relationships part.
    const char* seqTypes[] = {kRelTypeThumbnail};
    const char* packageTypes[] = {kRelTypeFixedRepresentation, kRelTypeThumbnail, kRelTypeCoreProperties};
    if (seqRels && containsFile(seqRels)) SignRelationships(this, file, seqRels, seqTypes, 1);
    std::free(seqRels);
    SignRelationships(this, file, kRelsFile, packageTypes, 3);
    return result;
}

int XpsPackage::signSignatureRequests(FILE* file, int document) {
    if (!sequence_) return 0;
    int result = 1;
    for (int i = 0; i < sequence_->getNumberDocuments(); ++i) {
        if (document >= 0 && i != document) continue;
        if (!sequence_->getDocument(i)->signDigitalSignatureRequest(file)) result = 0;
        if (document >= 0) return result;
    }
    // Reached with a non-negative index only when no document has it: index 3 among two documents
    // gives 0. A negative index signs for all and gives 0 if one failed.
    return document >= 0 ? 0 : result;
}

int XpsPackage::addDigitalSignatureRequest(int document, const _DigitalSignatureRequest* request) {
    if (!sequence_) return 0;
    // One document returns its own result. A negative index sends the request to each document and
    // returns 1 whatever they answered.
    if (document >= 0) {
        XpsFixedDocument* d = sequence_->getDocument(document);
        return d ? d->addDigitalSignatureRequest(request) : 0;
    }
    for (int i = 0; i < sequence_->getNumberDocuments(); ++i)
        sequence_->getDocument(i)->addDigitalSignatureRequest(request);
    return 1;
}

// The pointer is really an XpsSignatureRequest*, and the caller has to cast it back. Unlike in the
// signing calls, a negative index does not stand for all documents here.
void* XpsPackage::getDigitalSignatureRequestProperties(int document) {
    XpsFixedDocument* d = sequence_ ? sequence_->getDocument(document) : nullptr;
    return d ? d->getDigitalSignatureRequestProperties() : nullptr;
}

// Same pattern, but the pointer behind the void* is an XpsSignatureProperties*, whose strings
// point into the document's Signer objects and are not the caller's to free.
void* XpsPackage::getDigitalSignatureProperties(int document) {
    XpsFixedDocument* d = sequence_ ? sequence_->getDocument(document) : nullptr;
    return d ? d->getDigitalSignatureProperties() : nullptr;
}
