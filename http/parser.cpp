/*
 * Incremental parser for HTTP/1.x messages and the WebSocket frames that follow an upgrade, fed
 * arbitrary slices of a byte stream. HttpCodec::parse dispatches on state->stage. In StageHead,
 * bytes are scanned for CR LF CR LF and gathered into the header block, copied when headCapacity
 * is non-zero and otherwise referenced in place. readBlock then checks the first line and reads
 * the headers. StageBody hands out body bytes up to contentLength, and the frame stages read the
 * header, extended length, mask key and payload. Results are flag sets where 0 means rejected;
 * unconsumed input comes back in outputs->rest for the caller to feed again.
 */
#include "http/parser.h"

#include <cassert>
#include <cstring>

#include "http/text.h"

namespace {

// Adds n bytes of input to the header block. Returns false when the block
// cannot take them: in reference mode when they do not continue the block
// in memory, in copy mode when the buffer is too small.
bool absorbBlockBytes(HttpParseState* state, const uint8_t* input, uint32_t n) {
    if (n == 0) return true;
    // Summed in 64 bits so a large headLength cannot wrap and slip past the capacity test.
    const uint64_t total = uint64_t{state->headLength} + n;
    if (state->headCapacity != 0) {
        if (total > state->headCapacity) return false;
        assert(state->headPtr != nullptr);
        std::memcpy(state->headPtr + state->headLength, input, n);
    } else if (state->headPtr == nullptr) {
        // Reference mode never writes through headPtr.
        state->headPtr = const_cast<uint8_t*>(input);
    } else if (reinterpret_cast<uintptr_t>(state->headPtr) + state->headLength !=
               reinterpret_cast<uintptr_t>(input)) {
        // The new input does not start exactly where the referenced block ends, so the block could
        // not stay one contiguous span.
        return false;
    }
    state->headLength = static_cast<uint32_t>(total);
    return true;
}

// The header region of a complete block: from the CR LF that ends the first
// line to the end of the block without its terminator.
struct Region {
    const uint8_t* bytes;
    uint32_t length;

    // The bounds test keeps a CR in the last byte from reading past the region.
    bool isCrLf(uint32_t i) const {
        return i + 1 < length && bytes[i] == '\r' && bytes[i + 1] == '\n';
    }
    bool matchesNoCase(uint32_t at, const char* name, uint32_t nameLength) const {
        if (uint64_t{at} + nameLength > length) return false;
        for (uint32_t i = 0; i < nameLength; ++i) {
            if (foldCase(bytes[at + i]) != foldCase(static_cast<uint8_t>(name[i]))) return false;
        }
        return true;
    }
    // First CR LF + name at or after from, or length.
    uint32_t findLine(uint32_t from, const char* name, uint32_t nameLength) const {
        // A name matches only right after CR LF, that is at a line start. Because the region
        // begins at the first line's own CR LF, the first header line is found as well.
        for (uint32_t i = from; i + 2 + nameLength <= length; ++i) {
            if (isCrLf(i) && matchesNoCase(i + 2, name, nameLength)) return i;
        }
        return length;
    }
};

constexpr uint32_t kAbsent = UINT32_MAX;

// The value start of the first header line named name (or, where name does
// not occur at all in the rest of the region, alternate), skipping spaces
// around the colon. kAbsent when there is none or its value is empty.
uint32_t findHeaderValue(const Region& region, const char* name, const char* alternate) {
    const uint32_t nameLength = static_cast<uint32_t>(std::strlen(name));
    uint32_t from = 0;
    while (from < region.length) {
        uint32_t at = region.findLine(from, name, nameLength);
        uint32_t length = nameLength;
        // The alternate spelling is tried only when name has no further line from from onward.
        if (at == region.length && alternate) {
            length = static_cast<uint32_t>(std::strlen(alternate));
            at = region.findLine(from, alternate, length);
        }
        if (at == region.length) return kAbsent;
        uint32_t i = at + 2 + length;
        while (i < region.length && region.bytes[i] == ' ') ++i;
        if (i < region.length && region.bytes[i] == ':') {
            ++i;
            while (i < region.length && region.bytes[i] == ' ') ++i;
            return i == region.length ? kAbsent : i;
        }
        // Here the name was found but not followed by spaces and a colon, for example
        // "Content-Lengthy". The search resumes one byte later.
        from = at + 1;
    }
    return kAbsent;
}

bool endsToken(const Region& region, uint32_t i) {
    return i == region.length || region.bytes[i] == ' ' || region.isCrLf(i);
}

// Only the first occurrence of the token from the value on is tested.
bool valueHasToken(const Region& region, uint32_t valueStart, const char* token) {
    // findNoCase returns the searched length when the token is absent. Example: a value of
    // "keep-alive, Upgrade" finds Upgrade after a space and ending at CR LF, so the token counts.
    const int32_t tokenLength = static_cast<int32_t>(std::strlen(token));
    const int32_t found =
        findNoCase(region.bytes + valueStart, static_cast<int32_t>(region.length - valueStart),
                   token, tokenLength);
    if (found == static_cast<int32_t>(region.length - valueStart)) return false;
    const uint32_t at = valueStart + static_cast<uint32_t>(found);
    const bool startsWell =
        at == valueStart || region.bytes[at - 1] == ',' || region.bytes[at - 1] == ' ';
    return startsWell && endsToken(region, at + static_cast<uint32_t>(tokenLength));
}

// A Content-Length value: one to ten digits, no sign, within 31 bits, ended
// by the end of the region, a space or CR LF. -1 when invalid.
int64_t readContentLength(const Region& region, uint32_t valueStart) {
    uint32_t i = valueStart;
    int64_t value = 0;
    while (i < region.length && region.bytes[i] >= '0' && region.bytes[i] <= '9') {
        // An eleventh digit rejects the value, so the sum stays below 10^10. "4294967296" has ten
        // digits but exceeds INT32_MAX and is rejected, and "12abc" fails endsToken.
        if (i - valueStart == 10) return -1;
        value = value * 10 + (region.bytes[i] - '0');
        ++i;
    }
    if (i == valueStart || value > INT32_MAX || !endsToken(region, i)) return -1;
    return value;
}

// Reads exactly one digit of the given value (any digit when want < 0).
bool oneDigit(const uint8_t* text, uint32_t available, int32_t want) {
    uint32_t consumed = 0;
    const int32_t value = parseDecimal(text, available, &consumed);
    return consumed == 1 && (want < 0 || value == want);
}

// Validates the first line and reads the headers of a complete block.
// Returns the result flags, or 0 when the block is rejected.
uint32_t readBlock(const HttpCodec* codec, HttpParseState* state, FrameState* frame,
                   ParseOutputs* outputs) {
    const uint8_t* block = state->headPtr;
    // The trailing CR LF CR LF is dropped. parseHead guarantees headLength > 4.
    const uint32_t L = state->headLength - 4;
    uint32_t e = 0;
    while (e < L && !(block[e] == '\r' && e + 1 < L && block[e + 1] == '\n')) ++e;
    outputs->blockLength = state->headLength;
    outputs->lineLength = e;
    if (e == 0) return 0;

    const uint32_t p =
        static_cast<uint32_t>(findNoCase(block, static_cast<int32_t>(e), codec->versions[0], 4));
    // p + 8 <= e keeps the whole "HTTP/d.d" inside the first line, and the major digit must be 1.
    // When nothing is found, p equals e and the line is rejected.
    if (p >= e || p + 8 > e || block[p + 4] != '/') return 0;
    if (!oneDigit(block + p + 5, e - (p + 5), 1) || block[p + 6] != '.' ||
        !oneDigit(block + p + 7, e - (p + 7), -1)) {
        return 0;
    }
    const uint32_t q = p + 8;
    uint32_t result = ParseHead;
    // A line starting with the version is a status line; anything before the version makes it a
    // request line.
    const bool request = p != 0;
    if (request) {
        if (q != e) return 0;
        result |= ParseRequest;
    } else {
        // Example "HTTP/1.1 200 OK": q is 8, spaces are skipped to 9, exactly three digits are
        // read, and byte 12 is a space, giving statusCode 200.
        if (q + 3 >= e || block[q] != ' ') return 0;
        uint32_t i = q + 1;
        while (i < e && block[i] == ' ') ++i;
        uint32_t consumed = 0;
        const int32_t status = parseDecimal(block + i, e - i, &consumed);
        if (consumed != 3 || !(i + 3 == e || block[i + 3] == ' ')) return 0;
        state->statusCode = status;
    }

    // Headers exist only when more than one CR LF follows the first line.
    if (e + 2 < L) {
        const Region region{block + e, L - e};
        const uint32_t connection =
            findHeaderValue(region, codec->headerNames[HeaderConnection], nullptr);
        const uint32_t upgrade =
            findHeaderValue(region, codec->headerNames[HeaderUpgrade], nullptr);
        // An upgrade needs the Upgrade token in Connection, websocket in Upgrade, and a key
        // header: Sec-WebSocket-Key for requests, Sec-WebSocket-Accept for responses. Without the
        // key, the block is handled as a plain message.
        if (connection != kAbsent && upgrade != kAbsent &&
            valueHasToken(region, connection, codec->tokens[TokenUpgrade]) &&
            valueHasToken(region, upgrade, codec->tokens[TokenWebsocket])) {
            const uint32_t key = findHeaderValue(
                region,
                codec->headerNames[request ? HeaderSecWebSocketKey : HeaderSecWebSocketAccept],
                nullptr);
            if (key != kAbsent) {
                frame->keyLength = 0;
                // At most sizeof(frame->key) bytes are copied, stopping at a space or CR. A longer
                // value is cut.
                for (uint32_t i = key; i < region.length && frame->keyLength < sizeof(frame->key);
                     ++i) {
                    if (region.bytes[i] == ' ' || region.bytes[i] == '\r') break;
                    frame->key[frame->keyLength++] = region.bytes[i];
                }
                // The bytes after this block are parsed as frames, and the block counts as
                // complete.
                state->stage = StageFrameHead;
                state->contentLength = 0;
                return result | ParseUpgrade | ParseDone;
            }
        }
        const uint32_t length =
            findHeaderValue(region, codec->headerNames[HeaderContentLength], "Content Length");
        if (length != kAbsent) {
            const int64_t value = readContentLength(region, length);
            // An invalid Content-Length rejects the whole block rather than being ignored.
            if (value < 0) return 0;
            state->contentLength = static_cast<int32_t>(value);
        }
    }
    state->bodyReceived = 0;
    // contentLength was zeroed before readBlock, so a block without Content-Length ends the
    // message here with ParseDone.
    if (state->contentLength != 0) {
        state->stage = StageBody;
        return result | ParseLength;
    }
    return result | ParseDone;
}

uint32_t parseHead(const HttpCodec* codec, HttpParseState* state, FrameState* frame,
                   ParseOutputs* outputs) {
    const uint8_t* input = outputs->rest;
    const uint32_t length = outputs->restLength;
    outputs->restLength = 0;  // every way out below but the complete block drops the rest

    uint32_t i = 0;
    // counter runs 0 to 4 along CR, LF, CR, LF and survives across calls, so a terminator split
    // between inputs is still found. A CR in any state other than 0 or 2 resets it to 0, as does
    // any other byte.
    for (; i < length && state->counter < 4; ++i) {
        const uint8_t byte = input[i];
        if (byte >= 0x80) {
            // A high byte poisons the block: it can no longer complete.
            state->headLength = state->headCapacity;
            // In copy mode the block is already full, so any absorb fails and the call returns 0.
            return (i > 0 && absorbBlockBytes(state, input, i)) ? uint32_t{ParseMore} : 0u;
        }
        const int32_t c = state->counter;
        if (byte == '\r') {
            state->counter = (c == 0) ? 1 : (c == 2 ? 3 : 0);
        } else if (byte == '\n') {
            state->counter = (c == 1) ? 2 : (c == 3 ? 4 : 0);
        } else {
            state->counter = 0;
        }
    }
    // No terminator yet. The scanned bytes are kept and ParseMore asks for more; 0 when they
    // cannot be kept.
    if (state->counter < 4)
        return (i > 0 && absorbBlockBytes(state, input, i)) ? uint32_t{ParseMore} : 0u;

    state->counter = 0;
    // A block of only the terminator, which has an empty first line, is rejected before readBlock
    // subtracts 4.
    if (uint64_t{state->headLength} + i <= 4) return 0;
    if (!absorbBlockBytes(state, input, i)) return 0;
    state->contentLength = 0;
    const uint32_t result = readBlock(codec, state, frame, outputs);
    if (result == 0) return 0;
    // Input after the terminator is handed back so that a body arriving in the same read
    // continues.
    outputs->rest = input + i;
    outputs->restLength = length - i;
    return result;
}

uint32_t parseBody(HttpParseState* state, ParseOutputs* outputs) {
    // Positive, because StageBody is entered only with contentLength non-zero and bodyReceived
    // below it. Example: contentLength 10, received 4 and 20 bytes of input give n = 6, 14 bytes
    // of rest, and ParseDone.
    const uint32_t remaining = static_cast<uint32_t>(state->contentLength - state->bodyReceived);
    const uint32_t n = outputs->restLength < remaining ? outputs->restLength : remaining;
    outputs->bodyPtr = outputs->rest;
    outputs->bodyLength = n;
    outputs->rest += n;
    outputs->restLength -= n;
    state->bodyReceived += static_cast<int32_t>(n);
    uint32_t result = ParseBody;
    if (state->bodyReceived == state->contentLength) {
        result |= ParseDone;
        state->headLength = 0;
        state->stage = StageHead;
    }
    return result;
}

uint32_t completeFrame(HttpParseState* state, const FrameState* frame) {
    state->stage = StageFrameHead;
    // Bit 0x80 of the first frame byte is the WebSocket final-fragment flag. Either way the next
    // frame header follows.
    return (frame->frameByte0 & 0x80) ? ParseDone : ParseFragment;
}

// After the length is known: a mask key may follow, then the payload.
uint32_t beginPayload(HttpParseState* state, FrameState* frame) {
    const bool masked = (frame->frameByte1 & 0x80) != 0;
    // A masked empty frame still carries four mask bytes, so the frame is not complete yet.
    if (frame->payloadLength == 0) {
        if (!masked) return completeFrame(state, frame);
        frame->maskKey = 0;
        state->stage = StageFrameMask;
        return ParseMore;
    }
    frame->payloadDone = 0;
    if (masked) {
        frame->maskKey = 0;
        state->stage = StageFrameMask;
    } else {
        state->stage = StageFramePayload;
    }
    return ParseFrameLength;
}

// Takes bytes of a fixed-size field; true once it is complete.
template <typename Take>
bool takeFieldBytes(HttpParseState* state, ParseOutputs* outputs, int32_t size, Take take) {
    // counter counts the bytes of the current field across calls. take sees each byte before
    // counter advances, so in StageFrameHead counter 0 selects frameByte0.
    while (state->counter < size && outputs->restLength > 0) {
        take(*outputs->rest);
        ++outputs->rest;
        --outputs->restLength;
        ++state->counter;
    }
    if (state->counter < size) return false;
    state->counter = 0;
    return true;
}

uint32_t parseFrameStage(HttpParseState* state, FrameState* frame, ParseOutputs* outputs) {
    switch (state->stage) {
        case StageFrameHead: {
            const bool complete = takeFieldBytes(state, outputs, 2, [&](uint8_t byte) {
                (state->counter == 0 ? frame->frameByte0 : frame->frameByte1) = byte;
            });
            if (!complete) return ParseMore;
            frame->payloadLength = 0;
            const uint8_t code = frame->frameByte1 & 0x7F;
            // 126 announces a 2-byte length and 127 an 8-byte one. Example: code 126 followed by
            // 0x01 0x00 gives payloadLength 256.
            if (code >= 126) {
                state->stage = StageFrameLength;
                return ParseMore;
            }
            frame->payloadLength = code;
            return beginPayload(state, frame);
        }
        case StageFrameLength: {
            const int32_t size = (frame->frameByte1 & 0x7F) == 126 ? 2 : 8;
            const bool complete = takeFieldBytes(state, outputs, size, [&](uint8_t byte) {
                frame->payloadLength = (frame->payloadLength << 8) | byte;
            });
            if (!complete) return ParseMore;
            return beginPayload(state, frame);
        }
        case StageFrameMask: {
            const bool complete = takeFieldBytes(state, outputs, 4, [&](uint8_t byte) {
                // The key is only stored. Payload bytes below are handed out as received.
                frame->maskKey = (frame->maskKey << 8) | byte;
            });
            if (!complete) return ParseMore;
            if (frame->payloadLength == 0) return completeFrame(state, frame);
            state->stage = StageFramePayload;
            return ParseMore;
        }
        case StageFramePayload: {
            const uint64_t remaining = frame->payloadLength - frame->payloadDone;
            // n is limited by restLength, so the narrowing to 32 bits cannot lose bits.
            const uint32_t n = remaining < outputs->restLength ? static_cast<uint32_t>(remaining)
                                                               : outputs->restLength;
            frame->payloadDone += n;
            outputs->bodyPtr = outputs->rest;
            outputs->bodyLength = n;
            outputs->rest += n;
            outputs->restLength -= n;
            uint32_t result = ParseBody;
            if (frame->payloadDone == frame->payloadLength) result |= completeFrame(state, frame);
            return result;
        }
        default:
            // Not a stage this parser knows: drop the input.
            outputs->restLength = 0;
            return 0;
    }
}

}  // namespace

uint32_t HttpCodec::parse(const HttpCodec* codec, HttpParseState* state, FrameState* frame,
                          const uint8_t* input, uint32_t inputLength, ParseOutputs* outputs) {
    *outputs = ParseOutputs{0, 0, nullptr, 0, input, inputLength};
    if (inputLength == 0) return 0;

    if (state->stage == StageHead) {
        const uint32_t result = parseHead(codec, state, frame, outputs);
        // A head with a body continues into the body in the same call, so one input can yield
        // ParseHead and ParseBody together. An upgrade head carries ParseDone and returns first,
        // and its frames start on the next call.
        if ((result & ParseLength) && !(result & ParseDone) && outputs->restLength > 0) {
            return result | parseBody(state, outputs);
        }
        return result;
    }
    if (state->stage == StageBody) return parseBody(state, outputs);

    uint32_t result = 0;
    // The loop stops at each frame end and each payload stage either completes the frame or
    // consumes all input, so a call returns at most one body span.
    do {
        const uint32_t step = parseFrameStage(state, frame, outputs);
        // One rejecting stage discards the flags gathered so far in this call.
        if (step == 0) return 0;
        result |= step;
    } while (outputs->restLength > 0 && !(result & (ParseDone | ParseFragment)));
    return result;
}

// Reads a response's first line on its own. It returns the bytes through its CR LF, or 0 when the
// line is incomplete or malformed.
uint32_t readStatusLine(const HttpCodec* codec, const uint8_t* text, uint32_t length,
                        int32_t* status, const uint8_t** reason, uint32_t* reasonLength) {
    if (length < 2) return 0;
    uint32_t n = 0;
    while (n + 1 < length && !(text[n] == '\r' && text[n + 1] == '\n')) ++n;
    if (n + 1 >= length) return 0;
    // The version must be exactly the first eight bytes, followed by a space, and the line must be
    // at least ten bytes long.
    const bool versionOk = n > 9 && text[8] == ' ' &&
                           (findNoCase(text, 8, codec->versions[1], 8) == 0 ||
                            findNoCase(text, 8, codec->versions[0], 8) == 0);
    if (!versionOk) return 0;
    uint32_t i = 9;
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) return 0;
    uint32_t consumed = 0;
    *status = parseDecimal(text + i, n - i, &consumed);
    i += consumed + 1;  // the byte after the number is not examined
    while (i < n && text[i] == ' ') ++i;
    if (i >= n) return 0;
    *reason = text + i;
    *reasonLength = n - i;
    // Example "HTTP/1.1 200 OK\r\n": n is 15, status 200, the reason "OK" has length 2, and the
    // call returns 17.
    return n + 2;
}
