// Includes the library's public header and nothing else of the library, so it
// must stand on its own.
#include "vyxvelto.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(PublicHeader, RecordsKeepTheirWordOrder) {
    EXPECT_EQ(offsetof(VELTO::InputPicture, width), 3 * sizeof(void*));
    EXPECT_EQ(offsetof(VELTO::InputPicture, timestamp), 3 * sizeof(void*) + 12);
    EXPECT_EQ(offsetof(VELTO::InputPicture, fourcc), 3 * sizeof(void*) + 20);
    EXPECT_EQ(offsetof(VELTO::OutputPicture, cropBottom), offsetof(VELTO::OutputPicture, width) + 24);
    EXPECT_EQ(VELTO::kFourccI420, uint32_t('I') | '4' << 8 | '2' << 16 | uint32_t('0') << 24);
    EXPECT_EQ(VELTO::kFourccNV12, uint32_t('N') | 'V' << 8 | '1' << 16 | uint32_t('2') << 24);
    EXPECT_EQ(VELTO::kFourccNV21, uint32_t('N') | 'V' << 8 | '2' << 16 | uint32_t('1') << 24);
    EXPECT_EQ(int(VELTO::kTagParser), 1);
    EXPECT_EQ(int(VELTO::kTagEncoder), 2);
    EXPECT_EQ(int(VELTO::kTagDecoder), 3);
}
