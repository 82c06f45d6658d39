#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/XGE_UriSource.h"
#include "sign/ber.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Tree {
    Bytes bytes;
    std::unique_ptr<Memory_UriSource> source;
    berData data;
    int ok = 0;
};

std::unique_ptr<Tree> Read(const Bytes& bytes) {
    auto t = std::make_unique<Tree>();
    t->bytes = bytes;
    t->source = std::make_unique<Memory_UriSource>(t->bytes.data(), static_cast<uint32_t>(t->bytes.size()));
    t->ok = t->data.Read(t->source.get());
    return t;
}

template <typename T>
T* ValueOf(const berEntry* e) {
    return e ? dynamic_cast<T*>(e->Value()) : nullptr;
}

TEST(Ber, Integers) {
    struct Case {
        Bytes content;
        int32_t value;
    } cases[] = {
        {{0xFF}, -1},
        {{0x00, 0x80}, 128},
        {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {{0xFF, 0x7F}, -129},
        {{}, 0},
        {{0x01, 0x02, 0x03, 0x04, 0x05}, 0},  // longer than 32 bits: skipped
    };
    for (const Case& c : cases) {
        Bytes der = {0x02, static_cast<uint8_t>(c.content.size())};
        der.insert(der.end(), c.content.begin(), c.content.end());
        der.insert(der.end(), {0x05, 0x00});  // the next entry still lines up
        auto t = Read(der);
        ASSERT_EQ(t->ok, 1);
        auto* v = ValueOf<berInteger>(t->data.First());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->value, c.value);
        ASSERT_TRUE(t->data.First()->Next());
        EXPECT_EQ(t->data.First()->Next()->UniversalType(), BER_NULL);
    }
}

TEST(Ber, ObjectIdentifiers) {
    auto t = Read({0x06, 0x03, 0x55, 0x04, 0x03, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B,
                   0x06, 0x00});
    ASSERT_EQ(t->ok, 1);
    auto* cn = ValueOf<berObjectId>(t->data.First());
    ASSERT_TRUE(cn);
    EXPECT_EQ(std::vector<int>(cn->arcs, cn->arcs + cn->count), (std::vector<int>{2, 5, 4, 3}));
    auto* rsa = ValueOf<berObjectId>(t->data.First()->Next());
    ASSERT_TRUE(rsa);
    EXPECT_EQ(std::vector<int>(rsa->arcs, rsa->arcs + rsa->count),
              (std::vector<int>{1, 2, 840, 113549, 1, 1, 11}));
    auto* empty = ValueOf<berObjectId>(t->data.First()->Next()->Next());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 0);
    // A last arc whose continuation bit is still set is truncated.
    EXPECT_EQ(Read({0x06, 0x02, 0x2A, 0x86})->ok, 0);
}

TEST(Ber, UtcTimes) {
    struct Case {
        const char* text;
        int year, mon, mday, hour, min, sec, zone;
    } cases[] = {
        {"491231235959Z", 149, 11, 31, 23, 59, 59, 0},
        {"500101000000Z", 150, 0, 1, 0, 0, 0, 0},
        {"800101000000Z", 80, 0, 1, 0, 0, 0, 0},
        {"7912312359Z", 179, 11, 31, 23, 59, 0, 0},
        {"2601020304+0130", 126, 0, 2, 3, 4, 0, 90},
        {"260102030405-0500", 126, 0, 2, 3, 4, 5, -300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string s = c.text;
        Bytes der = {0x17, static_cast<uint8_t>(s.size())};
        der.insert(der.end(), s.begin(), s.end());
        auto t = Read(der);
        ASSERT_EQ(t->ok, 1);
        auto* v = ValueOf<berUtcTime>(t->data.First());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->time.tm_year, c.year);
        EXPECT_EQ(v->time.tm_mon, c.mon);
        EXPECT_EQ(v->time.tm_mday, c.mday);
        EXPECT_EQ(v->time.tm_hour, c.hour);
        EXPECT_EQ(v->time.tm_min, c.min);
        EXPECT_EQ(v->time.tm_sec, c.sec);
        EXPECT_EQ(v->time.tm_wday, 0);
        EXPECT_EQ(v->zoneMinutes, c.zone);
    }
    for (const char* bad : {"49123123595", "4912312359Q", "49a2312359Z", "4912312359+01", "4912312359Z0"}) {
        const std::string s = bad;
        Bytes der = {0x17, static_cast<uint8_t>(s.size())};
        der.insert(der.end(), s.begin(), s.end());
        EXPECT_EQ(Read(der)->ok, 0) << bad;
    }
}

TEST(Ber, StringsAndBitStrings) {
    auto t = Read({0x0C, 0x03, 'a', 'b', 'c', 0x13, 0x00, 0x16, 0x01, '@', 0x03, 0x03, 0x06, 0x6E, 0x5D, 0x04, 0x02,
                   0x00, 0xFF, 0x24, 0x06, 0x04, 0x01, 0x11, 0x04, 0x01, 0x22});
    ASSERT_EQ(t->ok, 1);
    const berEntry* e = t->data.First();
    EXPECT_STREQ(ValueOf<berString>(e)->text, "abc");
    EXPECT_STREQ(ValueOf<berString>(e = e->Next())->text, "");
    EXPECT_STREQ(ValueOf<berString>(e = e->Next())->text, "@");
    auto* bits = ValueOf<berBitString>(e = e->Next());
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->bitCount, 10u);
    EXPECT_EQ(Bytes(bits->bytes, bits->bytes + bits->byteCount), (Bytes{0x6E, 0x5D}));
    auto* octets = ValueOf<berOctetString>(e = e->Next());
    EXPECT_EQ(Bytes(octets->bytes, octets->bytes + octets->length), (Bytes{0x00, 0xFF}));
    // A constructed octet string holds its pieces as children.
    e = e->Next();
    ASSERT_TRUE(e->IsConstructed());
    ASSERT_TRUE(e->FirstChild());
    EXPECT_EQ(ValueOf<berOctetString>(e->FirstChild())->bytes[0], 0x11);
    EXPECT_EQ(ValueOf<berOctetString>(e->LastChild())->bytes[0], 0x22);
    EXPECT_EQ(e->FirstChild()->Parent(), e);

    EXPECT_EQ(Read({0x03, 0x00})->ok, 0);              // no unused-bits byte
    EXPECT_EQ(Read({0x03, 0x02, 0x08, 0xFF})->ok, 0);  // more than seven unused bits
}

TEST(Ber, LengthsAndTruncation) {
    struct Case {
        Bytes der;
        int ok;
    } cases[] = {
        {{0x04, 0x81, 0x02, 0xAA, 0xBB}, 1},
        {{0x04, 0x82, 0x00, 0x01, 0xAA}, 1},
        {{0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xAA}, 0},  // five length bytes
        {{0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0xAA}, 0},        // more than the source holds
        {{0x04, 0x83, 0x00, 0x01}, 0},                          // length bytes cut off
        {{0x04, 0x05, 0x01, 0x02}, 0},                          // content cut off
        {{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x05, 0x01}, 0},  // child content cut off
        {{0x30}, 0},
        {{0x30, 0x03, 0x02, 0x01, 0x01}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.der)->ok, c.ok) << ::testing::PrintToString(c.der);

    // The indefinite form gives an empty content; what follows reads as siblings.
    auto t = Read({0x30, 0x80, 0x02, 0x01, 0x07, 0x00, 0x00});
    ASSERT_EQ(t->ok, 1);
    EXPECT_FALSE(t->data.First()->IsDefinite());
    EXPECT_EQ(t->data.First()->FirstChild(), nullptr);
    EXPECT_EQ(ValueOf<berInteger>(t->data.First()->Next())->value, 7);

    // Entries read before a failure stay in the tree.
    t = Read({0x02, 0x01, 0x05, 0x04, 0x09});
    EXPECT_EQ(t->ok, 0);
    EXPECT_EQ(ValueOf<berInteger>(t->data.First())->value, 5);
    // A tree reads once.
    EXPECT_EQ(t->data.Read(t->source.get()), 0);
    berData none;
    EXPECT_EQ(none.Read(nullptr), 0);
}

Bytes Nested(int depth, uint8_t id = 0x30) {
    Bytes inner = {0x05, 0x00};
    for (int i = 0; i < depth; ++i) {
        Bytes outer = {id};
        const size_t n = inner.size();
        if (n < 128) {
            outer.push_back(static_cast<uint8_t>(n));
        } else {
            outer.insert(outer.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
        }
        outer.insert(outer.end(), inner.begin(), inner.end());
        inner.swap(outer);
    }
    return inner;
}

TEST(Ber, NestingIsBounded) {
    EXPECT_EQ(Read(Nested(kBerMaxDepth))->ok, 1);
    EXPECT_EQ(Read(Nested(kBerMaxDepth + 1))->ok, 0);
    EXPECT_EQ(Read(Nested(5000))->ok, 0);
    // Context-specific entries and constructed strings nest the same way.
    EXPECT_EQ(Read(Nested(kBerMaxDepth + 1, 0xA0))->ok, 0);
    // A constructed string reads whatever its pieces give, but no deeper.
    auto strings = Read(Nested(kBerMaxDepth + 10, 0x24));
    int depth = 0;
    for (const berEntry* e = strings->data.First(); e; e = e->FirstChild()) ++depth;
    EXPECT_LE(depth, kBerMaxDepth + 1);
    // Indefinite lengths hold no children, so these are siblings, not nesting.
    Bytes flat(4000, 0xA0);
    for (size_t i = 1; i < flat.size(); i += 2) flat[i] = 0x80;
    EXPECT_EQ(Read(flat)->ok, 1);
}

// A Name of two relative distinguished names, built with the encoder.
Bytes Name(const char* country, const char* common, unsigned int commonTag) {
    auto rdn = [](const char* oid, const char* value, unsigned int tag) {
        berBlob attr(4), set(4);
        berBlob body(4);
        body.WriteObjectId(oid);
        body.WriteString(value, tag);
        attr.WriteId(BER_SEQUENCE, 1, BER_CLASS_UNIVERSAL);
        attr.WriteLength(body.Length());
        attr.WriteBlob(body);
        set.WriteId(BER_SET, 1, BER_CLASS_UNIVERSAL);
        set.WriteLength(attr.Length());
        set.WriteBlob(attr);
        return Bytes(set.Data(), set.Data() + set.Length());
    };
    Bytes body = rdn("2.5.4.6", country, BER_PRINTABLE_STRING);
    Bytes cn = rdn("2.5.4.3", common, commonTag);
    body.insert(body.end(), cn.begin(), cn.end());
    berBlob name(0);
    name.WriteId(BER_SEQUENCE, 1, BER_CLASS_UNIVERSAL);
    name.WriteLength(static_cast<unsigned int>(body.size()));
    name.WriteContent(body.data(), static_cast<unsigned int>(body.size()));
    return Bytes(name.Data(), name.Data() + name.Length());
}

TEST(Ber, Searches) {
    Bytes der = {0xA0, 0x03, 0x02, 0x01, 0x02};
    const Bytes issuer = Name("DE", "Issuer", BER_UTF8_STRING), subject = Name("FR", "Subject", BER_IA5_STRING);
    der.insert(der.end(), issuer.begin(), issuer.end());
    der.insert(der.end(), subject.begin(), subject.end());
    auto t = Read(der);
    ASSERT_EQ(t->ok, 1);
    // Depth first through children, then siblings.
    berEntry* integer = berData::FindContentType(BER_INTEGER, t->data.First());
    ASSERT_TRUE(integer);
    EXPECT_EQ(ValueOf<berInteger>(integer)->value, 2);
    berEntry* firstName = berData::FindContentType(BER_SEQUENCE, t->data.First());
    ASSERT_EQ(firstName, t->data.First()->Next());
    EXPECT_EQ(berData::FindContentType(BER_UTC_TIME, t->data.First()), nullptr);

    const int cn[] = {2, 5, 4, 3, 0};
    const int country[] = {2, 5, 4, 6, 0};
    const int prefix[] = {2, 5, 0};
    EXPECT_STREQ(ValueOf<berString>(t->data.FindObjectIdPeer(cn, nullptr))->text, "Issuer");
    EXPECT_STREQ(ValueOf<berString>(t->data.FindObjectIdPeer(cn, firstName->Next()))->text, "Subject");
    EXPECT_STREQ(ValueOf<berString>(t->data.FindObjectIdPeer(country, firstName->Next()))->text, "FR");
    EXPECT_EQ(t->data.FindObjectIdPeer(prefix, nullptr), nullptr);
    const int other[] = {2, 5, 4, 10, 0};
    EXPECT_EQ(t->data.FindObjectIdPeer(other, nullptr), nullptr);
}

TEST(BerBlob, Encodings) {
    struct Case {
        const char* what;
        std::function<int(berBlob&)> write;
        Bytes bytes;
    } cases[] = {
        {"length 300", [](berBlob& b) { return b.WriteLength(300); }, {0x82, 0x01, 0x2C}},
        {"length 127", [](berBlob& b) { return b.WriteLength(127); }, {0x7F}},
        {"length 128", [](berBlob& b) { return b.WriteLength(128); }, {0x81, 0x80}},
        {"length 2^24", [](berBlob& b) { return b.WriteLength(1u << 24); }, {0x84, 0x01, 0x00, 0x00, 0x00}},
        {"id SEQUENCE", [](berBlob& b) { return b.WriteId(16, 1, 0); }, {0x30}},
        {"id [3]", [](berBlob& b) { return b.WriteId(3, 1, 2); }, {0xA3}},
        {"id [31]", [](berBlob& b) { return b.WriteId(31, 0, 2); }, {0x9F, 0x1F}},
        {"id [200]", [](berBlob& b) { return b.WriteId(200, 1, 3); }, {0xFF, 0x81, 0x48}},
        {"string", [](berBlob& b) { return b.WriteString("Hi", 19); }, {0x13, 0x02, 'H', 'i'}},
        {"oid text",
         [](berBlob& b) { return b.WriteObjectId("1.2.840.113549.1.1.11"); },
         {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}},
        {"oid arcs",
         [](berBlob& b) {
             const unsigned int arcs[] = {2, 5, 4, 3, 0, 9};
             return b.WriteObjectId(arcs);
         },
         {0x06, 0x03, 0x55, 0x04, 0x03}},
        {"oid text with zero arc", [](berBlob& b) { return b.WriteObjectId("2.5.4.0"); }, {0x06, 0x03, 0x55, 0x04, 0x00}},
    };
    for (const Case& c : cases) {
        berBlob b(1);
        ASSERT_EQ(c.write(b), 1) << c.what;
        EXPECT_EQ(Bytes(b.Data(), b.Data() + b.Length()), c.bytes) << c.what;
    }
    berBlob b(0);
    EXPECT_EQ(b.WriteObjectId("1.2.x"), 0);
    EXPECT_EQ(b.WriteObjectId("1..2"), 0);
    EXPECT_EQ(b.WriteObjectId("7.2"), 0);
    EXPECT_EQ(b.WriteObjectId("1.2.99999999999"), 0);
    std::string longOid = "1.2";
    for (int i = 0; i < 40; ++i) longOid += ".4294967295";  // five bytes per arc: over 127
    EXPECT_EQ(b.WriteObjectId(longOid.c_str()), 0);
    EXPECT_EQ(b.Length(), 0u);
    // A blob of another blob and growth past the first capacity.
    berBlob big(0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(big.WriteString("abc", 22), 1);
    EXPECT_EQ(big.Length(), 5000u);
    berBlob outer(2);
    ASSERT_EQ(outer.WriteBlob(big), 1);
    EXPECT_EQ(Bytes(outer.Data(), outer.Data() + outer.Length()), Bytes(big.Data(), big.Data() + big.Length()));
}

}  // namespace
