#pragma once
// Basic encoding rules of ASN.1 (X.690): a reader that turns a byte source into
// a tree of entries with typed values, searches over that tree, and a small
// encoder. Only low tag numbers are read (the five identifier bits as they are).
#include <cstdint>
#include <ctime>

class XGE_UriSource;
class berEntry;

enum {
    BER_CLASS_UNIVERSAL = 0,
    BER_CLASS_APPLICATION = 1,
    BER_CLASS_CONTEXT = 2,
    BER_CLASS_PRIVATE = 3,
};

enum {
    BER_INTEGER = 2,
    BER_BIT_STRING = 3,
    BER_OCTET_STRING = 4,
    BER_NULL = 5,
    BER_OBJECT_ID = 6,
    BER_UTF8_STRING = 12,
    BER_SEQUENCE = 16,
    BER_SET = 17,
    BER_PRINTABLE_STRING = 19,
    BER_IA5_STRING = 22,
    BER_UTC_TIME = 23,
};

// Deepest nesting of constructed entries a read accepts; deeper input fails.
constexpr int kBerMaxDepth = 64;

// Content of a primitive entry of a type without a value class: skipped.
class berValue {
  public:
    virtual ~berValue();
    // Reads the entry's content from the source; 1 on success, 0 on failure.
    virtual int Read(berEntry* entry, XGE_UriSource* source);
};

class berInteger : public berValue {
  public:
    int Read(berEntry* entry, XGE_UriSource* source) override;
    int32_t value = 0;
};

class berBitString : public berValue {
  public:
    ~berBitString() override;
    int Read(berEntry* entry, XGE_UriSource* source) override;
    uint32_t bitCount = 0;
    uint8_t* bytes = nullptr;  // owned, (bitCount + 7) / 8 bytes
    uint32_t byteCount = 0;
};

class berOctetString : public berValue {
  public:
    ~berOctetString() override;
    int Read(berEntry* entry, XGE_UriSource* source) override;
    uint8_t* bytes = nullptr;  // owned; null for a constructed string
    uint32_t length = 0;
};

class berString : public berValue {
  public:
    ~berString() override;
    int Read(berEntry* entry, XGE_UriSource* source) override;
    char* text = nullptr;  // owned, zero-terminated; null for a constructed string
};

class berObjectId : public berValue {
  public:
    ~berObjectId() override;
    int Read(berEntry* entry, XGE_UriSource* source) override;
    int* arcs = nullptr;  // owned
    int count = 0;
};

class berUtcTime : public berValue {
  public:
    int Read(berEntry* entry, XGE_UriSource* source) override;
    struct tm time = {};
    int zoneMinutes = 0;  // offset of the written time from UTC
};

// One identifier, length and content. Owns its value and its children.
class berEntry {
  public:
    explicit berEntry(berEntry* parent);
    virtual ~berEntry();
    berEntry(const berEntry&) = delete;
    berEntry& operator=(const berEntry&) = delete;

    // ReadId, ReadLength, ReadContent; 1 when all succeed.
    int Read(XGE_UriSource* source);
    int ReadId(XGE_UriSource* source);
    // Definite lengths of up to four bytes; the indefinite form gives 0. A
    // length that runs past the end of the source fails.
    int ReadLength(XGE_UriSource* source);
    int ReadContent(XGE_UriSource* source);
    // Reads child entries until the source has advanced by the length; 0 when
    // a child fails or the nesting is deeper than kBerMaxDepth.
    int ReadChildren(XGE_UriSource* source);

    berEntry* Parent() const { return parent_; }
    berEntry* Next() const { return next_; }
    berEntry* FirstChild() const { return firstChild_; }
    berEntry* LastChild() const { return lastChild_; }
    int Tag() const { return tag_; }
    uint32_t Length() const { return length_; }
    int Class() const { return class_; }
    int UniversalType() const { return universalType_; }
    bool IsConstructed() const { return constructed_; }
    bool IsDefinite() const { return definite_; }
    berValue* Value() const { return value_; }

  private:
    friend class berData;
    void Append(berEntry* child);

    berEntry* parent_;
    berEntry* next_ = nullptr;
    berEntry* firstChild_ = nullptr;
    berEntry* lastChild_ = nullptr;
    int tag_ = 0;
    uint32_t length_ = 0;
    int class_ = 0;
    int universalType_ = BER_NULL;
    bool constructed_ = false;
    bool definite_ = true;
    berValue* value_ = nullptr;
    int depth_;
};

// A tree of top-level entries read from one source.
class berData {
  public:
    berData() = default;
    virtual ~berData();
    berData(const berData&) = delete;
    berData& operator=(const berData&) = delete;

    // Reads top-level entries until the source's end. 0 for a null source, a
    // tree already read or an entry that fails (entries read so far stay).
    int Read(XGE_UriSource* source);
    berEntry* First() const { return first_; }

    // The first entry of universal type `type` in document order from `entry`
    // through its following siblings, descending into the children of every
    // entry not of that type; null when none.
    static berEntry* FindContentType(int type, berEntry* entry);
    // For each SEQUENCE from `entry` (the first top-level entry when null) and
    // each SET inside it, compares the SET's first OBJECT IDENTIFIER with the
    // zero-terminated `arcs`; on a match answers the entry after the identifier.
    berEntry* FindObjectIdPeer(const int* arcs, berEntry* entry) const;

  private:
    berEntry* first_ = nullptr;
};

// Encoder into a growing buffer. Writers answer 1, or 0 when the buffer cannot
// grow or the input cannot be encoded.
class berBlob {
  public:
    explicit berBlob(unsigned int size);
    virtual ~berBlob();
    berBlob(const berBlob&) = delete;
    berBlob& operator=(const berBlob&) = delete;

    // Adds n, rounded up to a multiple of 32, to the capacity.
    int Grow(unsigned int n);
    int WriteContent(const void* bytes, unsigned int n);
    int WriteBlob(const berBlob& other);
    // method 1 is constructed, 0 primitive. Tag numbers above 30 take the
    // high-tag form (0x1F, then base-128 groups).
    int WriteId(unsigned int tag, int method, int cls);
    int WriteLength(unsigned int n);
    int WriteString(const char* text, unsigned int tag);
    // Arcs up to the first zero arc after the first two.
    int WriteObjectId(const unsigned int* arcs);
    // Dotted decimal text of at most 512 arcs.
    int WriteObjectId(const char* text);

    const uint8_t* Data() const { return buffer_; }
    unsigned int Length() const { return length_; }

  private:
    int WriteObjectId(const unsigned int* arcs, unsigned int count);

    uint8_t* buffer_ = nullptr;
    unsigned int position_ = 0;
    unsigned int capacity_ = 0;
    unsigned int length_ = 0;
};
