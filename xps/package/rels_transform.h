#pragma once
// Relationship elements as the package layer reads them, and the digest of
// a relationships part after the relationship transform of package
// signatures (chosen types, sorted by Id, TargetMode explicit, then C14N).
#include <cstdio>
#include <string>

class XpsPackage;

extern const char* const kRelTypeFixedRepresentation;
extern const char* const kRelTypeThumbnail;
extern const char* const kRelTypeCoreProperties;
extern const char* const kRelTypeSignatureDefinitions;
extern const char* const kRelTypeRestrictedFont;
extern const char* const kRelTypeDocumentStructure;
extern const char* const kRelTypeRequiredResource;
extern const char* const kRelTypeStoryFragments;
extern const char* const kRelsContentType;

// The attributes of one Relationship element (pointers into atts).
struct RelationshipAttributes {
    explicit RelationshipAttributes(const char** atts);
    const char* id = nullptr;
    const char* type = nullptr;
    const char* target = nullptr;
    bool external = false;  // TargetMode="External"
};

// The transformed part's canonical text; false when the part is not well formed.
bool RelationshipTransform(const std::string& part, const char* const* types, int count, std::string* out);
// The Transforms element of a reference made with that transform.
std::string RelationshipTransforms(const char* const* types, int count);
// Digests relsPart through the transform and writes its reference; 0 when
// the part cannot be read.
int SignRelationships(XpsPackage* package, FILE* file, const char* relsPart, const char* const* types, int count);
