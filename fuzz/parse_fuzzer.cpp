// Feeds arbitrary bytes to HttpCodec::parse, split at arbitrary points, in
// both storage modes of the header block, and checks that every pointer the
// parser hands out lies inside the input it was given and that it always
// makes progress.
//
// Input layout: byte 0 chooses the mode (bit 0: copy mode, bit 1: every
// piece in its own allocation, bits 2-7: header buffer size), byte 1 seeds
// the split points, the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "http/parser.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "parser invariant broken: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) fail(what);
}

uint32_t nextSplit(uint32_t* seed) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 16) & 0x3F;
}

volatile uint8_t sink;

void touch(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) sink = bytes[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool copyMode = data[0] & 1;
    const bool separatePieces = data[0] & 2;
    const uint32_t headCapacity = 16u + (data[0] >> 2) * 64u;
    uint32_t seed = data[1];
    const uint8_t* stream = data + 2;
    const uint32_t streamLength = static_cast<uint32_t>(size - 2);

    HttpCodec codec;
    HttpCodec::init(&codec);
    HttpParseState state{};
    FrameState frame{};
    std::unique_ptr<uint8_t[]> head(new uint8_t[headCapacity]);
    auto attach = [&] {
        if (!copyMode) return;
        state.headPtr = head.get();
        state.headCapacity = headCapacity;
    };
    attach();

    // One exact-size allocation for the whole stream (pieces contiguous, as
    // successive reads into one buffer), or one per piece; all live until the
    // end, so any read outside them is reported.
    std::vector<std::unique_ptr<uint8_t[]>> pieces;
    std::unique_ptr<uint8_t[]> whole(new uint8_t[streamLength ? streamLength : 1]);
    std::memcpy(whole.get(), stream, streamLength);

    uint32_t offset = 0;
    while (offset < streamLength) {
        uint32_t length = 1 + nextSplit(&seed);
        if (length > streamLength - offset) length = streamLength - offset;
        const uint8_t* piece = whole.get() + offset;
        if (separatePieces) {
            pieces.emplace_back(new uint8_t[length]);
            std::memcpy(pieces.back().get(), stream + offset, length);
            piece = pieces.back().get();
        }
        offset += length;

        const uint8_t* input = piece;
        uint32_t inputLength = length;
        while (inputLength > 0) {
            ParseOutputs out{};
            const uint32_t result =
                HttpCodec::parse(&codec, &state, &frame, input, inputLength, &out);
            const uint8_t* end = input + inputLength;
            check(out.restLength <= inputLength, "rest longer than the input");
            if (out.restLength > 0) {
                check(out.rest >= input && out.rest + out.restLength == end,
                      "rest outside the input");
            }
            if (result & ParseBody) {
                check(out.bodyPtr >= input && out.bodyPtr + out.bodyLength <= end,
                      "body outside the input");
                touch(out.bodyPtr, out.bodyLength);
            }
            if (result & ParseHead) {
                check(out.blockLength >= 5 && out.lineLength < out.blockLength, "block lengths");
                if (copyMode) {
                    check(state.headPtr == head.get() && out.blockLength <= headCapacity,
                          "copied block");
                    touch(state.headPtr, out.blockLength);
                }
            }
            if (copyMode) check(state.headLength <= headCapacity, "block past its buffer");
            check(state.contentLength >= 0, "negative content length");
            if (state.stage == StageBody) {
                check(state.bodyReceived >= 0 && state.bodyReceived < state.contentLength,
                      "body count");
            }
            check(frame.keyLength <= sizeof(frame.key), "key length");
            if (result == 0) break;
            if (result & ParseDone) {
                resetAfterMessage(&state);
                attach();
            }
            check(out.restLength < inputLength, "no progress");
            input = out.rest;
            inputLength = out.restLength;
        }
    }
    return 0;
}
