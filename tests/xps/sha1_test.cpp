/*
 * Checks SHA1 against known digests, across different ways of feeding a message, and after input
 * that comes too late. A message goes in through Input or the << operators, then Result or Base64
 * finishes the digest and can be asked again. More input after that point makes both return 0
 * until Reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sign/SHA1.h"

namespace {

std::string Base64Of(const std::string& message) {
    SHA1 s;
    s.Input(message.data(), static_cast<unsigned int>(message.size()));
    // The 20 digest bytes encode to 28 characters, plus the closing zero.
    char out[29];
    EXPECT_EQ(s.Base64(out), 1);
    return out;
}

// The 56-character message leaves no room for its padding in the first block, and the million
// characters run through many blocks.
TEST(Sha1, StandardVectors) {
    struct Case {
        std::string message;
        unsigned int words[5];
        const char* base64;
    } cases[] = {
        {"", {0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}, "2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
        {"abc", {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0="},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         {0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1},
         "hJg+RBw70m66rkqh+VEp5eVGcPE="},
        {std::string(1000000, 'a'), {0x34aa973c, 0xd4c4daa4, 0xf61eeb2b, 0xdbad2731, 0x6534016f},
         "NKqXPNTE2qT2Husr260nMWU0AW8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.size());
        SHA1 s;
        s.Input(c.message.data(), static_cast<unsigned int>(c.message.size()));
        unsigned int words[5];
        ASSERT_EQ(s.Result(words), 1);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(words[i], c.words[i]);
        // Asking again answers the same final digest.
        char out[29];
        ASSERT_EQ(s.Base64(out), 1);
        EXPECT_STREQ(out, c.base64);
        EXPECT_EQ(Base64Of(c.message), c.base64);
    }
}

// Every feeding form and every split of the message gives the same digest.
TEST(Sha1, FeedingFormsAgree) {
    std::string message;
    // The remainder is taken before 'A' is added, so characters run from 'A' to 'y', as with i =
    // 9: 63 % 57 = 6 gives 'G'. No zero byte appears, which the c_str() forms below depend on.
    for (int i = 0; i < 300; ++i) message += static_cast<char>('A' + i * 7 % 57);
    const std::string whole = Base64Of(message);
    // Split 0 makes the first Input empty; 63, 64 and 65 end it just before, at and just after a
    // block boundary.
    for (size_t split : {size_t(0), size_t(1), size_t(55), size_t(63), size_t(64), size_t(65), size_t(299)}) {
        SHA1 s;
        s.Input(message.data(), static_cast<unsigned int>(split));
        s.Input(reinterpret_cast<const unsigned char*>(message.data()) + split,
                static_cast<unsigned int>(message.size() - split));
        char out[29];
        ASSERT_EQ(s.Base64(out), 1);
        EXPECT_EQ(whole, out) << split;
    }
    SHA1 bytes;
    for (char c : message) bytes << c;
    SHA1 text;
    text << message.c_str();
    SHA1 unsignedText;
    unsignedText << reinterpret_cast<const unsigned char*>(message.c_str());
    for (SHA1* s : {&bytes, &text, &unsignedText}) {
        char out[29];
        ASSERT_EQ(s->Base64(out), 1);
        EXPECT_EQ(whole, out);
    }
}

TEST(Sha1, InputAfterResultCorrupts) {
    SHA1 s;
    s << "abc";
    unsigned int words[5];
    ASSERT_EQ(s.Result(words), 1);
    // Result has already closed the message, so this single byte puts the object into its error
    // state.
    s.Input('x');
    EXPECT_EQ(s.Result(words), 0);
    char out[29];
    EXPECT_EQ(s.Base64(out), 0);
    // Reset makes it usable again.
    s.Reset();
    s << "abc";
    ASSERT_EQ(s.Base64(out), 1);
    EXPECT_STREQ(out, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

}  // namespace
