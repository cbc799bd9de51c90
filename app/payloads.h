// The payloads the commands hand to the stream client: byte 0 the kind,
// byte 1 zero, then the content. The frame payloads are built by the tick
// in the renderer's own buffer.
#pragma once

#include <cstdint>

#include "app/app_context.h"

// The area the away text is built in: two kind bytes, then at most 4093
// bytes of UTF-8 and its zero byte.
inline constexpr uint32_t kAwayPayloadCapacity = 4096;
inline constexpr uint32_t kDisconnectPayloadLength = 2;
inline constexpr char16_t kDefaultAwayText[] = u"有事离开";

// Writes an AwayMessage payload for text (the default away text when text
// is null or empty) into payload, which holds kAwayPayloadCapacity bytes.
// A text too long for the area is cut after its last whole character that
// fits. Returns the payload length.
uint32_t buildAwayPayload(const char16_t* text, uint8_t* payload);

// Writes the two-byte Disconnect payload; returns its length.
uint32_t buildDisconnectPayload(uint8_t* payload);

enum class ConnectClick : uint8_t {
    Disconnect,  // connected: ask the client to say goodbye and close
    Wait,        // an attempt is pending: nothing to do
    Submit,      // idle: submit the URL box's text
};

// What a click on the connect button does in the given connection state.
ConnectClick decideConnectClick(uint8_t flags);
