/*
 * Reads a signature part into a Signer and compares part digests with it, summarises certificates,
 * and computes and writes the digests that a signature refers to. ParseSigInfo drives three static
 * parser callbacks that receive the Signer as user data; currentElement_ and two flags tell
 * CharacterData where a piece of text belongs. The digest functions feed a source block by block
 * into SHA1, directly or through the canonicalizer, and return Base64 text that VerifyDigest can
 * compare with a stored value. Strings are malloc'd throughout and released with free.
 */
#include "sign/Signer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "io/XGE_UriSource.h"
#include "sign/SHA1.h"
#include "sign/XpsCanonicalize.h"
#include "sign/ber.h"
#include "xml/xmlparse.h"

namespace {

// Null comes back both for null input and for a failed allocation, so callers store the result as
// an absent value.
char* Copy(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text);
    char* s = static_cast<char*>(std::malloc(n + 1));
    if (s) std::memcpy(s, text, n + 1);
    return s;
}

// Takes ownership of value, which must be malloc'd or null; null simply clears the slot.
void Replace(char** slot, char* value) {
    std::free(*slot);
    *slot = value;
}

// Appends n bytes to a malloc'd string (null counts as empty); on a failed
// allocation the string stays as it was.
void Append(char** s, const char* text, int n) {
    if (n <= 0) return;
    // The text of one element may arrive in several calls, so each piece is joined to what is
    // already there: "ab" followed by "cd" leaves "abcd". The piece itself needs no terminating
    // zero.
    const size_t old = *s ? std::strlen(*s) : 0;
    char* grown = static_cast<char*>(std::realloc(*s, old + size_t(n) + 1));
    if (!grown) return;
    std::memcpy(grown + old, text, size_t(n));
    grown[old + size_t(n)] = 0;
    *s = grown;
}

const char* Attribute(const char** atts, const char* name) {
    // atts alternates names and values and ends with a null name, hence the step of 2.
    for (int i = 0; atts[i]; i += 2)
        if (std::strcmp(atts[i], name) == 0) return atts[i + 1];
    return nullptr;
}

// "_x00hh_rest" (an escaped leading character) as the character at position 5
// and the text from position 7, at most 37 characters; other ids unchanged.
char* SignatureIdFrom(const char* id) {
    const size_t n = std::strlen(id);
    if (std::strncmp(id, "_x00", 4) != 0 || n < 6) return Copy(id);
    char text[38];
    size_t k = 0;
    // For "_x0035_abc", position 5 holds '5' and copying resumes after the underscore at position
    // 6, giving "5abc". The buffer has room for 37 characters and the zero.
    text[k++] = id[5];
    for (size_t i = 7; i < n && k < 37; ++i) text[k++] = id[i];
    text[k] = 0;
    return Copy(text);
}

}  // namespace

Signer::Signer(char* signerName, char* certificatePart, char* signaturePart)
    : signerName_(signerName), certificatePart_(certificatePart), signaturePart_(signaturePart) {}

Signer::~Signer() {
    std::free(signatureTime_);
    std::free(signatureValue_);
    std::free(signedInfoDigest_);
    std::free(signerName_);
    std::free(signatureId_);
    std::free(currentElement_);
    std::free(certificatePart_);
    std::free(signaturePart_);
    if (references_) {
        // The list knows its records just by size, so their strings are freed here first. The
        // records stay valid for GetNext until the list itself is deleted.
        for (auto* r = static_cast<XpsSignedReference*>(references_->GetFirst()); r;
             r = static_cast<XpsSignedReference*>(references_->GetNext(r))) {
            std::free(r->uri);
            std::free(r->digestMethod);
            std::free(r->digestValue);
        }
        delete references_;
    }
}

// Use a Signer for one parse: a second call would add its references behind the earlier ones and
// append its text to the values already collected.
int Signer::ParseSigInfo(XGE_UriSource* source) {
    if (!source) return 0;
    return xmlparse(source, StartElement, EndElement, this, CharacterData, nullptr);
}

XpsSignedReference* Signer::LastReference() const {
    return references_ ? static_cast<XpsSignedReference*>(references_->GetLast()) : nullptr;
}

void Signer::StartElement(void* user, const char* name, const char** atts) {
    auto* s = static_cast<Signer*>(user);
    Replace(&s->currentElement_, Copy(name));
    if (std::strcmp(name, "Reference") == 0) {
        for (int i = 0; atts[i]; i += 2) {
            if (std::strcmp(atts[i], "URI") != 0) continue;
            if (!s->references_) s->references_ = new (std::nothrow) XGE_List(sizeof(XpsSignedReference), 4, 8);
            if (!s->references_) return;
            XpsSignedReference record = {Copy(atts[i + 1]), nullptr, nullptr};
            // When the list did not take the record, nothing else owns the copied URI.
            if (!s->references_->Add(&record)) std::free(record.uri);
        }
    } else if (std::strcmp(name, "DigestMethod") == 0) {
        const char* algorithm = Attribute(atts, "Algorithm");
        // The method belongs to the Reference opened most recently, so this relies on document
        // order: a DigestMethod before the first recorded Reference is dropped.
        if (XpsSignedReference* r = s->LastReference(); r && algorithm) Replace(&r->digestMethod, Copy(algorithm));
    } else if (std::strcmp(name, "Signature") == 0) {
        if (const char* id = Attribute(atts, "Id")) Replace(&s->signatureId_, SignatureIdFrom(id));
    } else if (std::strcmp(name, "SignedInfo") == 0) {
        s->inSignedInfo_ = true;
    } else if (std::strcmp(name, "SignatureTime") == 0) {
        s->inSignatureTime_ = true;
    }
}

void Signer::EndElement(void* user, const char* name) {
    auto* s = static_cast<Signer*>(user);
    if (std::strcmp(name, "SignedInfo") == 0) s->inSignedInfo_ = false;
    if (std::strcmp(name, "SignatureTime") == 0) s->inSignatureTime_ = false;
    // Text after an end tag is the parent's (layout white space), never the
    // value of the element that just closed.
    Replace(&s->currentElement_, nullptr);
}

void Signer::CharacterData(void* user, const char* text, int length) {
    auto* s = static_cast<Signer*>(user);
    const char* current = s->currentElement_;
    if (!current) return;
    // DigestValue occurs in two places. Inside SignedInfo it is the digest kept for the signature
    // as a whole; elsewhere it belongs to the latest Reference. A Reference inside SignedInfo is
    // therefore listed too, but its digestValue stays null.
    if (std::strcmp(current, "DigestValue") == 0) {
        if (s->inSignedInfo_) {
            Append(&s->signedInfoDigest_, text, length);
        } else if (XpsSignedReference* r = s->LastReference()) {
            Append(&r->digestValue, text, length);
        }
    } else if (!s->inSignedInfo_) {
        if (std::strcmp(current, "SignatureValue") == 0)
            Append(&s->signatureValue_, text, length);
        else if (std::strcmp(current, "Value") == 0 && s->inSignatureTime_)
            Append(&s->signatureTime_, text, length);
    }
}

XpsSignedReference* Signer::GetNextSignedPart(XpsSignedReference* record) const {
    if (!references_) return nullptr;
    return static_cast<XpsSignedReference*>(record ? references_->GetNext(record) : references_->GetFirst());
}

XpsSignedReference* Signer::FindSignedPart(const char* partName) const {
    if (!partName) return nullptr;
    const size_t n = std::strlen(partName);
    for (XpsSignedReference* r = GetNextSignedPart(nullptr); r; r = GetNextSignedPart(r))
        if (r->uri && std::strncmp(r->uri, partName, n) == 0) return r;
    return nullptr;
}

int Signer::VerifyDigest(const char* partName, const char* digest) const {
    const XpsSignedReference* r = FindSignedPart(partName);
    if (!r) return 0;
    // The Base64 strings are compared as text, character by character, so white space kept in the
    // stored value makes them differ. A missing value on either side also gives 3.
    return r->digestValue && digest && std::strcmp(r->digestValue, digest) == 0 ? 1 : 3;
}

XpsCertificateInfo::~XpsCertificateInfo() {
    std::free(issuerName);
    std::free(subjectName);
}

namespace {

const int kCommonName[] = {2, 5, 4, 3, 0};

char* NameFrom(const berEntry* e) {
    if (!e) return nullptr;
    const int t = e->UniversalType();
    // Tag numbers have these meanings in the universal class alone, so the class is checked as
    // well. Both tests must pass before the static_cast below, which does not check the value's
    // type itself; other string types yield no name.
    if (e->Class() != BER_CLASS_UNIVERSAL || (t != BER_UTF8_STRING && t != BER_PRINTABLE_STRING && t != BER_IA5_STRING))
        return nullptr;
    const auto* s = static_cast<const berString*>(e->Value());
    return s ? Copy(s->text) : nullptr;
}

bool TimeFrom(const berEntry* e, struct tm* out) {
    const auto* t = e ? dynamic_cast<const berUtcTime*>(e->Value()) : nullptr;
    if (!t) return false;
    *out = t->time;
    return true;
}

// An entry counts as lying within itself; a null entry or a null ancestor gives false.
bool Within(const berEntry* e, const berEntry* ancestor) {
    for (; e; e = e->Parent())
        if (e == ancestor) return true;
    return false;
}

// The common name of a Name. The search runs on past the Name when it holds
// none, so a match elsewhere (the subject's, for an issuer) does not count.
const berEntry* CommonNameIn(const berData& tree, berEntry* name) {
    const berEntry* value = tree.FindObjectIdPeer(kCommonName, name);
    return Within(value, name) ? value : nullptr;
}

}  // namespace

XpsCertificateInfo* ParseCertData(XGE_UriSource* source) {
    if (!source) return nullptr;
    // The tree is gone when the function returns, so names are copied out and times are stored by
    // value; nothing in the summary points into it.
    berData tree;
    if (!tree.Read(source)) return nullptr;
    auto* info = new (std::nothrow) XpsCertificateInfo;
    if (!info) return nullptr;
    berEntry* cert = berData::FindContentType(BER_SEQUENCE, tree.First());
    berEntry* tbs = cert ? berData::FindContentType(BER_SEQUENCE, cert->FirstChild()) : nullptr;
    // From here on a missing field ends the reading but not the result: the caller gets what was
    // found so far, and untouched members keep their defaults, such as version -1.
    if (!tbs) return info;
    // Without the explicit version field the first INTEGER is the serial
    // number, and the certificate is version 1.
    berEntry* first = tbs->FirstChild();
    if (first && first->Class() == BER_CLASS_UNIVERSAL && first->UniversalType() == BER_INTEGER) {
        info->version = 1;
    } else if (berEntry* v = berData::FindContentType(BER_INTEGER, tbs)) {
        // X.509 stores the version less one: a stored 2 means version 3.
        if (auto* i = dynamic_cast<const berInteger*>(v->Value())) info->version = i->value + 1;
    }

    // The version and the serial number that come before it are not sequences, so the first
    // sequence among these children is the signature algorithm.
    berEntry* algorithm = berData::FindContentType(BER_SEQUENCE, tbs->FirstChild());
    if (!algorithm) return info;
    if (berEntry* id = berData::FindContentType(BER_OBJECT_ID, algorithm)) {
        auto* oid = dynamic_cast<const berObjectId*>(id->Value());
        if (oid && oid->count == 7)
            for (int i = 0; i < 7; ++i) info->signatureAlgorithm[i] = static_cast<unsigned int>(oid->arcs[i]);
    }

    // Issuer, validity and subject are all plain sequences, told apart by order alone. Each search
    // therefore starts at the sibling after the field found before; starting earlier would find
    // the same field again.
    berEntry* issuer = berData::FindContentType(BER_SEQUENCE, algorithm->Next());
    if (!issuer) return info;
    info->issuerName = NameFrom(CommonNameIn(tree, issuer));

    berEntry* validity = berData::FindContentType(BER_SEQUENCE, issuer->Next());
    if (!validity) return info;
    if (berEntry* notBefore = berData::FindContentType(BER_UTC_TIME, validity)) {
        info->hasNotBefore = TimeFrom(notBefore, &info->notBefore);
        // Both dates have the same type, so the second search has to start behind the first or it
        // would return notBefore again.
        if (berEntry* notAfter = berData::FindContentType(BER_UTC_TIME, notBefore->Next()))
            info->hasNotAfter = TimeFrom(notAfter, &info->notAfter);
    }
    if (berEntry* subject = berData::FindContentType(BER_SEQUENCE, validity->Next()))
        info->subjectName = NameFrom(CommonNameIn(tree, subject));
    return info;
}

int CalculateSha1Digest(XGE_UriSource* source, char* out) {
    if (!source || !out) return 0;
    SHA1 sha;
    constexpr uint32_t kBlock = 8192;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(kBlock));
    if (!block) return 0;
    for (;;) {
        uint32_t got = 0;
        if (source->FillBuffer(block, kBlock, &got) != XGE_STATUS_SUCCESS || got > kBlock) got = 0;
        sha.Input(block, got);
        // A short block marks the end, so the source has to fill each block completely until its
        // last. A source of exactly 8192 bytes takes a second read, which delivers 0.
        if (got < kBlock) break;
    }
    std::free(block);
    return sha.Base64(out);
}

int CalculateSha1Digest(const unsigned char* bytes, unsigned int length, char* out) {
    // A null pointer with length 0 is accepted and gives the digest of the empty message.
    if ((!bytes && length) || !out) return 0;
    SHA1 sha;
    sha.Input(bytes, length);
    return sha.Base64(out);
}

bool C14NWriteCallback(const char* text, int length, void* user) {
    auto* sha = static_cast<SHA1*>(user);
    if (!sha || !text) return false;
    // A negative length means that the text is zero-terminated and has to be measured.
    sha->Input(text, length < 0 ? static_cast<unsigned int>(std::strlen(text)) : static_cast<unsigned int>(length));
    return true;
}

int CalculateXmlSha1Digest(XGE_UriSource* source, char* out) {
    if (!source || !out) return 0;
    SHA1 sha;
    // The canonicalizer holds a pointer to sha and writes to it through the callback, so sha must
    // outlive c14n.
    void* c14n = XPS_CanonicalizeInit(C14NWriteCallback, &sha);
    if (!c14n) return 0;
    constexpr uint32_t kBlock = 2048;
    char block[kBlock];
    int ok = 1;
    for (;;) {
        uint32_t got = 0;
        if (source->FillBuffer(block, kBlock, &got) != XGE_STATUS_SUCCESS || got > kBlock) got = 0;
        // The canonicalizer has to be told which block is the last. When the XML is an exact
        // multiple of 2048 bytes, that is an extra call with length 0.
        const bool final = got < kBlock;
        if (!XPS_CanonicalizeBuffer(c14n, block, static_cast<int>(got), final)) {
            ok = 0;
            break;
        }
        if (final) break;
    }
    // Reached after success and failure alike, so the canonicalizer is released on both paths.
    // After a failure the hash covers just part of the document and is not handed out.
    XPS_CanonicalizeEnd(c14n);
    return ok ? sha.Base64(out) : 0;
}

namespace {

// Attribute text with the characters that would end or break the value escaped.
void PutAttribute(FILE* out, const char* text) {
    // The value is written between double quotes, so an apostrophe can stay as it is.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '&': std::fputs("&amp;", out); break;
            case '<': std::fputs("&lt;", out); break;
            case '"': std::fputs("&quot;", out); break;
            default: std::fputc(*p, out); break;
        }
    }
}

}  // namespace

int AddReferenceDigest(FILE* out, const char* uri, const char* contentType, const char* digest,
                       const char* transforms) {
    if (!out || !uri || !contentType || !digest) return 0;
    // For uri "/a.xml" and contentType "text/xml", the attribute reads
    // "/a.xml?ContentType=text/xml", the form whose beginning FindSignedPart matches.
    std::fputs("<Reference URI=\"", out);
    PutAttribute(out, uri);
    std::fputs("?ContentType=", out);
    PutAttribute(out, contentType);
    std::fputs("\">", out);
    // Written unescaped, because transforms is markup: the caller must pass complete, well-formed
    // elements.
    if (transforms) std::fputs(transforms, out);
    std::fputs("  <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>", out);
    std::fprintf(out, "  <DigestValue>%s</DigestValue></Reference>", digest);
    return 1;
}

namespace {

// Reads and drops everything the stream still holds.
void Drain(FILE* file) {
    char block[4096];
    // fread returns less than a full block just at the end of the file or on an error, and either
    // one ends the loop.
    while (std::fread(block, 1, sizeof block, file) == sizeof block) {
    }
}

}  // namespace

int XPS_CertificateFromUri(XGE_UriSource* source) {
    if (!source) return 0;
    unsigned char block[4096];
    uint32_t got = 0;
    while (source->FillBuffer(block, sizeof block, &got) == XGE_STATUS_SUCCESS && got == sizeof block) {
    }
    return 0;
}

// The stream stays open and remains the caller's to close; the overload taking a path closes the
// one it opened.
int XPS_CertificateFromFile(FILE* file) {
    if (file) Drain(file);
    return 0;
}

int XPS_CertificateFromFile(const char* path) {
    if (!path) return 0;
    if (FILE* f = std::fopen(path, "rb")) {
        Drain(f);
        std::fclose(f);
    }
    return 0;
}
