// Parser throughput on the streams the client reads, fed in 64 KiB reads as
// the socket delivers them, with the header block copied as the client does;
// and the request writer's rate.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "http/parser.h"
#include "http/request_writer.h"

namespace {

// Each pass hands the parser slices of this size. A message that straddles a slice boundary has to
// be finished across calls, using the state kept between them.
constexpr uint32_t kReadSize = 65536;

// Appends whole copies of unit while the next one still fits, so the result is at most bytes long
// and is empty when unit alone is longer. For a 49-byte unit and 4 MiB that is 85,598 copies,
// 4,194,302 bytes.
std::vector<uint8_t> repeatUntil(const std::vector<uint8_t>& unit, size_t bytes) {
    std::vector<uint8_t> stream;
    while (stream.size() + unit.size() <= bytes)
        stream.insert(stream.end(), unit.begin(), unit.end());
    return stream;
}

// Parses the whole stream; returns the messages (or frames) completed.
int64_t parseStream(const HttpCodec& codec, const std::vector<uint8_t>& stream, bool frames) {
    HttpParseState state{};
    FrameState frame{};
    uint8_t head[8192];
    // For frame streams the state begins at the frame-head stage rather than expecting an HTTP
    // head.
    if (frames) state.stage = StageFrameHead;
    // Points the state at the 8 KiB head buffer. It runs again after every reset, so each message
    // starts with that buffer and its full capacity.
    auto attach = [&] {
        state.headPtr = head;
        state.headCapacity = sizeof(head);
    };
    attach();
    int64_t messages = 0;
    uint64_t bodyBytes = 0;
    for (size_t offset = 0; offset < stream.size(); offset += kReadSize) {
        const uint8_t* input = stream.data() + offset;
        uint32_t length = uint32_t(std::min<size_t>(kReadSize, stream.size() - offset));
        while (length > 0) {
            ParseOutputs out;
            const uint32_t result = HttpCodec::parse(&codec, &state, &frame, input, length, &out);
            // A zero result ends work on this read, and the loop moves to the next slice.
            if (result == 0) break;
            if (result & ParseBody) bodyBytes += out.bodyLength;
            // A completed message or a fragment each count once. The body byte total goes to
            // DoNotOptimize only so its accounting is kept.
            if (result & (ParseDone | ParseFragment)) ++messages;
            if (result & ParseDone) {
                resetAfterMessage(&state);
                attach();
            }
            // The parser reports where the unconsumed bytes start, and the loop continues on them
            // until the slice is used up.
            input = out.rest;
            length = out.restLength;
        }
    }
    benchmark::DoNotOptimize(bodyBytes);
    return messages;
}

void BM_ParseControlResponses(benchmark::State& state) {
    HttpCodec codec;
    HttpCodec::init(&codec);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    std::vector<uint8_t> unit(head.begin(), head.end());
    // The head's Content-Length of 10 matches these 10 bytes, so each unit is 39 + 10 = 49 bytes.
    const uint8_t body[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x2C};
    unit.insert(unit.end(), body, body + 10);
    const std::vector<uint8_t> stream = repeatUntil(unit, 4 << 20);
    int64_t messages = 0;
    for (auto _ : state) messages += parseStream(codec, stream, false);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    // kIsRate divides the message total over all iterations by the elapsed time.
    state.counters["responses/s"] =
        benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseControlResponses)->Unit(benchmark::kMillisecond);

void BM_ParseFrames(benchmark::State& state) {
    HttpCodec codec;
    HttpCodec::init(&codec);
    const uint32_t payload = uint32_t(state.range(0));
    std::vector<uint8_t> unit = {0x82};
    // Payloads up to 125 bytes fit in the length byte. Larger ones put 126 there and the length in
    // the next two bytes, high byte first, so 4096 gives 126, 0x10, 0x00 and a 4100-byte unit.
    if (payload <= 125) {
        unit.push_back(uint8_t(payload));
    } else {
        unit.push_back(0x7E);
        unit.push_back(uint8_t(payload >> 8));
        unit.push_back(uint8_t(payload));
    }
    unit.resize(unit.size() + payload, 0x5A);
    const std::vector<uint8_t> stream = repeatUntil(unit, 16 << 20);
    int64_t frames = 0;
    for (auto _ : state) frames += parseStream(codec, stream, true);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseFrames)->Arg(10)->Arg(125)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_BuildRequest(benchmark::State& state) {
    HttpCodec codec;
    HttpCodec::init(&codec);
    char out[kRequestHeadCapacity];
    // XOR with 1 flips the length between 85717 and 85716 on each call.
    int32_t length = 85717;
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildRequest(&codec, "127.0.0.1", length, out));
        length ^= 1;
    }
    state.counters["calls/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildRequest);

}  // namespace

BENCHMARK_MAIN();
