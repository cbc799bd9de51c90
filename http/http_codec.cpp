/*
 * Fills an HttpCodec's text tables from the constant arrays here, so that parser and request code
 * look up versions, methods, header names and tokens by index through the codec. init must run
 * before any lookup. HttpCodec::parse reads versions, headerNames and tokens from the codec it is
 * given.
 */
#include "http/http_codec.h"

#include <cstring>

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The parser searches a first line for the first four bytes of versions[0], case-insensitively.
// readStatusLine compares all eight bytes of either entry.
constexpr const char* kVersions[2] = {"HTTP/1.0", "HTTP/1.1"};
constexpr const char* kReasonTexts[3] = {"Switching Protocols", "OK", "OK"};
constexpr const char* kMethods[8] = {"GET",    "POST",  "HEAD",    "PUT",
                                     "DELETE", "TRACE", "CONNECT", "OPTIONS"};
// Positions must agree with HeaderIndex: Host is 1, Content-Length 20, Connection 27, Upgrade 36,
// and Sec-WebSocket-Key and Sec-WebSocket-Accept are 37 and 38. The null slots hold their indices
// in place, and the entry count of 39 matches headerNames.
constexpr const char* kHeaderNames[39] = {"Server",
                                          "Host",
                                          "Date",
                                          "User-Agent",
                                          "Cookie",
                                          "Session",
                                          "Accept",
                                          "Accept-Encoding",
                                          "Accept-Language",
                                          "Accept-Ranges",
                                          "Last-Modified",
                                          "If-Modified-Since",
                                          "If-None-Match",
                                          nullptr,
                                          nullptr,
                                          "Expires",
                                          "Cache-Control",
                                          "Pragma",
                                          "Content-Encoding",
                                          "Content-Language",
                                          "Content-Length",
                                          "Content-Location",
                                          "Content-MD5",
                                          "Content-Range",
                                          "Content-Type",
                                          "Content-Disposition",
                                          "Transfer-Encoding",
                                          "Connection",
                                          "Proxy-Authenticate",
                                          "Proxy-Authorization",
                                          "Proxy-Connection",
                                          "X-Forwarded-For",
                                          "Location",
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          "Upgrade",
                                          "Sec-WebSocket-Key",
                                          "Sec-WebSocket-Accept"};
// Positions must agree with TokenIndex: chunked 0, Basic 1, Keep-Alive 2, close 3, Upgrade 8,
// websocket 9.
constexpr const char* kTokens[10] = {"chunked",  "Basic",    "Keep-Alive",  "close",
                                     "no-cache", "bytes",    "application", "octet-stream",
                                     "Upgrade",  "websocket"};

}  // namespace

void HttpCodec::init(HttpCodec* codec) {
    // Each copy moves pointers to string literals, which live for the whole program, so the codec
    // owns nothing and needs no release. Every copy uses the source array's size, so each source
    // and member array must keep the same element count.
    std::memcpy(codec->months, kMonths, sizeof(kMonths));
    std::memcpy(codec->weekdays, kWeekdays, sizeof(kWeekdays));
    std::memcpy(codec->versions, kVersions, sizeof(kVersions));
    std::memcpy(codec->reasonTexts, kReasonTexts, sizeof(kReasonTexts));
    std::memcpy(codec->methods, kMethods, sizeof(kMethods));
    std::memcpy(codec->headerNames, kHeaderNames, sizeof(kHeaderNames));
    std::memcpy(codec->tokens, kTokens, sizeof(kTokens));
}
