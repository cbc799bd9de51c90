#include "client/server_url.h"

#include <cstring>

#include "http/text.h"

namespace {

void copyCut(char* destination, const char* source, size_t length, uint32_t capacity) {
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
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
    if (colon) {
        *port = parseDecimal(reinterpret_cast<const uint8_t*>(colon + 1),
                             static_cast<uint32_t>(end - (colon + 1)), nullptr);
        // An empty port text reads as 0; parseDecimal's maximum length of 0
        // would mean "unbounded", which the slash bounds anyway.
        if (end == colon + 1) *port = 0;
    } else {
        *port = 80;
    }
    const char* hostEnd = colon ? colon : end;
    copyCut(host, url, static_cast<size_t>(hostEnd - url), kHostCapacity);

    path[0] = 0;
    if (slash) {
        const char* segment = slash + 1;
        const char* segmentEnd = std::strchr(segment, '/');
        copyCut(path, segment,
                segmentEnd ? static_cast<size_t>(segmentEnd - segment) : std::strlen(segment),
                kPathCapacity);
    }
    return usableHost(host);
}
