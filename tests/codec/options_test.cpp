/*
 * Exercises a table of typed options in which a row has an id, a key and a value, kept either in
 * the container or in a variable of the caller. Setters compare, store and mark rows as changed;
 * getters answer with a default when the id or type does not fit. Text goes in through Tokenize,
 * KeyMatches and the row's own type, and comes out of Print in a form that ParseString reads
 * again. Print returns the container's own buffer, which a later Print on the same container fills
 * anew, so a text that must last is copied first.
 */
#include "framework/options.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using VELTO::OptionsImpl;

namespace {

// Variables a codec would bind its rows to.
struct Bound {
    uint8_t flag = 0;
    int32_t number = 0;
    float ratio = 0;
    // Larger than the capacity of 8 given to the row bound to it; list below likewise has 4
    // elements for a row of 3.
    char name[16] = "";
    int32_t list[4] = {};
};

// One row of every type: ids 0..4 held, 5..9 bound to b.
void AddAllTypes(OptionsImpl& o, Bound& b) {
    // The ASSERT macros return without a value, so this helper has to be void. A failure leaves
    // only the helper, and the calling test goes on.
    ASSERT_TRUE(o.AddBool(0, "FLAG", nullptr, 1));
    ASSERT_TRUE(o.AddInt(1, "NUMBER", nullptr, 7));
    ASSERT_TRUE(o.AddFloat(2, "RATIO", nullptr, 1.5f));
    ASSERT_TRUE(o.AddString(3, "NAME", 8, nullptr, "abc"));
    ASSERT_TRUE(o.AddIntArray(4, "LIST", 3, nullptr));
    ASSERT_TRUE(o.AddBool(5, "B_FLAG", &b.flag, 1));
    ASSERT_TRUE(o.AddInt(6, "B_NUMBER", &b.number, 7));
    ASSERT_TRUE(o.AddFloat(7, "B_RATIO", &b.ratio, 1.5f));
    ASSERT_TRUE(o.AddString(8, "B_NAME", 8, b.name, "abc"));
    ASSERT_TRUE(o.AddIntArray(9, "B_LIST", 3, b.list));
}

}  // namespace

TEST(Options, EveryTypeHeldAndBound) {
    OptionsImpl o;
    Bound b;
    AddAllTypes(o, b);
    // Both passes run the same steps, on ids 0 to 4 and then 5 to 9, so a held row and a bound one
    // must behave alike.
    for (int bound = 0; bound < 2; ++bound) {
        SCOPED_TRACE(bound ? "bound" : "held");
        int base = bound ? 5 : 0;
        EXPECT_EQ(o.GetBool(base + 0), 1);
        EXPECT_EQ(o.GetInt(base + 1), 7);
        EXPECT_EQ(o.GetFloat(base + 2), 1.5f);
        EXPECT_STREQ(o.GetString(base + 3), "abc");
        EXPECT_EQ(o.GetArrayCount(base + 4), 0u);

        EXPECT_EQ(o.SetBool(base + 0, 0), 1);
        EXPECT_EQ(o.SetInt(base + 1, -40), 1);
        EXPECT_EQ(o.SetFloat(base + 2, 0.25f), 1);
        EXPECT_NE(o.SetString(base + 3, "xyz"), 0);
        // The count has to grow before the element is written, because an index not below the
        // count is ignored.
        EXPECT_EQ(o.SetArrayCount(base + 4, 2), 1);
        EXPECT_EQ(o.SetArrayElement(base + 4, 1, 9), 1);
        for (int id = base; id < base + 5; ++id) EXPECT_TRUE(o.IsChanged(id)) << id;

        EXPECT_EQ(o.GetBool(base + 0), 0);
        EXPECT_EQ(o.GetInt(base + 1), -40);
        EXPECT_EQ(o.GetFloat(base + 2), 0.25f);
        EXPECT_STREQ(o.GetString(base + 3), "xyz");
        EXPECT_EQ(o.GetArrayCount(base + 4), 2u);
        EXPECT_EQ(o.GetArrayElement(base + 4, 0), 0);
        EXPECT_EQ(o.GetArrayElement(base + 4, 1), 9);
        EXPECT_EQ(o.GetArrayElement(base + 4, 2), -1);  // index not below the count
    }
    // The codec sees the bound rows in its own variables.
    EXPECT_EQ(b.flag, 0);
    EXPECT_EQ(b.number, -40);
    EXPECT_EQ(b.ratio, 0.25f);
    EXPECT_STREQ(b.name, "xyz");
    EXPECT_EQ(b.list[1], 9);
    // It works in the other direction too: the container reads the variable at each get and holds
    // no second copy that could go stale.
    b.number = 12;
    EXPECT_EQ(o.GetInt(6), 12);
}

TEST(Options, UndefinedIdsAndOtherTypesGiveDefaults) {
    OptionsImpl o;
    Bound b;
    AddAllTypes(o, b);
    // 10 is the first id after the added rows, and the two extremes check that the range test
    // copes with negative and very large ids before the table is indexed.
    for (int id : {-1, 10, 66, 67, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(o.IsDefined(id), 0);
        EXPECT_EQ(o.GetBool(id), 0);
        EXPECT_EQ(o.GetInt(id), -1);
        EXPECT_EQ(o.GetFloat(id), -1.0f);
        EXPECT_EQ(o.GetString(id), nullptr);
        EXPECT_EQ(o.GetArrayCount(id), 0u);
        EXPECT_EQ(o.GetArrayElement(id, 0), -1);
        EXPECT_EQ(o.SetBool(id, 1), 0);
        EXPECT_EQ(o.SetInt(id, 1), 0);
        EXPECT_EQ(o.SetFloat(id, 1), 0);
        EXPECT_EQ(o.SetString(id, "x"), 0);
        EXPECT_EQ(o.SetArrayCount(id, 1), 0);
        EXPECT_EQ(o.SetArrayElement(id, 0, 1), 0);
    }
    // A getter or setter of another type: default, no change, no mark.
    EXPECT_EQ(o.GetInt(0), -1);
    EXPECT_EQ(o.GetBool(1), 0);
    EXPECT_EQ(o.GetFloat(1), -1.0f);
    EXPECT_EQ(o.GetString(1), nullptr);
    EXPECT_EQ(o.GetArrayCount(3), 0u);
    EXPECT_EQ(o.GetArrayElement(1, 0), -1);
    // The return value tells whether the row exists, not whether a value was stored: a wrong type
    // gives 1 here, while an undefined id gave 0 above.
    EXPECT_EQ(o.SetInt(0, 5), 1);
    EXPECT_EQ(o.SetString(1, "x"), 1);
    EXPECT_EQ(o.SetArrayCount(1, 1), 1);
    EXPECT_EQ(o.GetBool(0), 1);
    EXPECT_EQ(o.GetInt(1), 7);
    EXPECT_FALSE(o.IsChanged(0));
    EXPECT_FALSE(o.IsChanged(1));
}

TEST(Options, ChangedMarks) {
    OptionsImpl o;
    Bound b;
    AddAllTypes(o, b);
    // Writing the value a row already has leaves it unmarked for the bool, int, float and array
    // count setters.
    o.SetInt(1, 7);  // same value
    o.SetBool(0, 1);
    o.SetFloat(2, 1.5f);
    o.SetArrayCount(4, 0);
    for (int id = 0; id < 5; ++id) EXPECT_FALSE(o.IsChanged(id)) << id;
    EXPECT_STREQ(o.PrintChanged(), "");

    o.SetString(3, "abc");  // the same text still marks
    EXPECT_TRUE(o.IsChanged(3));
    // The first NaN replaces 1.5, which would mark the row anyway. After the clear, NaN is written
    // over NaN, and the mark comes from NaN never comparing equal to itself.
    o.SetFloat(2, NAN);
    o.ClearChanged();
    o.SetFloat(2, NAN);  // a NaN always counts as a change
    EXPECT_TRUE(o.IsChanged(2));
    o.ClearChanged();
    // SetBool stores the low byte but compares the whole value.
    o.SetBool(0, 257);
    // 257 is 0x101. Its low byte 1 equals the stored flag, but 257 as a whole does not, so the row
    // is marked although its value stays 1.
    EXPECT_TRUE(o.IsChanged(0));
    EXPECT_EQ(o.GetBool(0), 1);
    o.ClearChanged();
    o.SetArrayCount(4, 1);
    o.SetArrayElement(4, 0, 0);  // element already 0
    EXPECT_TRUE(o.IsChanged(4));
    // Only marked rows are printed, here with the key in lower case, the single element 0 and the
    // closing space.
    EXPECT_STREQ(o.PrintChanged(), "list 0 ");
    // Re-adding a row replaces it and keeps its mark.
    o.AddInt(4, "LIST", nullptr, 3);
    EXPECT_TRUE(o.IsChanged(4));
    EXPECT_EQ(o.GetInt(4), 3);
    // The row is an int now, so the array getter falls back to its default.
    EXPECT_EQ(o.GetArrayCount(4), 0u);
}

TEST(Options, StringCapacityAndArrayCounts) {
    OptionsImpl o;
    Bound b;
    AddAllTypes(o, b);
    EXPECT_NE(o.SetString(3, "sixsix"), 0);  // 6 characters in capacity 8
    EXPECT_STREQ(o.GetString(3), "sixsix");
    o.ClearChanged();
    // With capacity 8 the longest text taken is 6 characters, although 7 and a terminator would
    // fill 8 bytes. A refused text leaves both the old value and the mark alone, and so does a
    // null pointer.
    o.SetString(3, "sevense");  // 7: refused, not marked
    EXPECT_STREQ(o.GetString(3), "sixsix");
    EXPECT_FALSE(o.IsChanged(3));
    o.SetString(3, nullptr);
    EXPECT_STREQ(o.GetString(3), "sixsix");

    EXPECT_EQ(o.SetArrayCount(4, 3), 1);
    EXPECT_EQ(o.SetArrayCount(4, 4), 0);  // above the capacity
    // The largest count checks that the comparison with the capacity cannot wrap around.
    EXPECT_EQ(o.SetArrayCount(9, UINT32_MAX), 0);
    EXPECT_EQ(o.GetArrayCount(4), 3u);
    EXPECT_EQ(o.SetArrayElement(4, 3, 1), 1);  // index not below the count: nothing
    EXPECT_EQ(o.GetArrayElement(4, 3), -1);
    // Elements past a shrunk count keep their values.
    o.SetArrayElement(4, 2, 5);
    // Shrinking only lowers the count. The 5 at index 2 is hidden while the count is 1 and
    // readable again once it is back at 3.
    o.SetArrayCount(4, 1);
    o.SetArrayCount(4, 3);
    EXPECT_EQ(o.GetArrayElement(4, 2), 5);
}

TEST(Options, KeyMatchingAndBooleans) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"gop_max_length", "GOP-MAX-LENGTH", true}, {"gop_max_length", "Gop_Max-length", true},
        {"a-b", "a_b", true},  {"width", "widt", false}, {"width", "widthx", false},
        {"", "", true},        {"x", "", false},         {"[", "{", false},
    };
    // Keys match without regard to case, and '-' equals '_'. The pair "[" and "{" differs only in
    // bit 0x20, just as 'A' and 'a' do, so folding case by that bit without checking for letters
    // would wrongly match them.
    for (const Case& c : cases) EXPECT_EQ(VELTO::KeyMatches(c.a, c.b), c.match) << c.a << " / " << c.b;
    // "true" in any of these spellings and exactly "1" count as true. Other text is false and not
    // an error, so "yes" switches a flag off.
    for (const char* t : {"true", "TRUE", "True", "1"}) EXPECT_TRUE(VELTO::ParseBool(t)) << t;
    for (const char* t : {"0", "yes", "on", "", "true1", "11"}) EXPECT_FALSE(VELTO::ParseBool(t)) << t;
}

TEST(Options, Tokenizer) {
    // A separator at the very start yields an empty first token, while runs of separators later on
    // and at the end yield none. Carriage return and line feed separate tokens just as the given
    // space does.
    struct Case {
        const char* text;
        uint32_t max;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", 8, {""}},
        {" a", 8, {"", "a"}},
        {"a   b", 8, {"a", "b"}},
        {"a b ", 8, {"a", "b"}},
        {"a\r\nb\n", 8, {"a", "b"}},
        {"k \"x y\" z", 8, {"k", "x y", "z"}},
        {"k \"x y", 8, {"k", "x y"}},  // no closing quote: the rest of the text
        {"\"q\"r s", 8, {"q", "r", "s"}},
        {"a b c d", 2, {"a", "b"}},
        {"a b", 0, {}},
    };
    for (const Case& c : cases) {
        // Tokenize takes a writable buffer, so the literal is copied first. The copy has to stay
        // alive until the tokens have been turned into strings.
        std::string text = c.text;
        // Eight slots match the largest max in the table; a row with a higher max would need a
        // larger array.
        char* tokens[8];
        uint32_t n = VELTO::Tokenize(text.data(), tokens, c.max, ' ');
        std::vector<std::string> got(tokens, tokens + n);
        EXPECT_EQ(got, c.tokens) << '"' << c.text << '"';
    }
}

TEST(Options, ParseStringSetsRowsByKey) {
    OptionsImpl o;
    int32_t width = 0;
    o.AddInt(3, "WIDTH", &width, 176);
    o.AddInt(20, "GOP_MAX_LENGTH", nullptr, 0);
    o.AddBool(21, "FORCE_IDR", nullptr, 0);
    o.AddFloat(22, "FPS", nullptr, 0);
    o.AddString(23, "H264_PROFILE", 16, nullptr, "");
    o.AddIntArray(33, "REF_USE", 2, nullptr);
    EXPECT_EQ(o.ParseString("Width 320 gop-max-length 30", nullptr, 0), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(o.GetInt(20), 30);
    EXPECT_TRUE(o.IsChanged(3));

    // Numbers are read up to the first character that does not fit: "30fps" gives 30 and "abc"
    // gives 0. Values beyond 32 bits stop at INT32_MAX or INT32_MIN, and an array drops what
    // exceeds its capacity of 2.
    struct Case {
        const char* text;
        int id;
        int32_t expect;  // GetInt or GetBool or array count
    } cases[] = {
        {"force_idr True", 21, 1}, {"force_idr 1", 21, 1},    {"force_idr yes", 21, 0},
        {"width 30fps", 3, 30},    {"width abc", 3, 0},       {"width 99999999999", 3, INT32_MAX},
        {"width -99999999999", 3, INT32_MIN}, {"width +12", 3, 12}, {"ref_use ;", 33, 0},
        {"ref_use 1;2;3", 33, 2},  {"ref_use 7", 33, 1},
    };
    for (const Case& c : cases) {
        // The rows run in order on one container, so "force_idr yes" has to bring the flag back
        // from 1 to 0.
        EXPECT_EQ(o.ParseString(c.text, nullptr, 0), 0) << c.text;
        int32_t got = c.id == 21 ? o.GetBool(c.id) : c.id == 33 ? int32_t(o.GetArrayCount(c.id)) : o.GetInt(c.id);
        EXPECT_EQ(got, c.expect) << c.text;
    }
    EXPECT_EQ(o.ParseString("ref_use 1;2;3", nullptr, 0), 0);
    EXPECT_EQ(o.GetArrayElement(33, 0), 1);
    EXPECT_EQ(o.GetArrayElement(33, 1), 2);

    EXPECT_EQ(o.ParseString("fps 29.97 h264_profile \"main high\"", nullptr, 0), 0);
    EXPECT_EQ(o.GetFloat(22), 29.97f);
    EXPECT_STREQ(o.GetString(23), "main high");
    EXPECT_EQ(o.ParseString("fps 1e300 h264_profile \"unclosed text", nullptr, 0), 0);
    // 1e300 is beyond the float range and becomes infinity, not an error.
    EXPECT_TRUE(std::isinf(o.GetFloat(22)));
    EXPECT_STREQ(o.GetString(23), "unclosed text");
    // A last key without a value is ignored.
    EXPECT_EQ(o.ParseString("width 64 fps", nullptr, 0), 0);
    EXPECT_EQ(width, 64);
}

TEST(Options, ParseErrors) {
    OptionsImpl o;
    o.AddInt(0, "WIDTH", nullptr, 0);
    char error[64];
    EXPECT_EQ(o.ParseString("width 5 bogus 1 width 6", error, sizeof(error)), VELTO::kResultBadOption);
    EXPECT_STREQ(error, "Unknown option key bogus");
    // Parsing stops at the first unknown key, so the width 6 behind it is never applied.
    EXPECT_EQ(o.GetInt(0), 5);  // pairs before the error keep their effect

    char small[5];
    // Filled with 'x' so that a missing terminator would show. Five bytes hold four characters of
    // the message and the zero.
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(o.ParseString("bogus 1", small, sizeof(small)), VELTO::kResultBadOption);
    EXPECT_STREQ(small, "Unkn");
    char untouched = 'x';
    EXPECT_EQ(o.ParseString("bogus 1", &untouched, 0), VELTO::kResultBadOption);
    EXPECT_EQ(untouched, 'x');

    // An empty key finds an undefined row, whose type is 0.
    EXPECT_EQ(o.ParseString(" 1", error, sizeof(error)), VELTO::kResultBadOption);
    EXPECT_STREQ(error, "Unknown parameter type 0");

    // An odd token count never reads past the last token.
    std::vector<std::unique_ptr<char[]>> store;
    // The pointer array and the texts are heap blocks of exactly the needed size, so a memory
    // checker can report a read of tokens[3] or one beyond a text.
    auto* tokens = new char*[3];
    for (const char* t : {"width", "9", "width"}) {
        store.emplace_back(new char[std::strlen(t) + 1]);
        std::strcpy(store.back().get(), t);
    }
    for (int i = 0; i < 3; ++i) tokens[i] = store[i].get();
    EXPECT_EQ(o.ParseTokens(tokens, 3, nullptr, 0), 0);
    EXPECT_EQ(o.GetInt(0), 9);
    delete[] tokens;
    EXPECT_EQ(o.ParseTokens(nullptr, 2, nullptr, 0), VELTO::kResultNull);
    EXPECT_EQ(o.ParseString(nullptr, nullptr, 0), VELTO::kResultNull);
}

TEST(Options, PrintFormats) {
    OptionsImpl o;
    o.AddInt(0, "WIDTH", nullptr, 640);
    o.AddFloat(1, "FPS", nullptr, 30.0f);
    o.AddString(5, "H264_PROFILE", 16, nullptr, "main");
    o.AddIntArray(33, "REF_USE", 4, nullptr);
    o.SetArrayCount(33, 2);
    o.SetArrayElement(33, 0, 3);
    o.SetArrayElement(33, 1, 5);
    o.AddBool(40, "FORCE_IDR", nullptr, 1);
    o.AddIntArray(41, "EMPTY", 4, nullptr);
    // Rows come in id order, and unused ids between them leave no trace. Floats have three
    // decimals, strings are quoted, and an array without elements is a lone ';' so that its key
    // still has a value to be parsed with.
    EXPECT_STREQ(o.Print(), "width 640 fps 30.000 h264_profile \"main\" ref_use 3;5 force_idr 1 empty ; ");
}

TEST(Options, PrintStopsAtTheBufferEnd) {
    // Rows of 100 characters: 67 of them do not fit in 4096 bytes.
    OptionsImpl o;
    std::string value(90, 'v');
    for (int id = 0; id < OptionsImpl::kRows; ++id) {
        std::string key = "key" + std::to_string(id);
        o.AddString(id, key.c_str(), 128, nullptr, value.c_str());
    }
    std::string text = o.Print();
    // Rows 0 to 9 take 98 characters each and the later ones 99. Rows 0 to 40 fill 4049, which
    // leaves 46 of the 4095 for the start of row 41, and row 42 gets nothing.
    EXPECT_EQ(text.size(), 4095u);  // the cut row fills the buffer
    EXPECT_NE(text.find("key41 \"vvv"), std::string::npos);
    EXPECT_EQ(text.find("key42"), std::string::npos);

    // An array row is written only with room to spare, never cut.
    OptionsImpl a;
    int32_t big[300] = {};
    for (int i = 0; i < 300; ++i) big[i] = INT32_MIN;
    for (int id = 0; id < 3; ++id) {
        std::string key = "array" + std::to_string(id);
        // The three rows share one block of memory but have separate counts, which is why rows 1
        // and 2 still print as empty.
        a.AddIntArray(id, key.c_str(), 300, big);
    }
    a.SetArrayCount(0, 300);  // rows 1 and 2 share the buffer with count 0
    std::string arrays = a.Print();
    EXPECT_LT(arrays.size(), 4096u);
    // Searching backwards from position 0 can only match there, so this is a test for the
    // beginning of the text.
    EXPECT_EQ(arrays.rfind("array0 -2147483648;", 0), 0u);
    EXPECT_EQ(arrays.back(), ' ');
    EXPECT_NE(arrays.find("array2 ; "), std::string::npos);

    // 11 * n + 34 bytes of headroom are not always enough for n of the widest
    // values: such a row is left out instead of running past the end.
    OptionsImpl tight;
    std::string filler(2941, 'f');  // leaves 1150 bytes for the array row
    tight.AddString(0, "s", 3000, nullptr, filler.c_str());
    tight.AddIntArray(1, "a", 300, big);
    tight.SetArrayCount(1, 100);  // 1203 bytes with its terminator
    // The string row takes 2941 + 5 = 2946 of the 4096 bytes, leaving 1150. The estimate for 100
    // values, 11 * 100 + 34 = 1134, would pass, but the row is 2 + 1199 + 1 characters long and
    // needs 1203 bytes with the zero.
    EXPECT_EQ(std::string(tight.Print()), "s \"" + filler + "\" ");
}

TEST(Options, PrintedTextParsesBackToTheSameValues) {
    Bound b1, b2;
    OptionsImpl from, to;
    AddAllTypes(from, b1);
    AddAllTypes(to, b2);
    from.SetBool(0, 0);
    from.SetInt(1, -123456);
    // 0.125 needs just three decimals, so the printed form loses nothing; a finer value would not
    // survive the round trip.
    from.SetFloat(2, 0.125f);
    from.SetString(3, "x-y");
    from.SetArrayCount(4, 3);
    // The elements are 1, -6 and -13, so signs go through the list format as well.
    for (uint32_t i = 0; i < 3; ++i) from.SetArrayElement(4, i, int32_t(i) * -7 + 1);
    from.SetBool(5, 0);
    from.SetInt(6, INT32_MIN);
    // An empty string is printed as a pair of quotes. It must come back as an empty value and not
    // shift the keys behind it.
    from.SetString(8, "");
    from.SetArrayCount(9, 1);
    from.SetArrayElement(9, 0, INT32_MAX);

    // Calls the getters of all types on each id; the wrong ones return their defaults on both
    // sides. A null string is replaced by "-" so that two rows of another type compare as equal.
    auto expectSame = [&](const OptionsImpl& a, const OptionsImpl& b) {
        for (int id = 0; id < 10; ++id) {
            SCOPED_TRACE(id);
            EXPECT_EQ(a.GetBool(id), b.GetBool(id));
            EXPECT_EQ(a.GetInt(id), b.GetInt(id));
            EXPECT_EQ(a.GetFloat(id), b.GetFloat(id));
            EXPECT_STREQ(a.GetString(id) ? a.GetString(id) : "-", b.GetString(id) ? b.GetString(id) : "-");
            ASSERT_EQ(a.GetArrayCount(id), b.GetArrayCount(id));
            for (uint32_t i = 0; i < a.GetArrayCount(id); ++i)
                EXPECT_EQ(a.GetArrayElement(id, i), b.GetArrayElement(id, i));
        }
    };

    std::string copy = from.Print();
    EXPECT_EQ(to.ParseString(copy.c_str(), nullptr, 0), 0);
    expectSame(from, to);

    // The container's own buffer, whole and from its second row on (the copy
    // then overlaps its source).
    OptionsImpl self;
    Bound b3;
    AddAllTypes(self, b3);
    ASSERT_EQ(self.ParseString(copy.c_str(), nullptr, 0), 0);
    const char* own = self.Print();
    // These changes come after Print, so the text in own still has the old values and the parse
    // must restore them.
    self.SetInt(1, 0);
    self.SetString(3, "zz");
    self.SetArrayCount(9, 0);
    EXPECT_EQ(self.ParseString(own, nullptr, 0), 0);
    expectSame(from, self);

    own = self.Print();
    // Finds the row of id 1, because "b_number " contains the same text but comes later. The row
    // skipped in front, the flag, was not altered and so still compares as equal.
    const char* second = std::strstr(own, "number ");
    ASSERT_NE(second, nullptr);
    self.SetInt(1, 0);
    EXPECT_EQ(self.ParseString(second, nullptr, 0), 0);
    expectSame(from, self);
}
