#include "http/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class Parser : public ::testing::Test {
  protected:
    void SetUp() override { HttpCodec::init(&codec); }

    uint32_t feed(const uint8_t* data, uint32_t length) {
        return HttpCodec::parse(&codec, &state, &frame, data, length, &out);
    }
    uint32_t feed(const Bytes& data) { return feed(data.data(), uint32_t(data.size())); }
    std::string body() const {
        return std::string(reinterpret_cast<const char*>(out.bodyPtr), out.bodyLength);
    }

    HttpCodec codec;
    HttpParseState state{};
    FrameState frame{};
    ParseOutputs out{};
};

const std::string kOk5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST_F(Parser, ResponseWithBodyInOnePiece) {
    const Bytes message = bytes(kOk5);
    EXPECT_EQ(feed(message), ParseHead | ParseLength | ParseBody | ParseDone);
    EXPECT_EQ(body(), "hello");
    EXPECT_EQ(out.restLength, 0u);
    EXPECT_EQ(state.statusCode, 200);
    EXPECT_EQ(out.blockLength, 38u);
    EXPECT_EQ(out.lineLength, 15u);
    EXPECT_EQ(state.stage, StageHead);
}

TEST_F(Parser, BodySplitAnywhere) {
    const Bytes message = bytes(kOk5);
    for (uint32_t cut = 39; cut < message.size(); ++cut) {
        state = HttpParseState{};
        EXPECT_EQ(feed(message.data(), cut), ParseHead | ParseLength | ParseBody);
        std::string collected = body();
        EXPECT_EQ(feed(message.data() + cut, uint32_t(message.size() - cut)),
                  ParseBody | ParseDone);
        collected += body();
        EXPECT_EQ(collected, "hello");
    }
}

TEST_F(Parser, HeaderSplitInReferenceModeCannotBeJoined) {
    const Bytes message = bytes(kOk5);
    const Bytes second(message.begin() + 10, message.end());  // another address
    EXPECT_EQ(feed(message.data(), 10), ParseMore);
    EXPECT_EQ(feed(second), 0u);
    EXPECT_EQ(out.restLength, 0u);
    // Contiguous pieces of one buffer do join.
    state = HttpParseState{};
    EXPECT_EQ(feed(message.data(), 10), ParseMore);
    EXPECT_EQ(feed(message.data() + 10, uint32_t(message.size() - 10)),
              ParseHead | ParseLength | ParseBody | ParseDone);
}

TEST_F(Parser, HeaderSplitAnywhereInCopyMode) {
    const Bytes message = bytes(kOk5);
    for (uint32_t cut = 1; cut < 38; ++cut) {
        uint8_t head[64];
        state = HttpParseState{};
        state.headPtr = head;
        state.headCapacity = sizeof(head);
        const Bytes first(message.begin(), message.begin() + cut);
        const Bytes second(message.begin() + cut, message.end());
        EXPECT_EQ(feed(first), ParseMore) << cut;
        EXPECT_EQ(feed(second), ParseHead | ParseLength | ParseBody | ParseDone) << cut;
        EXPECT_EQ(body(), "hello");
        EXPECT_EQ(state.headPtr, head);
    }
}

TEST_F(Parser, CopyModeRejectsABlockLargerThanItsBuffer) {
    uint8_t head[16];
    state.headPtr = head;
    state.headCapacity = sizeof(head);
    EXPECT_EQ(feed(bytes(kOk5)), 0u);
    EXPECT_EQ(out.restLength, 0u);
}

struct LineCase {
    const char* message;
    uint32_t result;  // 0: rejected
};

TEST_F(Parser, FirstLines) {
    const LineCase cases[] = {
        {"HTTP/1.1 200\r\n\r\n", ParseHead | ParseDone},
        {"GET /chat HTTP/1.1\r\n\r\n", ParseRequest | ParseHead | ParseDone},
        {"GET /chat HTTP/1.1 x\r\n\r\n", 0},
        {"HTTP/2.0 200 OK\r\n\r\n", 0},
        {"http/1.0 404 Not Found\r\n\r\n", ParseHead | ParseDone},
        {"HTTP/1.1  204\r\n\r\n", ParseHead | ParseDone},
        {"HTTP/1.1 2000 OK\r\n\r\n", 0},
        {"HTTP/1.1 20 OK\r\n\r\n", 0},
        {"HTTP/1.12 200 OK\r\n\r\n", 0},
        {"\r\n\r\n", 0},
        {"x\r\n\r\n", 0},
    };
    for (const LineCase& c : cases) {
        state = HttpParseState{};
        EXPECT_EQ(feed(bytes(c.message)), c.result) << c.message;
    }
}

TEST_F(Parser, ContentLengthForms) {
    const LineCase cases[] = {
        {"HTTP/1.1 200 OK\r\ncontent length: 3\r\n\r\nabc",
         ParseHead | ParseLength | ParseBody | ParseDone},
        {"HTTP/1.1 200 OK\r\nContent-Length:3 \r\n\r\nabc",
         ParseHead | ParseLength | ParseBody | ParseDone},
        {"HTTP/1.1 200 OK\r\nX: 1\r\nCONTENT-LENGTH:   3\r\nY: 2\r\n\r\nabc",
         ParseHead | ParseLength | ParseBody | ParseDone},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", ParseHead | ParseDone},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", ParseHead | ParseDone},
        {"HTTP/1.1 200 OK\r\nContent-Length:   \r\n\r\n", ParseHead | ParseDone},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\nabc", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: -0\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n\r\n", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 00000000001\r\n\r\nx", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n", ParseHead | ParseLength},
    };
    for (const LineCase& c : cases) {
        state = HttpParseState{};
        const Bytes input = bytes(c.message);
        EXPECT_EQ(feed(input), c.result) << c.message;
        if (c.result & ParseBody) {
            EXPECT_EQ(body(), "abc") << c.message;
        }
    }
}

TEST_F(Parser, TwoResponsesInOneInput) {
    const Bytes input = bytes(kOk5 + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(feed(input), ParseHead | ParseLength | ParseBody | ParseDone);
    EXPECT_EQ(body(), "hello");
    ASSERT_GT(out.restLength, 0u);
    resetAfterMessage(&state);
    EXPECT_EQ(feed(out.rest, out.restLength), ParseHead | ParseLength | ParseBody | ParseDone);
    EXPECT_EQ(body(), "hi");
}

TEST_F(Parser, HighByteInAHeaderBlock) {
    EXPECT_EQ(feed(bytes("HTTP/1.1 200 OK\r\nX: \xC3\xA9\r\n\r\n")), ParseMore);
    EXPECT_EQ(out.restLength, 0u);
}

TEST_F(Parser, WebSocketUpgradeThenFrames) {
    Bytes input = bytes(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    const Bytes frames = {0x81, 0x05, 'h', 'e', 'l', 'l', 'o'};
    input.insert(input.end(), frames.begin(), frames.end());
    EXPECT_EQ(feed(input), ParseHead | ParseUpgrade | ParseDone);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.key), frame.keyLength),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(state.stage, StageFrameHead);
    EXPECT_EQ(state.statusCode, 101);
    resetAfterMessage(&state);
    EXPECT_EQ(feed(out.rest, out.restLength), ParseFrameLength | ParseBody | ParseDone);
    EXPECT_EQ(body(), "hello");
}

TEST_F(Parser, UpgradeNeedsItsKeyHeader) {
    EXPECT_EQ(
        feed(bytes("GET /chat HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n")),
        ParseRequest | ParseHead | ParseUpgrade | ParseDone);
    EXPECT_EQ(frame.keyLength, 24u);
    state = HttpParseState{};
    EXPECT_EQ(feed(bytes("HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n")),
              ParseHead | ParseDone);
    EXPECT_EQ(state.stage, StageHead);
}

struct FrameCase {
    Bytes input;
    uint32_t result;
    std::string payload;
};

TEST_F(Parser, Frames) {
    const FrameCase cases[] = {
        {{0x81, 0x05, 'a', 'b', 'c', 'd', 'e'}, ParseFrameLength | ParseBody | ParseDone, "abcde"},
        {{0x01, 0x02, 'x', 'y'}, ParseFrameLength | ParseBody | ParseFragment, "xy"},
        {{0x88, 0x00}, ParseDone, ""},
        {{0x82, 0x7E, 0x01, 0x00}, ParseMore | ParseFrameLength, ""},
        {{0x82, 0x85, 1, 2, 3, 4, 'm', 'a', 's', 'k', 'd'},
         ParseFrameLength | ParseMore | ParseBody | ParseDone,
         "maskd"},
        {{0x82, 0x80, 9, 9, 9, 9}, ParseMore | ParseDone, ""},
        {{0x82, 0x7F, 0, 0, 0, 0, 0, 0, 0, 2, 'o', 'k'},
         ParseMore | ParseFrameLength | ParseBody | ParseDone,
         "ok"},
    };
    for (const FrameCase& c : cases) {
        state = HttpParseState{};
        state.stage = StageFrameHead;
        frame = FrameState{};
        EXPECT_EQ(feed(c.input), c.result);
        EXPECT_EQ(body(), c.payload);
        if (c.input[1] & 0x80) {
            const uint32_t key =
                uint32_t(c.input[2]) << 24 | c.input[3] << 16 | c.input[4] << 8 | c.input[5];
            EXPECT_EQ(frame.maskKey, key) << "the payload stays as received, the key beside it";
        }
    }
}

TEST_F(Parser, FrameHeadSplitAfterItsFirstByte) {
    state.stage = StageFrameHead;
    const Bytes input = {0x82, 0x7E, 0x01, 0x00};
    EXPECT_EQ(feed(input.data(), 1), ParseMore);
    EXPECT_EQ(out.restLength, 0u);
    EXPECT_EQ(feed(input.data() + 1, 3), ParseMore | ParseFrameLength);
    EXPECT_EQ(frame.payloadLength, 256u);
    EXPECT_EQ(state.stage, StageFramePayload);
}

TEST_F(Parser, StatusLineReader) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    int32_t status = 0;
    const uint8_t* reason = nullptr;
    uint32_t reasonLength = 0;
    EXPECT_EQ(readStatusLine(&codec, reinterpret_cast<const uint8_t*>(ok.data()),
                             uint32_t(ok.size()), &status, &reason, &reasonLength),
              17u);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reason), reasonLength), "OK");
    for (const std::string bad :
         {"HTTP/1.1 200\r\n", "HTTP/1.1 200 OK", "HTTP/2.0 200 OK\r\n", "H"}) {
        EXPECT_EQ(readStatusLine(&codec, reinterpret_cast<const uint8_t*>(bad.data()),
                                 uint32_t(bad.size()), &status, &reason, &reasonLength),
                  0u)
            << bad;
    }
}

}  // namespace
