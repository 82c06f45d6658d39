/*
 * Reads relationship elements and produces the digest of a relationships part for a package
 * signature. Signing extracts the part, reads it from the private folder, reduces it to the chosen
 * relationship types in canonical form, hashes that text and writes a reference to it. The
 * reference also lists the chosen types, so the same list must drive both the transform and its
 * description. Since only matching relationships enter the hash, adding one of another type to the
 * part leaves the digest unchanged.
 */
#include "package/rels_transform.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "package/XpsPackage.h"
#include "package/package_util.h"
#include "sign/Signer.h"
#include "sign/XpsCanonicalize.h"
#include "sign/SHA1.h"

// Namespace-scope constants are private to their file by default; the extern declarations in the
// included header make these visible to other files. Types are matched byte for byte, so the
// spelling matters.
const char* const kRelTypeFixedRepresentation = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
const char* const kRelTypeThumbnail = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
const char* const kRelTypeCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
const char* const kRelTypeSignatureDefinitions = "http://schemas.microsoft.com/xps/2005/06/signature-definitions";
const char* const kRelTypeRestrictedFont = "http://schemas.microsoft.com/xps/2005/06/restricted-font";
const char* const kRelTypeDocumentStructure = "http://schemas.microsoft.com/xps/2005/06/documentstructure";
const char* const kRelTypeRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";
const char* const kRelTypeStoryFragments = "http://schemas.microsoft.com/xps/2005/06/storyfragments";
const char* const kRelsContentType = "application/vnd.openxmlformats-package.relationships+xml";

namespace {

constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

struct Rel {
    std::string id, type, target, mode;
};

struct Collect {
    const char* const* types;
    int count;
    std::vector<Rel> rels;
};

// Expat passes attributes as name, value pairs ended by a null. The strings last only for this
// call, so Rel keeps copies.
void CollectStart(void* user, const char* name, const char** atts) {
    auto* c = static_cast<Collect*>(user);
    if (std::strcmp(name, "Relationship") != 0) return;
    Rel r;
    for (int i = 0; atts[i]; i += 2) {
        if (!std::strcmp(atts[i], "Id")) r.id = atts[i + 1];
        else if (!std::strcmp(atts[i], "Type")) r.type = atts[i + 1];
        else if (!std::strcmp(atts[i], "Target")) r.target = atts[i + 1];
        else if (!std::strcmp(atts[i], "TargetMode")) r.mode = atts[i + 1];
    }
    for (int i = 0; i < c->count; ++i) {
        if (r.type == c->types[i]) {
            // An omitted mode is spelled out, so a part that leaves it off and one that says
            // "Internal" give the same digest.
            if (r.mode.empty()) r.mode = "Internal";
            c->rels.push_back(std::move(r));
            // Stopping at the first match keeps a type listed twice from adding the relationship
            // twice.
            return;
        }
    }
}

bool AppendCanonical(const char* text, int length, void* user) {
    auto* out = static_cast<std::string*>(user);
    // A negative length marks null-terminated text.
    if (length < 0)
        out->append(text);
    else
        out->append(text, size_t(length));
    return true;
}

}  // namespace

// Absent attributes stay null, so callers must check before use. The pointers are borrowed from
// atts and are valid only as long as it is, which inside an expat handler means until the handler
// returns.
RelationshipAttributes::RelationshipAttributes(const char** atts) {
    for (int i = 0; atts && atts[i]; i += 2) {
        if (!std::strcmp(atts[i], "Id")) id = atts[i + 1];
        else if (!std::strcmp(atts[i], "Type")) type = atts[i + 1];
        else if (!std::strcmp(atts[i], "Target")) target = atts[i + 1];
        else if (!std::strcmp(atts[i], "TargetMode")) external = std::strcmp(atts[i + 1], "External") == 0;
    }
}

// The part is parsed, filtered, sorted, rebuilt as text and then canonicalised. out is cleared
// only once parsing has succeeded.
bool RelationshipTransform(const std::string& part, const char* const* types, int count, std::string* out) {
    Collect c{types, count, {}};
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    XML_SetUserData(parser, &c);
    XML_SetElementHandler(parser, CollectStart, nullptr);
    const bool parsed = XML_Parse(parser, part.data(), int(part.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!parsed) return false;
    // Ids compare as plain strings, so "rId10" comes before "rId2"; equal ids keep their order in
    // the part.
    std::stable_sort(c.rels.begin(), c.rels.end(), [](const Rel& a, const Rel& b) { return a.id < b.id; });
    // Rebuilding from the collected values drops the part's own whitespace and comments. Expat has
    // already resolved character references, so values must be escaped again.
    std::string xml = std::string("<Relationships xmlns=\"") + kRelationshipsNs + "\">";
    for (const Rel& r : c.rels)
        xml += "<Relationship Id=\"" + XmlEscape(r.id.c_str()) + "\" Target=\"" + XmlEscape(r.target.c_str()) +
               "\" TargetMode=\"" + XmlEscape(r.mode.c_str()) + "\" Type=\"" + XmlEscape(r.type.c_str()) +
               "\"></Relationship>";
    xml += "</Relationships>";
    out->clear();
    void* c14n = XPS_CanonicalizeInit(AppendCanonical, out);
    if (!c14n) return false;
    const int ok = XPS_CanonicalizeBuffer(c14n, xml.data(), int(xml.size()), 1);
    XPS_CanonicalizeEnd(c14n);
    return ok != 0;
}

// The order of the two transforms mirrors the steps of the digest: select the relationships first,
// canonicalise after.
std::string RelationshipTransforms(const char* const* types, int count) {
    std::string t =
        "<Transforms><Transform Algorithm=\"http://schemas.openxmlformats.org/package/2006/RelationshipTransform\">";
    for (int i = 0; i < count; ++i)
        t += std::string("<mdssi:RelationshipReference "
                         "xmlns:mdssi=\"http://schemas.openxmlformats.org/package/2006/digital-signature\" "
                         "SourceType=\"") +
             XmlEscape(types[i]) + "\" />";
    t += "</Transform><Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\" /></Transforms>";
    return t;
}

int SignRelationships(XpsPackage* package, FILE* file, const char* relsPart, const char* const* types, int count) {
    // Extraction has to come first, because the read below takes the part from its path on disk.
    if (!package || !file || !package->extractFile(relsPart)) return 0;
    std::string part;
    if (!ReadWholeFile(package->diskPath(relsPart), &part)) return 0;
    std::string canonical;
    if (!RelationshipTransform(part, types, count, &canonical)) return 0;
    SHA1 sha;
    sha.Input(canonical.data(), unsigned(canonical.size()));
    // A SHA-1 value of 20 bytes takes 28 Base64 characters, 29 with a terminator.
    char digest[32];
    if (!sha.Base64(digest)) return 0;
    package->addDigest(relsPart, digest);
    return AddReferenceDigest(file, relsPart, kRelsContentType, digest, RelationshipTransforms(types, count).c_str());
}
