// The codec's constant texts, addressed by group and index. All texts are
// 8-bit ASCII; case-insensitive means folding A-Z only. Empty slots are null.
#pragma once

#include <cstdint>

enum HeaderIndex : int32_t {
    HeaderServer = 0,
    HeaderHost = 1,
    HeaderDate = 2,
    HeaderUserAgent = 3,
    HeaderAccept = 6,
    HeaderAcceptLanguage = 8,
    HeaderContentLength = 20,
    HeaderConnection = 27,
    HeaderProxyAuthorization = 29,
    HeaderUpgrade = 36,
    HeaderSecWebSocketKey = 37,
    HeaderSecWebSocketAccept = 38,
};

enum TokenIndex : int32_t {
    TokenChunked = 0,
    TokenBasic = 1,
    TokenKeepAlive = 2,
    TokenClose = 3,
    TokenUpgrade = 8,
    TokenWebsocket = 9,
};

struct HttpParseState;
struct FrameState;
struct ParseOutputs;

struct HttpCodec {
    const char* months[12];
    const char* weekdays[7];  // Sunday first
    const char* versions[2];  // "HTTP/1.0", "HTTP/1.1"
    const char* reasonTexts[3];
    const char* methods[8];
    const char* headerNames[39];
    const char* tokens[10];

    static void init(HttpCodec* codec);

    // The incremental parser; see http/parser.h.
    static uint32_t parse(const HttpCodec* codec, HttpParseState* state, FrameState* frame,
                          const uint8_t* input, uint32_t inputLength, ParseOutputs* outputs);
};
