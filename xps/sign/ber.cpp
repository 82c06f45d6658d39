#include "sign/ber.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "io/XGE_UriSource.h"

namespace {

// Reads exactly n bytes; false on a short read.
bool ReadExact(XGE_UriSource* source, void* buffer, uint32_t n) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (n) {
        uint32_t got = 0;
        if (source->FillBuffer(out, n, &got) != XGE_STATUS_SUCCESS || got == 0 || got > n) return false;
        out += got;
        n -= got;
    }
    return true;
}

uint32_t Remaining(XGE_UriSource* source) {
    const uint32_t size = source->Size(), pos = source->GetPosition();
    return pos < size ? size - pos : 0;
}

// Reads a primitive content into a new buffer with `extra` zero bytes after it.
uint8_t* ReadBytes(berEntry* entry, XGE_UriSource* source, uint32_t extra) {
    const uint32_t n = entry->Length();
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size_t(n) + extra ? size_t(n) + extra : 1));
    if (!bytes) return nullptr;
    if (!ReadExact(source, bytes, n)) {
        std::free(bytes);
        return nullptr;
    }
    std::memset(bytes + n, 0, extra);
    return bytes;
}

bool Usable(berEntry* entry, XGE_UriSource* source, int type) {
    return entry && source && entry->Class() == BER_CLASS_UNIVERSAL && entry->UniversalType() == type;
}

// Two decimal digits at text[0..1]; -1 when they are not digits.
int Digits2(const char* text) {
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

berValue::~berValue() = default;

int berValue::Read(berEntry* entry, XGE_UriSource* source) {
    if (!entry || !source) return 0;
    return entry->Length() == 0 || source->Skip(entry->Length()) == XGE_STATUS_SUCCESS ? 1 : 0;
}

int berInteger::Read(berEntry* entry, XGE_UriSource* source) {
    if (!Usable(entry, source, BER_INTEGER) || entry->IsConstructed()) return 0;
    value = 0;
    const uint32_t n = entry->Length();
    if (n > 4) return source->Skip(n) == XGE_STATUS_SUCCESS ? 1 : 0;
    uint8_t bytes[4];
    if (!ReadExact(source, bytes, n)) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    if (n && n < 4 && (bytes[0] & 0x80)) v |= ~uint32_t(0) << (8 * n);
    value = static_cast<int32_t>(v);
    return 1;
}

berBitString::~berBitString() { std::free(bytes); }

int berBitString::Read(berEntry* entry, XGE_UriSource* source) {
    if (!Usable(entry, source, BER_BIT_STRING) || entry->Length() == 0) return 0;
    uint8_t unused;
    if (!ReadExact(source, &unused, 1)) return 0;
    const uint32_t n = entry->Length() - 1;
    // At most seven unused bits, none in an empty string.
    if (unused > 7 || (n == 0 && unused)) return 0;
    std::free(bytes);
    bytes = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (!bytes || !ReadExact(source, bytes, n)) return 0;
    byteCount = n;
    bitCount = n * 8 - unused;
    return 1;
}

berOctetString::~berOctetString() { std::free(bytes); }

int berOctetString::Read(berEntry* entry, XGE_UriSource* source) {
    if (!Usable(entry, source, BER_OCTET_STRING)) return 0;
    if (entry->IsConstructed()) {
        entry->ReadChildren(source);
        return 1;
    }
    std::free(bytes);
    bytes = ReadBytes(entry, source, 0);
    if (!bytes) return 0;
    length = entry->Length();
    return 1;
}

berString::~berString() { std::free(text); }

int berString::Read(berEntry* entry, XGE_UriSource* source) {
    if (!entry || !source || entry->Class() != BER_CLASS_UNIVERSAL) return 0;
    const int type = entry->UniversalType();
    if (type != BER_UTF8_STRING && type != BER_PRINTABLE_STRING && type != BER_IA5_STRING) return 0;
    if (entry->IsConstructed()) {
        entry->ReadChildren(source);
        return 1;
    }
    std::free(text);
    text = reinterpret_cast<char*>(ReadBytes(entry, source, 1));
    return text ? 1 : 0;
}

berObjectId::~berObjectId() { std::free(arcs); }

int berObjectId::Read(berEntry* entry, XGE_UriSource* source) {
    if (!Usable(entry, source, BER_OBJECT_ID) || entry->IsConstructed()) return 0;
    std::free(arcs);
    arcs = nullptr;
    count = 0;
    const uint32_t n = entry->Length();
    if (n == 0) return 1;
    uint8_t* bytes = ReadBytes(entry, source, 0);
    if (!bytes) return 0;
    // At most one arc per byte, plus the two of the first byte.
    arcs = static_cast<int*>(std::malloc((size_t(n) + 1) * sizeof(int)));
    if (!arcs) {
        std::free(bytes);
        return 0;
    }
    arcs[0] = bytes[0] / 40;
    arcs[1] = bytes[0] - 40 * arcs[0];
    count = 2;
    uint32_t arc = 0;
    bool open = false;
    for (uint32_t i = 1; i < n; ++i) {
        arc = (arc << 7) | (bytes[i] & 0x7F);
        open = (bytes[i] & 0x80) != 0;
        if (!open) {
            arcs[count++] = static_cast<int>(arc);
            arc = 0;
        }
    }
    std::free(bytes);
    // A last group that never ends is a truncated identifier.
    return open ? 0 : 1;
}

int berUtcTime::Read(berEntry* entry, XGE_UriSource* source) {
    if (!Usable(entry, source, BER_UTC_TIME)) return 0;
    if (entry->IsConstructed()) {
        entry->ReadChildren(source);
        return 1;
    }
    // YYMMDDhhmm[ss](Z | +hhmm | -hhmm): 11 to 17 characters.
    const uint32_t n = entry->Length();
    if (n < 11 || n > 17) return 0;
    char text[18] = {};
    if (!ReadExact(source, text, n)) return 0;
    int field[6] = {0, 0, 0, 0, 0, 0};
    uint32_t at = 0;
    for (int i = 0; i < 6 && at + 1 < n; ++i) {
        if (i == 5 && (text[at] == 'Z' || text[at] == '+' || text[at] == '-')) break;
        if ((field[i] = Digits2(text + at)) < 0) return 0;
        at += 2;
    }
    if (at < 10) return 0;
    int zone = 0;
    if (at < n && text[at] == 'Z' && at + 1 == n) {
        zone = 0;
    } else if (at + 5 == n && (text[at] == '+' || text[at] == '-')) {
        const int hh = Digits2(text + at + 1), mm = Digits2(text + at + 3);
        if (hh < 0 || mm < 0) return 0;
        zone = (text[at] == '-' ? -1 : 1) * (60 * hh + mm);
    } else {
        return 0;
    }
    time = {};
    time.tm_year = field[0] >= 80 ? field[0] : field[0] + 100;
    time.tm_mon = field[1] - 1;
    time.tm_mday = field[2];
    time.tm_hour = field[3];
    time.tm_min = field[4];
    time.tm_sec = field[5];
    zoneMinutes = zone;
    return 1;
}

berEntry::berEntry(berEntry* parent) : parent_(parent), depth_(parent ? parent->depth_ + 1 : 0) {}

berEntry::~berEntry() {
    delete value_;
    // Depth is bounded by the reader, so the recursion is too.
    for (berEntry* c = firstChild_; c;) {
        berEntry* next = c->next_;
        delete c;
        c = next;
    }
}

void berEntry::Append(berEntry* child) {
    if (lastChild_)
        lastChild_->next_ = child;
    else
        firstChild_ = child;
    lastChild_ = child;
}

int berEntry::Read(XGE_UriSource* source) {
    if (!source) return 0;
    return ReadId(source) && ReadLength(source) && ReadContent(source) ? 1 : 0;
}

int berEntry::ReadId(XGE_UriSource* source) {
    uint8_t id;
    if (!source || !ReadExact(source, &id, 1)) return 0;
    tag_ = id & 0x1F;
    class_ = id >> 6;
    constructed_ = (id & 0x20) != 0;
    if (class_ == BER_CLASS_UNIVERSAL) universalType_ = tag_;
    return 1;
}

int berEntry::ReadLength(XGE_UriSource* source) {
    uint8_t first;
    if (!source || !ReadExact(source, &first, 1)) return 0;
    if (first < 0x80) {
        length_ = first;
        definite_ = true;
    } else {
        const int k = first & 0x7F;
        if (k > 4) return 0;
        if (k == 0) {
            length_ = 0;
            definite_ = false;
            return 1;
        }
        uint8_t bytes[4];
        if (!ReadExact(source, bytes, k)) return 0;
        uint32_t n = 0;
        for (int i = 0; i < k; ++i) n = (n << 8) | bytes[i];
        length_ = n;
        definite_ = true;
    }
    // A length that promises more than the source holds is a lie or a
    // truncation; refusing it here keeps value reads from large allocations.
    return length_ <= Remaining(source) ? 1 : 0;
}

int berEntry::ReadContent(XGE_UriSource* source) {
    if (!source) return 0;
    if (class_ != BER_CLASS_UNIVERSAL || universalType_ == BER_SEQUENCE || universalType_ == BER_SET)
        return ReadChildren(source);
    berValue* v;
    switch (universalType_) {
        case BER_INTEGER: v = new (std::nothrow) berInteger; break;
        case BER_BIT_STRING: v = new (std::nothrow) berBitString; break;
        case BER_OCTET_STRING: v = new (std::nothrow) berOctetString; break;
        case BER_OBJECT_ID: v = new (std::nothrow) berObjectId; break;
        case BER_UTF8_STRING:
        case BER_PRINTABLE_STRING:
        case BER_IA5_STRING: v = new (std::nothrow) berString; break;
        case BER_UTC_TIME: v = new (std::nothrow) berUtcTime; break;
        default: v = new (std::nothrow) berValue; break;
    }
    if (!v) return 0;
    delete value_;
    value_ = v;
    return v->Read(this, source);
}

int berEntry::ReadChildren(XGE_UriSource* source) {
    if (!source) return 0;
    if (length_ == 0) return 1;
    if (depth_ >= kBerMaxDepth) return 0;
    const uint32_t start = source->GetPosition();
    while (source->GetPosition() - start < length_) {
        berEntry* child = new (std::nothrow) berEntry(this);
        if (!child) return 0;
        Append(child);
        if (!child->Read(source)) return 0;
    }
    return 1;
}

berData::~berData() {
    for (berEntry* e = first_; e;) {
        berEntry* next = e->next_;
        delete e;
        e = next;
    }
}

int berData::Read(XGE_UriSource* source) {
    if (!source || first_) return 0;
    berEntry* last = nullptr;
    while (source->GetPosition() < source->Size()) {
        berEntry* e = new (std::nothrow) berEntry(nullptr);
        if (!e) return 0;
        if (last)
            last->next_ = e;
        else
            first_ = e;
        last = e;
        if (!e->Read(source)) return 0;
    }
    return 1;
}

berEntry* berData::FindContentType(int type, berEntry* entry) {
    for (berEntry* e = entry; e; e = e->Next()) {
        if (e->UniversalType() == type) return e;
        if (berEntry* found = FindContentType(type, e->FirstChild())) return found;
    }
    return nullptr;
}

berEntry* berData::FindObjectIdPeer(const int* arcs, berEntry* entry) const {
    if (!arcs) return nullptr;
    int wanted = 0;
    while (wanted < 512 && arcs[wanted]) ++wanted;
    for (berEntry* seq = FindContentType(BER_SEQUENCE, entry ? entry : first_); seq;
         seq = FindContentType(BER_SEQUENCE, seq->Next())) {
        for (berEntry* set = FindContentType(BER_SET, seq->FirstChild()); set;
             set = FindContentType(BER_SET, set->Next())) {
            berEntry* id = FindContentType(BER_OBJECT_ID, set->FirstChild());
            const berObjectId* oid = id ? static_cast<const berObjectId*>(id->Value()) : nullptr;
            if (!oid || oid->count != wanted) continue;
            if (std::memcmp(oid->arcs, arcs, sizeof(int) * size_t(wanted)) == 0) return id->Next();
        }
    }
    return nullptr;
}

berBlob::berBlob(unsigned int size) {
    buffer_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (buffer_) capacity_ = size;
}

berBlob::~berBlob() { std::free(buffer_); }

int berBlob::Grow(unsigned int n) {
    const uint64_t rounded = (uint64_t(n) + 31) / 32 * 32;
    const uint64_t capacity = capacity_ + rounded;
    if (capacity > 0x7FFFFFFF) return 0;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer_, capacity ? size_t(capacity) : 1));
    if (!grown) return 0;
    buffer_ = grown;
    capacity_ = static_cast<unsigned int>(capacity);
    return 1;
}

int berBlob::WriteContent(const void* bytes, unsigned int n) {
    if (!n) return 1;
    if (!bytes || !buffer_) return 0;
    if (n > capacity_ - position_ && !Grow(n - (capacity_ - position_))) return 0;
    std::memcpy(buffer_ + position_, bytes, n);
    position_ += n;
    if (position_ > length_) length_ = position_;
    return 1;
}

int berBlob::WriteBlob(const berBlob& other) { return WriteContent(other.buffer_, other.length_); }

int berBlob::WriteId(unsigned int tag, int method, int cls) {
    const uint8_t head = static_cast<uint8_t>(((cls & 3) << 6) | (method ? 0x20 : 0));
    if (tag <= 30) {
        const uint8_t id = head | static_cast<uint8_t>(tag);
        return WriteContent(&id, 1);
    }
    uint8_t bytes[6];
    int k = 5;
    bytes[k] = tag & 0x7F;
    for (unsigned int t = tag >> 7; t; t >>= 7) bytes[--k] = static_cast<uint8_t>(0x80 | (t & 0x7F));
    bytes[--k] = head | 0x1F;
    return WriteContent(bytes + k, static_cast<unsigned int>(6 - k));
}

int berBlob::WriteLength(unsigned int n) {
    if (n < 128) {
        const uint8_t b = static_cast<uint8_t>(n);
        return WriteContent(&b, 1);
    }
    uint8_t bytes[5];
    int k = 0;
    for (unsigned int v = n; v; v >>= 8) ++k;
    bytes[0] = static_cast<uint8_t>(0x80 + k);
    for (int i = 0; i < k; ++i) bytes[1 + i] = static_cast<uint8_t>(n >> (8 * (k - 1 - i)));
    return WriteContent(bytes, static_cast<unsigned int>(k + 1));
}

int berBlob::WriteString(const char* text, unsigned int tag) {
    if (!text) return 0;
    const size_t n = std::strlen(text);
    if (n > 0x7FFFFFFF) return 0;
    return WriteId(tag, 0, BER_CLASS_UNIVERSAL) && WriteLength(static_cast<unsigned int>(n)) &&
                   WriteContent(text, static_cast<unsigned int>(n))
               ? 1
               : 0;
}

int berBlob::WriteObjectId(const unsigned int* arcs, unsigned int count) {
    if (!arcs || count < 2 || arcs[0] > 2 || 40 * arcs[0] + arcs[1] > 255 || (arcs[0] < 2 && arcs[1] >= 40))
        return 0;
    uint8_t content[128];
    unsigned int n = 0;
    content[n++] = static_cast<uint8_t>(40 * arcs[0] + arcs[1]);
    for (unsigned int i = 2; i < count; ++i) {
        uint8_t groups[5];
        int k = 5;
        unsigned int arc = arcs[i];
        groups[--k] = arc & 0x7F;
        for (arc >>= 7; arc; arc >>= 7) groups[--k] = static_cast<uint8_t>(0x80 | (arc & 0x7F));
        const unsigned int len = static_cast<unsigned int>(5 - k);
        if (n + len > 127) return 0;
        std::memcpy(content + n, groups + k, len);
        n += len;
    }
    return WriteId(BER_OBJECT_ID, 0, BER_CLASS_UNIVERSAL) && WriteLength(n) && WriteContent(content, n) ? 1 : 0;
}

int berBlob::WriteObjectId(const unsigned int* arcs) {
    if (!arcs) return 0;
    unsigned int count = 2;
    while (count < 512 && arcs[count]) ++count;
    return WriteObjectId(arcs, count);
}

int berBlob::WriteObjectId(const char* text) {
    if (!text) return 0;
    unsigned int arcs[512];
    unsigned int count = 0;
    const char* p = text;
    for (;;) {
        if (*p < '0' || *p > '9' || count == 512) return 0;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + unsigned(*p++ - '0');
            if (v > 0xFFFFFFFFu) return 0;
        }
        arcs[count++] = static_cast<unsigned int>(v);
        if (*p == 0) break;
        if (*p++ != '.') return 0;
    }
    return WriteObjectId(arcs, count);
}
