#pragma once

#include <cstdint>

inline constexpr uint32_t kHostCapacity = 128;  // 127 bytes and a NUL
inline constexpr uint32_t kPathCapacity = 128;

// Splits a server URL (without "http://") into host, port and first path
// segment: "127.0.0.1:9000/test/" gives 127.0.0.1, 9000 and "test"; without
// a port the port is 80. The path is cut to 127 bytes. Returns false when
// the URL cannot be used: an empty host, a host longer than 127 bytes, one
// holding a byte that has no place in a host name (a space, a control
// character, or 0x80 and above, which could otherwise reach the request
// head as a header line of its own), or a port that is not 1 to 65535 in
// digits only (the port is then 0).
bool splitServerUrl(const char* url, char* host, char* path, int32_t* port);

// The worker's 8-bit copy of the submitted URL: each unit's low 8 bits, at
// most 255, with a leading "http://" (any case) removed.
void narrowServerUrl(const char16_t* url, char* out);
