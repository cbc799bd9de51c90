#include "client/server_url.h"

#include <cstring>

#include "http/text.h"

namespace {

void copyCut(char* destination, const char* source, size_t length, uint32_t capacity) {
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
}

// A port is 1 to 65535 written in digits only; anything else would connect
// to some other port than the one typed (the low 16 bits of a wrapped
// number), so it makes the URL unusable. Returns 0 for such a text.
int32_t portOf(const char* text, const char* end) {
    if (text == end) return 0;
    int32_t port = 0;
    for (const char* p = text; p < end; ++p) {
        if (*p < '0' || *p > '9') return 0;
        port = port * 10 + (*p - '0');
        if (port > 65535) return 0;
    }
    return port;
}

bool usableHost(const char* host) {
    if (!host[0]) return false;
    for (const char* p = host; *p; ++p) {
        const auto byte = static_cast<uint8_t>(*p);
        if (byte <= 0x20 || byte >= 0x7F) return false;
    }
    return true;
}

}  // namespace

void narrowServerUrl(const char16_t* url, char* out) {
    uint32_t length = 0;
    while (length < 255 && url[length] != 0) {
        out[length] = static_cast<char>(url[length] & 0xFF);
        ++length;
    }
    out[length] = 0;
    if (length >= 7 && findNoCase(reinterpret_cast<const uint8_t*>(out), 7, "http://", 7) == 0) {
        std::memmove(out, out + 7, length - 7 + 1);
    }
}

bool splitServerUrl(const char* url, char* host, char* path, int32_t* port) {
    const char* slash = std::strchr(url, '/');
    const char* end = slash ? slash : url + std::strlen(url);
    const char* colon = nullptr;
    for (const char* p = url; p < end; ++p) {
        if (*p == ':') colon = p;
    }
    *port = colon ? portOf(colon + 1, end) : 80;
    const char* hostEnd = colon ? colon : end;
    const size_t hostLength = static_cast<size_t>(hostEnd - url);
    copyCut(host, url, hostLength, kHostCapacity);

    path[0] = 0;
    if (slash) {
        const char* segment = slash + 1;
        const char* segmentEnd = std::strchr(segment, '/');
        copyCut(path, segment,
                segmentEnd ? static_cast<size_t>(segmentEnd - segment) : std::strlen(segment),
                kPathCapacity);
    }
    // A host cut to fit would be another machine's name, resolved and sent
    // in the Host line.
    return hostLength < kHostCapacity && *port != 0 && usableHost(host);
}
