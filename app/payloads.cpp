#include "app/payloads.h"

#include <cassert>

#include "client/stream_client.h"
#include "store/utf_convert.h"

namespace {

constexpr uint32_t kAwayTextCapacity = kAwayPayloadCapacity - 2;  // UTF-8 and its zero

uint32_t utf8Units(char16_t unit) {
    return unit < 0x80 ? 1 : (unit < 0x800 ? 2 : 3);
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// How many leading units of text fit in the area with the terminating zero,
// never splitting a surrogate pair; *whole tells whether that is all of it.
uint32_t fittingUnits(const char16_t* text, bool* whole) {
    uint32_t bytes = 0;
    uint32_t units = 0;
    for (; text[units] != 0; ++units) {
        const uint32_t count = utf8Units(text[units]);
        if (bytes + count + 1 > kAwayTextCapacity) break;
        bytes += count;
    }
    *whole = text[units] == 0;
    if (!*whole && units > 0 && isHighSurrogate(text[units - 1])) --units;
    return units;
}

}  // namespace

uint32_t buildAwayPayload(const char16_t* text, uint8_t* payload) {
    if (!text || text[0] == 0) text = kDefaultAwayText;
    payload[0] = AwayMessage;
    payload[1] = 0;
    bool whole = false;
    const uint32_t units = fittingUnits(text, &whole);
    uint32_t written = 0;
    if (whole) {
        written = utf16ToUtf8(payload + 2, kAwayTextCapacity, text, nullptr);
    } else {
        // At most 4093 units fit in 4093 bytes.
        char16_t prefix[kAwayTextCapacity];
        for (uint32_t i = 0; i < units; ++i) prefix[i] = text[i];
        prefix[units] = 0;
        written = utf16ToUtf8(payload + 2, kAwayTextCapacity, prefix, nullptr);
    }
    assert(written <= kAwayTextCapacity);
    return 2 + written;
}

uint32_t buildDisconnectPayload(uint8_t* payload) {
    payload[0] = Disconnect;
    payload[1] = 0;
    return kDisconnectPayloadLength;
}

ConnectClick decideConnectClick(uint8_t flags) {
    if (flags & Connected) return ConnectClick::Disconnect;
    if (flags & ConnectWanted) return ConnectClick::Wait;
    return ConnectClick::Submit;
}
