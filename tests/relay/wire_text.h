// Bytes of the streaming wire, written out by hand for the tests: the
// client's request head, payloads, valid fragments, and control messages
// read back from a raw connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/relay/raw_connection.h"

// The head the stream client writes before every body.
inline std::string clientRequest(std::string_view body) {
    return "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n"
           "User-Agent: Chrome/96.0.4664.45\r\nAccept: */*;q=0.8\r\n"
           "Accept-Language: en-US,en;q=0.5\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline std::string payload(uint8_t kind, std::string_view content) {
    std::string bytes;
    bytes += static_cast<char>(kind);
    bytes += '\0';
    bytes += content;
    return bytes;
}

// A rows x columns picture whose cells run through the glyphs from seed on;
// every seventh cell is a space.
inline std::string fragment(uint32_t rows, uint32_t columns, uint32_t seed) {
    static constexpr std::string_view kGlyphs =
        "#,.0123456789:;@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$";
    std::string text;
    for (uint32_t row = 0; row < rows; ++row) {
        if (row != 0) text += "<br/>";
        for (uint32_t column = 0; column < columns; ++column) {
            const uint32_t cell = seed + row * columns + column;
            if (cell % 7 == 0) {
                text += "&nbsp;";
            } else {
                text += kGlyphs[cell % kGlyphs.size()];
            }
        }
    }
    return text;
}

struct ControlMessage {
    int command = -1;  // -1: none arrived
    int32_t demand = 0;
};

// Reads one control message (a response framed by Content-Length).
inline ControlMessage readControl(RawConnection* connection, int timeoutMs = 10000) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        const std::string byte = connection->read(1, timeoutMs);
        if (byte.empty()) return ControlMessage{};
        head += byte;
    }
    const size_t at = head.find("Content-Length: ");
    if (at == std::string::npos) return ControlMessage{};
    const std::string body = connection->read(std::stoul(head.substr(at + 16)), timeoutMs);
    if (body.size() < 10) return ControlMessage{};
    ControlMessage message;
    message.command = static_cast<unsigned char>(body[0]);
    uint32_t value = 0;
    for (int k = 6; k < 10; ++k) value = value << 8 | static_cast<unsigned char>(body[k]);
    message.demand = static_cast<int32_t>(value);
    return message;
}
