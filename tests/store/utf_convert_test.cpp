/*
 * Tests utf16ToUtf8 and utf8ToUtf16, which encode each UTF-16 unit on its own and decode it back.
 * Sizes always include the zero terminator. A capacity too small is reported by returning or
 * counting more than fits, and nothing past the room is written.
 */
#include "store/utf_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EncodingCase {
    std::u16string text;
    std::vector<uint8_t> bytes;  // terminator included
};

TEST(UtfConvert, EncodesEachUnitOnItsOwnAndReadsItBack) {
    const EncodingCase cases[] = {
        {u"\u00E9", {0xC3, 0xA9, 0x00}},
        {u"\u4E2D", {0xE4, 0xB8, 0xAD, 0x00}},
        {u"\U0001F600", {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0x00}},
        {u"a\u007F\u0080\u07FF\u0800\uFFFF",
         {'a', 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0}},
        {u"", {0x00}},
    };
    for (const EncodingCase& c : cases) {
        std::vector<uint8_t> out(c.bytes.size());
        uint32_t units = 0;
        // The return value is the byte count including the terminator, and units receives the
        // number of UTF-16 units read.
        EXPECT_EQ(utf16ToUtf8(out.data(), uint32_t(out.size()), c.text.c_str(), &units),
                  c.bytes.size());
        EXPECT_EQ(units, c.text.size());
        EXPECT_EQ(out, c.bytes);

        uint32_t count = 0;
        // With a null buffer and zero capacity the call only counts, so the count includes the
        // terminator: text.size() + 1.
        utf8ToUtf16(nullptr, &count, 0, c.bytes.data());
        ASSERT_EQ(count, c.text.size() + 1);
        std::vector<char16_t> back(count);
        utf8ToUtf16(back.data(), &count, count, c.bytes.data());
        EXPECT_EQ(std::u16string(back.data()), c.text);
    }
}

TEST(UtfConvert, ShortCapacityIsReportedAndLeavesRoomForTheTerminator) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(utf16ToUtf8(nullptr, 0, u"abc", nullptr), 4u);
    EXPECT_EQ(utf16ToUtf8(out, 3, u"abc", nullptr), 4u);  // more than the capacity: unusable
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(utf16ToUtf8(out, 4, u"abc", nullptr), 4u);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "abc");
    // A unit left out stops every later one, even a shorter one.
    uint8_t mixed[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(utf16ToUtf8(mixed, 3, u"a\u4E2Db", nullptr), 6u);
    EXPECT_EQ(mixed[1], 0xEE);
}

// 'a' followed by the first two bytes of a three-byte sequence decodes to "a". The count of 2 is
// 'a' plus the terminator, and the cut sequence is dropped.
TEST(UtfConvert, DecodingStopsAtAZeroByteAndDropsACutSequence) {
    const uint8_t cut[] = {'a', 0xE4, 0xB8, 0x00};
    char16_t out[8];
    uint32_t count = 0;
    utf8ToUtf16(out, &count, 8, cut);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::u16string(out), u"a");
    const uint8_t inner[] = {'x', 0x00, 'y', 0x00};
    utf8ToUtf16(out, &count, 8, inner);
    EXPECT_EQ(std::u16string(out), u"x");
    // Units past the capacity are counted, not stored.
    char16_t small[2] = {u'#', u'#'};
    // "abc" into room for one unit still counts 4, and small[1] stays '#'.
    utf8ToUtf16(small, &count, 1, reinterpret_cast<const uint8_t*>("abc"));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(small[1], u'#');
}

}  // namespace
