// The command payloads as the server receives them, byte for byte.
#include "app/payloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "client/stream_client.h"

namespace {

// Fills a buffer 16 bytes longer than kAwayPayloadCapacity with 0xEE, so writing past the capacity
// shows up as a changed guard byte. It then trims the buffer to the returned length, so each test
// compares exactly the bytes buildAwayPayload reports.
std::vector<uint8_t> away(const char16_t* text) {
    std::vector<uint8_t> payload(kAwayPayloadCapacity + 16, 0xEE);
    const uint32_t length = buildAwayPayload(text, payload.data());
    for (size_t i = kAwayPayloadCapacity; i < payload.size(); ++i) {
        EXPECT_EQ(payload[i], 0xEE) << "written past the area at " << i;
    }
    payload.resize(length);
    return payload;
}

// A null pointer and an empty string give the same default payload: kind bytes 2 and 0, twelve
// UTF-8 text bytes and a closing zero, 15 bytes in all.
TEST(Payloads, TheDefaultAwayTextIsFifteenBytes) {
    // 有事离开 in UTF-8 after the kind bytes, then the zero byte.
    const std::vector<uint8_t> expected = {2,    0,    0xE6, 0x9C, 0x89, 0xE4, 0xBA, 0x8B,
                                           0xE7, 0xA6, 0xBB, 0xE5, 0xBC, 0x80, 0};
    EXPECT_EQ(away(nullptr), expected);
    EXPECT_EQ(away(u""), expected);
}

// Nine ASCII characters make a payload of 2 + 9 + 1 = 12 bytes.
TEST(Payloads, AGivenAwayTextIsSentWhole) {
    EXPECT_EQ(away(u"back at 5"),
              (std::vector<uint8_t>{2, 0, 'b', 'a', 'c', 'k', ' ', 'a', 't', ' ', '5', 0}));
}

// Lengths traced: 1364 three-byte characters give 2 + 4092 + 1 = 4095 bytes. 5000 'a' fill the
// capacity exactly. The 4090 'a' case ends at 4093 because the emoji's four UTF-8 bytes would
// overflow.
TEST(Payloads, ALongAwayTextIsCutAfterAWholeCharacter) {
    struct Case {
        const char* what;
        std::u16string text;
        size_t length;  // payload bytes
        std::u16string tail;
    };
    const Case cases[] = {
        // 1364 three-byte characters fill 4092 of the 4093 bytes.
        {"three-byte characters", std::u16string(2000, u'中'), 2 + 1364 * 3 + 1, u"中"},
        {"ASCII fills the area", std::u16string(5000, u'a'), kAwayPayloadCapacity, u"a"},
        // The pair's first half would fit, the second would not: both go.
        {"a surrogate pair at the edge", std::u16string(4090, u'a') + u"\U0001F600", 2 + 4090 + 1,
         u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> payload = away(c.text.c_str());
        ASSERT_EQ(payload.size(), c.length);
        EXPECT_EQ(payload[0], AwayMessage);
        EXPECT_EQ(payload[1], 0);
        EXPECT_EQ(payload.back(), 0);
        // The bytes before the zero end with the whole last character.
        std::vector<uint8_t> tail(kAwayPayloadCapacity);
        const uint32_t tailLength = buildAwayPayload(c.tail.c_str(), tail.data());
        const std::vector<uint8_t> last(tail.begin() + 2, tail.begin() + tailLength - 1);
        // Checks that the payload holds the kind bytes, the zero and the character before the
        // iterator arithmetic on the next line reaches back that far.
        ASSERT_GE(payload.size(), last.size() + 3);
        EXPECT_TRUE(std::equal(last.begin(), last.end(), payload.end() - 1 - last.size()));
    }
}

TEST(Payloads, DisconnectIsTwoBytes) {
    // Guard bytes show that exactly two bytes are written.
    uint8_t payload[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buildDisconnectPayload(payload), 2u);
    EXPECT_EQ(payload[0], 3);
    EXPECT_EQ(payload[1], 0);
    EXPECT_EQ(payload[2], 0xEE);
}

TEST(Payloads, TheConnectButtonFollowsTheConnection) {
    // Connected decides before ConnectWanted. ConnectWanted alone means wait. Flags such as
    // UrlHistoryChanged and ServerPaused leave the answer at Submit.
    EXPECT_EQ(decideConnectClick(0), ConnectClick::Submit);
    EXPECT_EQ(decideConnectClick(UrlHistoryChanged | ServerPaused), ConnectClick::Submit);
    EXPECT_EQ(decideConnectClick(ConnectWanted), ConnectClick::Wait);
    EXPECT_EQ(decideConnectClick(Connected), ConnectClick::Disconnect);
    EXPECT_EQ(decideConnectClick(ConnectWanted | Connected), ConnectClick::Disconnect);
}

}  // namespace
