#include <gtest/gtest.h>

#include <cstdio>

// The product is 32-bit ARM; the same sources are tested on x86-64.
TEST(Abi, PointerWidthMatchesTarget) {
    std::printf("sizeof(void*) == %zu\n", sizeof(void*));
#if defined(__arm__)
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
#else
    EXPECT_EQ(sizeof(void*), 8u);
#endif
    EXPECT_EQ(sizeof(int), 4u);
    EXPECT_EQ(sizeof(long long), 8u);
}
