#pragma once
// Signature parts: reading one signature into memory and checking part
// digests against it, certificate summaries, SHA-1 digests of parts as bytes
// or as canonical XML, and the writer of one Reference element.
#include <cstdio>
#include <ctime>

#include "core/containers.h"
#include "core/export.h"

class XGE_UriSource;

// One reference of a signature; all strings owned, any may be null.
struct XpsSignedReference {
    char* uri;
    char* digestMethod;
    char* digestValue;
};

class Signer {
  public:
    // Takes ownership of the three malloc'd strings (any may be null).
    Signer(char* signerName, char* certificatePart, char* signaturePart);
    virtual ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Reads the signature part; 1, or 0 on an XML error (what was read before
    // the error stays).
    int ParseSigInfo(XGE_UriSource* source);

    // The first reference for null, else the one after `record`; null at the end.
    XpsSignedReference* GetNextSignedPart(XpsSignedReference* record) const;
    // The first reference whose URI begins with partName, so that a
    // "?ContentType=" suffix still matches; null when none or partName is null.
    XpsSignedReference* FindSignedPart(const char* partName) const;
    // 0 when no reference names the part, 1 when its digest value equals
    // `digest`, 3 when it differs or is missing.
    int VerifyDigest(const char* partName, const char* digest) const;

    const char* SignatureTime() const { return signatureTime_; }
    const char* SignatureValue() const { return signatureValue_; }
    const char* SignedInfoDigest() const { return signedInfoDigest_; }
    const char* SignerName() const { return signerName_; }
    const char* SignatureId() const { return signatureId_; }
    const char* CertificatePart() const { return certificatePart_; }
    const char* SignaturePart() const { return signaturePart_; }

  private:
    static void StartElement(void* user, const char* name, const char** atts);
    static void EndElement(void* user, const char* name);
    static void CharacterData(void* user, const char* text, int length);
    XpsSignedReference* LastReference() const;

    char* signatureTime_ = nullptr;
    char* signatureValue_ = nullptr;
    char* signedInfoDigest_ = nullptr;
    char* signerName_;
    char* signatureId_ = nullptr;
    XGE_List* references_ = nullptr;
    char* currentElement_ = nullptr;
    bool inSignedInfo_ = false;
    bool inSignatureTime_ = false;
    char* certificatePart_;
    char* signaturePart_;
};

// What a certificate says about itself; every string owned.
struct XpsCertificateInfo {
    XpsCertificateInfo() = default;
    ~XpsCertificateInfo();
    XpsCertificateInfo(const XpsCertificateInfo&) = delete;
    XpsCertificateInfo& operator=(const XpsCertificateInfo&) = delete;

    int version = -1;
    // Filled only when the signature algorithm has exactly seven arcs.
    unsigned int signatureAlgorithm[7] = {};
    char* issuerName = nullptr;
    char* subjectName = nullptr;
    bool hasNotBefore = false;
    struct tm notBefore = {};
    bool hasNotAfter = false;
    struct tm notAfter = {};
};

// The summary of a BER-encoded X.509 certificate, owned by the caller (delete);
// null when the source does not parse.
XpsCertificateInfo* ParseCertData(XGE_UriSource* source);

// Base64 SHA-1 of every byte of the source, 28 characters and a zero into
// out[29]; 1, or 0 for null arguments or a source that cannot be read.
int CalculateSha1Digest(XGE_UriSource* source, char* out);
int CalculateSha1Digest(const unsigned char* bytes, unsigned int length, char* out);
// The same over the canonical form of the source's XML; 0 also when the XML
// is not well formed.
int CalculateXmlSha1Digest(XGE_UriSource* source, char* out);
// Canonical output into a SHA1 passed as `user`.
bool C14NWriteCallback(const char* text, int length, void* user);

// Writes one Reference element for uri?ContentType=contentType with the SHA-1
// method and `digest`, `transforms` (when given) before the method. 1, or 0
// when out, uri, contentType or digest is null.
int AddReferenceDigest(FILE* out, const char* uri, const char* contentType, const char* digest,
                       const char* transforms);

// Read the whole certificate (the source, or the rest of the stream) and
// answer 0.
QUOR_EXPORT int XPS_CertificateFromUri(XGE_UriSource* source);
QUOR_EXPORT int XPS_CertificateFromFile(FILE* file);
QUOR_EXPORT int XPS_CertificateFromFile(const char* path);
