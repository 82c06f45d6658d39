/*
 * Checks that the grids in the neighbour cache have the address alignment the kernels need and
 * room for the neighbours around the 4x4 block area.
 */
#include "framework/codec_records.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(CodecRecords, NeighbourCacheGridsMeetTheKernelAlignment) {
    VELTO::MbNeighbourCache cache{};
    auto addr = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    EXPECT_EQ(addr(cache.Mv()) % 16, 0u);
    // A remainder of 4 puts column -4 on an 8-byte boundary.
    EXPECT_EQ(addr(cache.NonZero()) % 8, 4u);
    EXPECT_EQ(addr(cache.RefIdx()) % 8, 4u);
    // Row -1 and columns -4..4 stay inside each grid.
    EXPECT_GE(cache.NonZero() - 16 - 4, cache.nonZero);
    EXPECT_LT(cache.NonZero() + 3 * 16 + 4, cache.nonZero + sizeof(cache.nonZero));
    EXPECT_GE(cache.Mv() - 16 - 4, cache.mv);
    EXPECT_LT(cache.Mv() + 3 * 16 + 4, cache.mv + 5 * 16);
}
