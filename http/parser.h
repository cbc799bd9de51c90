// An incremental, allocation-free parser for the bytes arriving on an
// HTTP/1.x connection: header blocks (request or status line), Content-Length
// bodies, and after a WebSocket upgrade, RFC 6455 frames for good. It is fed
// whatever has arrived, in pieces of any size, and answers with result flags
// and pointers into the input; bodies are never copied.
//
// The header block is either referenced in the caller's input (reference
// mode: headCapacity 0, the block must lie in one piece in memory) or copied
// into a buffer the caller attaches (copy mode: headPtr and headCapacity set
// before the block starts; a block larger than the buffer is rejected).
//
// The parser reads and writes only the input it is given and the attached
// buffer; rest and body pointers always lie inside the input.
#pragma once

#include <cstdint>

#include "http/http_codec.h"

enum ParseStage : int32_t {
    StageHead = 0,
    StageBody = 6,
    StageFrameHead = 7,
    StageFrameLength = 8,
    StageFrameMask = 9,
    StageFramePayload = 10,
};

enum ParseResult : uint32_t {
    ParseMore = 0x001,         // absorbed, the element is still incomplete
    ParseHead = 0x002,         // a header block with a valid first line
    ParseBody = 0x004,         // bodyPtr/bodyLength hand out body bytes
    ParseDone = 0x008,         // the message (or a FIN frame) is complete
    ParseFragment = 0x010,     // a frame with FIN clear is complete
    ParseLength = 0x020,       // a Content-Length body begins
    ParseFrameLength = 0x040,  // a frame payload of known size begins
    ParseRequest = 0x080,      // the first line was a request line
    ParseUpgrade = 0x100,      // a WebSocket upgrade; frames follow
};

struct HttpParseState {
    int32_t stage;
    int32_t contentLength;
    int32_t counter;
    uint8_t* headPtr;
    uint32_t headCapacity;
    uint32_t headLength;
    int32_t bodyReceived;
    int32_t statusCode;
};

struct FrameState {
    uint8_t key[64];
    uint16_t keyLength;
    uint8_t frameByte0;  // bit 7: FIN
    uint8_t frameByte1;  // bit 7: MASK, bits 0-6: length code
    uint64_t payloadDone;
    uint64_t payloadLength;
    uint32_t maskKey;
};

struct ParseOutputs {
    uint32_t blockLength;  // a completed block's length, terminator included
    uint32_t lineLength;   // its first line's length without CR LF
    const uint8_t* bodyPtr;
    uint32_t bodyLength;
    const uint8_t* rest;
    uint32_t restLength;
};

// HttpCodec::parse parses as far as one message (or frame) allows. After
// every result with ParseDone the caller clears counter, headPtr,
// headCapacity, headLength and statusCode (resetAfterMessage), then calls
// again with rest while bytes are left and the result was not 0. A result of
// 0 drops the rest of the input: a rejected first line, a bad
// Content-Length, a block that cannot be joined or does not fit, a byte of
// 0x80 or more in a header block.

// The caller's duty after ParseDone.
inline void resetAfterMessage(HttpParseState* state) {
    state->counter = 0;
    state->headPtr = nullptr;
    state->headCapacity = 0;
    state->headLength = 0;
    state->statusCode = 0;
}

// Reads one status line ("HTTP/1.1 200 OK" CR LF). Returns the line's length
// plus 2, or 0 when the text does not start with a complete, valid one.
uint32_t readStatusLine(const HttpCodec* codec, const uint8_t* text, uint32_t length,
                        int32_t* status, const uint8_t** reason, uint32_t* reasonLength);
