#include "render/emitters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/render/plane.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;
const char16_t kRamp[] = u"#x. ";

std::u16string previewText(const std::vector<uint8_t>& bytes, uint32_t result) {
    std::u16string text;
    for (uint32_t i = 0; i + 1 < result; i += 2) text += char16_t(bytes[i] | bytes[i + 1] << 8);
    return text;
}

TEST(Emitters, IntensityBandsPickTheirGlyphs) {
    const std::pair<uint8_t, char> bands[] = {{0, '#'},   {63, '#'},  {64, 'x'},  {127, 'x'},
                                              {128, '.'}, {191, '.'}, {192, ' '}, {255, ' '}};
    for (const auto& band : bands) {
        TestPlane plane(Rows{{band.first}});
        std::vector<uint8_t> out(16);
        writePreview(out.data(), 16, kRamp, 4, plane.get(), 1, 1);
        EXPECT_EQ(out[0], band.second) << int(band.first);
    }
}

TEST(Emitters, TwoByTwoPicture) {
    TestPlane plane(Rows{{0, 255}, {255, 0}});
    std::vector<uint8_t> html(2 * (6 * 2 + 5) + 2);
    EXPECT_EQ(writeHtml(html.data(), uint32_t(html.size()), kRamp, 4, plane.get(), 2, 2), 19u);
    EXPECT_STREQ(reinterpret_cast<char*>(html.data()), "#&nbsp;<br/>&nbsp;#");

    std::vector<uint8_t> preview(2 * (2 + 2) * 2);
    EXPECT_EQ(writePreview(preview.data(), uint32_t(preview.size()), kRamp, 4, plane.get(), 2, 2),
              13u);
    EXPECT_EQ(previewText(preview, 13), u"# \r\n #");
    EXPECT_EQ(preview[12], 0);
    EXPECT_EQ(preview[13], 0);
}

TEST(Emitters, BlankPreviewHasThePictureShape) {
    std::vector<uint8_t> out(2 * (3 + 2) * 2, 0xEE);
    writeBlankPreview(out.data(), uint32_t(out.size()), 2, 3);
    EXPECT_EQ(previewText(out, 17), u"   \r\n   ");
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(out[17], 0);
}

TEST(Emitters, OneRowHasNoBreaks) {
    TestPlane plane(Rows{{0, 100, 200}});
    std::vector<uint8_t> html(64), preview(64);
    EXPECT_EQ(writeHtml(html.data(), 64, kRamp, 4, plane.get(), 1, 3), 8u);
    EXPECT_STREQ(reinterpret_cast<char*>(html.data()), "#x&nbsp;");
    EXPECT_EQ(writePreview(preview.data(), 64, kRamp, 4, plane.get(), 1, 3), 7u);
    EXPECT_EQ(previewText(preview, 7), u"#x ");
}

TEST(Emitters, AllSpacePictureIsTheLongestText) {
    TestPlane plane(79, 180, 255);
    const uint32_t capacity = 79 * (6 * 180 + 5);  // the buffer less its two header bytes
    std::vector<uint8_t> html(capacity);
    EXPECT_EQ(writeHtml(html.data(), capacity, kRamp, 4, plane.get(), 79, 180), 85710u);
    std::vector<uint8_t> preview(2 * 182 * 79);
    EXPECT_EQ(
        writePreview(preview.data(), uint32_t(preview.size()), kRamp, 4, plane.get(), 79, 180),
        2u * (79 * 182 - 2) + 1);
}

TEST(Emitters, NoRowsGiveEmptyTexts) {
    std::vector<uint8_t> out(8, 0xEE);
    EXPECT_EQ(writeHtml(out.data(), 8, kRamp, 4, nullptr, 0, 10), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(writePreview(out.data(), 8, kRamp, 4, nullptr, 0, 10), 1u);
}

TEST(Emitters, EmptyRampWritesNothingButTheTerminator) {
    TestPlane plane(2, 2, 255);
    const char16_t empty[1] = {0};
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(writeHtml(out.data(), 64, empty, 0, plane.get(), 2, 2), 0u);
    EXPECT_EQ(writePreview(out.data(), 64, empty, 0, plane.get(), 2, 2), 1u);
    EXPECT_EQ(out[2], 0xEE);
}

// Short capacities: the text stops at the last whole cell that fits, stays
// terminated, and nothing lands at or past the capacity.
TEST(Emitters, ShortCapacityNeverWritesPastIt) {
    TestPlane plane(Rows{{255, 0, 255}, {0, 255, 0}});
    for (uint32_t capacity = 0; capacity < 40; ++capacity) {
        std::vector<uint8_t> html(capacity + 8, 0xEE);
        const uint32_t length = writeHtml(html.data(), capacity, kRamp, 4, plane.get(), 2, 3);
        for (uint32_t i = capacity; i < html.size(); ++i) ASSERT_EQ(html[i], 0xEE) << capacity;
        if (capacity == 0) continue;
        ASSERT_LT(length, capacity);
        EXPECT_EQ(html[length], 0);
        const std::string full = "&nbsp;#&nbsp;<br/>#&nbsp;#";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(html.data())), full.substr(0, length));

        std::vector<uint8_t> preview(capacity + 8, 0xEE);
        const uint32_t result = writePreview(preview.data(), capacity, kRamp, 4, plane.get(), 2, 3);
        for (uint32_t i = capacity; i < preview.size(); ++i)
            ASSERT_EQ(preview[i], 0xEE) << capacity;
        if (capacity >= 2) {
            EXPECT_EQ(preview[result - 1], 0);
            EXPECT_EQ(preview[result], 0);
        }
    }
}

}  // namespace
