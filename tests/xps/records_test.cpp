// Instance state, option list, stacks and versioned names.
#include <gtest/gtest.h>

#include <cstring>

#include "core/containers.h"
#include "font/XGE_FontEngine.h"
#include "image/XGE_ImageDecoder.h"
#include "markup/XpsTagVersion.h"
#include "render/XpsInstanceData.h"

namespace {

// A fresh instance is empty but already has a font engine, while its option list does not exist
// until it is asked for.
TEST(InstanceData, ConstructionValues) {
    XpsInstanceData d;
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.resolutionY, -1);
    EXPECT_EQ(d.scale, 1.0f);
    EXPECT_EQ(d.scaleX, 1.0f);
    EXPECT_EQ(d.scaleY, 1.0f);
    EXPECT_FALSE(d.engine.antiAlias);
    EXPECT_NE(d.engine.fontEngine, nullptr);
    // The lookup runs before options is checked, so the next line also proves that a lookup does
    // not create the list.
    EXPECT_EQ(d.FindOption("x"), nullptr);  // no list yet
    EXPECT_EQ(d.options, nullptr);
    // Comparing raw bytes covers the whole of devMode at once, padding included.
    const uint8_t zero[sizeof d.devMode] = {};
    EXPECT_EQ(std::memcmp(&d.devMode, zero, sizeof zero), 0);
}

// A decoder that counts its deletions.
int g_deleted = 0;
// The override compiles only because the base destructor is virtual, so a deletion through a base
// pointer is counted too.
struct CountingDecoder : XGE_ImageDecoder {
    CountingDecoder() : XGE_ImageDecoder(nullptr, nullptr, 96, 96, nullptr) {}
    ~CountingDecoder() override { ++g_deleted; }
};

TEST(InstanceData, FreeResourcesTwiceReleasesOnce) {
    g_deleted = 0;
    {
        // The inner scope makes the destructor run before the last check of the counter.
        XpsInstanceData d;
        d.engine.decoderCache.Add(1, new CountingDecoder);
        d.engine.decoderCache.Add(2, new CountingDecoder);
        // Nothing in the test frees this list or the strdup copy below; both are left to the
        // instance.
        d.Push(new XGE_List(sizeof(void*), 2, 2));
        d.Push(nullptr);  // a scope without resources
        auto* o = static_cast<XpsOption*>(d.GetOptionList()->Add(nullptr));
        o->name = strdup("Quality");
        d.FreeResources();
        EXPECT_EQ(g_deleted, 2);
        EXPECT_EQ(d.engine.decoderCache.Count(), 0);
        EXPECT_EQ(d.engine.fontEngine, nullptr);
        EXPECT_EQ(d.options, nullptr);
        EXPECT_TRUE(d.IsEmpty());
        d.FreeResources();
        EXPECT_EQ(g_deleted, 2);
    }
    EXPECT_EQ(g_deleted, 2);  // the destructor does not free again
}

// The match is case-sensitive and covers the full name, so neither "alpha" nor the prefix "Alph"
// finds "Alpha".
TEST(InstanceData, OptionsFoundByExactName) {
    XpsInstanceData d;
    XGE_List* list = d.GetOptionList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list, d.GetOptionList());
    EXPECT_EQ(list->ElementSize(), sizeof(XpsOption));
    EXPECT_EQ(list->Capacity(), 5u);
    for (const char* n : {"Alpha", "Beta", "Alpha"}) {
        auto* o = static_cast<XpsOption*>(list->Add(nullptr));
        o->name = strdup(n);
        // Count() is taken after the add, so the values are 1, 2 and 3. The two "Alpha" entries
        // hold 1 and 3, which shows which one a lookup returns.
        o->value = int32_t(list->Count());
    }
    ASSERT_NE(d.FindOption("Alpha"), nullptr);
    EXPECT_EQ(d.FindOption("Alpha")->value, 1);  // the first of that name
    EXPECT_EQ(d.FindOption("Beta")->value, 2);
    EXPECT_EQ(d.FindOption("alpha"), nullptr);
    EXPECT_EQ(d.FindOption("Alph"), nullptr);
    EXPECT_EQ(d.FindOption(nullptr), nullptr);
}

// An empty ValStack answers 0, the same as a stored 0 would, so the pushed values start at 3.
TEST(Stacks, GrowPopAndEmpty) {
    ValStack v;
    EXPECT_EQ(v.Pop(), 0);
    EXPECT_EQ(v.Top(), 0);
    for (int i = 1; i <= 23; ++i) ASSERT_TRUE(v.Push(i * 3));  // past 10 and 15 and 20
    EXPECT_EQ(v.Count(), 23);
    EXPECT_EQ(v.Get(0), 3);
    EXPECT_EQ(v.Get(22), 69);
    // Index 23 is one past the last entry and gives 0 instead of failing.
    EXPECT_EQ(v.Get(23), 0);
    EXPECT_EQ(v.Top(), 69);
    for (int i = 23; i >= 1; --i) EXPECT_EQ(v.Pop(), i * 3);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.Pop(), 0);

    PtrStack p;
    int a, b;
    p.Push(&a);
    p.Push(&b);
    EXPECT_EQ(p.Get(0), &a);
    EXPECT_EQ(p.Pop(), &b);
    EXPECT_EQ(p.Pop(), &a);
    EXPECT_EQ(p.Pop(), nullptr);
}

// A prefix is removed only when its version equals the one asked for: with 1, "v1:FixedPage"
// becomes "FixedPage" but "v2:Path" stays whole. Version 0 also stands for a name without a valid
// prefix.
TEST(TagVersion, Table) {
    struct Case {
        const char* name;
        int version;
        const char* skipped;  // with markup version 1
    } cases[] = {
        {"v1:FixedPage", 1, "FixedPage"}, {"v2:Path", 2, "v2:Path"}, {"v9:Canvas", 9, "v9:Canvas"},
        {"v0:Path", 0, "v0:Path"},        {"vx:Path", 0, "vx:Path"}, {"v1Path", 0, "v1Path"},
        {"FixedPage", 0, "FixedPage"},    {"v1:", 1, ""},            {"v", 0, "v"},
        {"", 0, ""},                      {"V1:Path", 0, "V1:Path"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xpsGetTagVersion(c.name), c.version) << c.name;
        EXPECT_STREQ(xpsSkipTagVersion(c.name), c.skipped) << c.name;
    }
    EXPECT_STREQ(xpsSkipTagVersion("v2:Path", 2), "Path");
    EXPECT_EQ(xpsGetTagVersion(nullptr), 0);
    EXPECT_EQ(xpsSkipTagVersion(nullptr), nullptr);
}

}  // namespace
