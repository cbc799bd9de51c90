// Writes the text head of an HTTP/1.x request into a caller's buffer: the
// request line, a header block from a list of entries, and the RFC 1123
// date. No NUL follows the head; lengths are returned instead.
#pragma once

#include <cstdint>

#include "http/http_codec.h"

// A broken-down UTC time: month 1-12, weekday 0-6 with 0 = Sunday.
struct HttpTime {
    uint16_t year, month, weekday, day, hour, minute, second;
};

HttpTime currentHttpTime();

struct HeaderEntry {
    int32_t header;     // index into headerNames, or -1 for a literal name
    const char* name;   // the name when header is -1
    int32_t token;      // index into tokens for the value, or -1
    const char* value;  // literal value when token is -1; null: the default
};

struct HeaderDefaults {
    const char* host;         // header 1
    const char* server;       // header 0
    const char* userAgent;    // header 3
    const char* credentials;  // header 29, sent as "Basic <credentials>"
    const HttpTime* now;      // header 2; null: read the clock
};

inline constexpr uint32_t kRequestHeadCapacity = 4096;
inline constexpr uint32_t kHttpDateCapacity = 48;  // the longest a 16-bit field can make

// "<method> / <version>" CR LF; a null version means HTTP/1.1, a null
// method writes nothing. Returns the bytes written.
uint32_t writeRequestLine(const HttpCodec* codec, char* out, const char* method,
                          const char* version);

// Writes e.g. "Wed, 05 Jan 2022 07:03:09 GMT" and a NUL; returns 29 for
// every four-digit year. out holds kHttpDateCapacity bytes.
uint32_t writeHttpDate(const HttpCodec* codec, char* out, const HttpTime* time);

// Writes one line per entry and the blank line that ends the head, never
// past size bytes: a line that does not fit whole is left out, and so is an
// entry with no name or no value. Returns the bytes written.
uint32_t writeHeaders(const HttpCodec* codec, const HeaderDefaults* defaults, char* out,
                      uint32_t size, const HeaderEntry* entries, uint32_t count,
                      int32_t bodyLength);

// The stream client's request head for a body of bodyLength bytes, into a
// buffer of kRequestHeadCapacity bytes.
uint32_t buildRequest(const HttpCodec* codec, const char* host, int32_t bodyLength, char* out);
