#include "render/yuy2.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

struct Yuy2Case {
    std::array<uint8_t, 4> group;
    std::array<uint8_t, 6> pixels;
};

TEST(ConvertYuy2Row, SampleGroups) {
    const Yuy2Case cases[] = {
        {{200, 128, 50, 228}, {200, 130, 255, 50, 0, 187}},
        {{100, 200, 100, 60}, {224, 123, 6, 224, 123, 6}},
        {{128, 128, 128, 128}, {128, 128, 128, 128, 128, 128}},
        {{0, 0, 255, 255}, {0, 0, 174, 33, 209, 255}},
    };
    for (const Yuy2Case& c : cases) {
        std::array<uint8_t, 6> out{};
        convertYuy2Row(c.group.data(), out.data(), 4, 6);
        EXPECT_EQ(out, c.pixels) << int(c.group[0]) << "," << int(c.group[1]) << ","
                                 << int(c.group[2]) << "," << int(c.group[3]);
    }
}

TEST(ConvertYuy2Row, ConvertsEveryGroupOfARow) {
    const uint8_t row[12] = {200, 128, 50, 228, 100, 200, 100, 60, 128, 128, 128, 128};
    uint8_t out[18] = {};
    convertYuy2Row(row, out, 12, 18);
    const uint8_t expected[18] = {200, 130, 255, 50,  0,   187, 224, 123, 6,
                                  224, 123, 6,   128, 128, 128, 128, 128, 128};
    EXPECT_EQ(0, std::memcmp(out, expected, 18));
}

// A camera row of odd width: 3 pixels are 8 source bytes (two groups, the
// last one half padding) but the 24-bit row holds 9 bytes plus 3 of padding.
TEST(ConvertYuy2Row, OddWidthStaysInsideTheDestinationRow) {
    const uint8_t row[8] = {10, 128, 20, 128, 30, 128, 40, 128};
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof(out));
    convertYuy2Row(row, out, 8, 9);
    const uint8_t expected[9] = {10, 10, 10, 20, 20, 20, 30, 30, 30};
    EXPECT_EQ(0, std::memcmp(out, expected, 9));
    for (int i = 9; i < 16; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the row at " << i;
}

}  // namespace
