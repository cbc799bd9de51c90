#include "http/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http/http_codec.h"

namespace {

struct DecimalCase {
    const char* text;
    uint32_t maxLength;
    int32_t value;
    uint32_t consumed;
};

TEST(ParseDecimal, Table) {
    const DecimalCase cases[] = {
        {"9000/test/", 0, 9000, 4}, {"-12x", 0, -12, 3}, {"-x", 0, 0, 0}, {"x1", 0, 0, 0},
        {"8080abc", 2, 80, 2},      {"-", 0, 0, 0},      {"-0", 0, 0, 2}, {"", 0, 0, 0},
        {"4294967297", 0, 1, 10},   {"12", 1, 1, 1},
    };
    for (const DecimalCase& c : cases) {
        uint32_t consumed = 99;
        EXPECT_EQ(parseDecimal(reinterpret_cast<const uint8_t*>(c.text), c.maxLength, &consumed),
                  c.value)
            << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_EQ(parseDecimal(reinterpret_cast<const uint8_t*>("77"), 0, nullptr), 77);
}

struct WriteCase {
    int32_t value;
    uint32_t size, minimumWidth;
    const char* written;
    int32_t result;
};

TEST(WriteDecimal, Table) {
    const WriteCase cases[] = {
        {7, 0, 2, "07", 2},    {2021, 0, 2, "2021", 4}, {-45, 0, 0, "-45", 3},
        {0, 0, 0, "0", 1},     {5, 0, 2, "05", 2},      {123, 2, 0, "12", 3},
        {123, 4, 0, "123", 3}, {5, 1, 3, "", 3},        {INT32_MIN, 0, 0, "-2147483648", 11},
    };
    for (const WriteCase& c : cases) {
        char out[16];
        std::memset(out, 0, sizeof(out));
        EXPECT_EQ(writeDecimal(c.value, out, c.size, c.minimumWidth), c.result) << c.value;
        EXPECT_EQ(std::string(out), c.written) << c.value;
    }
    char guard[4] = {'x', 'x', 'x', 'x'};
    writeDecimal(123, guard, 2, 0);
    EXPECT_EQ(guard[2], 'x') << "no terminator past the size";
}

TEST(FindNoCase, Table) {
    const uint8_t* haystack = reinterpret_cast<const uint8_t*>("content-length: 5");
    EXPECT_EQ(findNoCase(haystack, 17, "Content-Length", 0), 0);
    EXPECT_EQ(findNoCase(haystack, 17, "LENGTH", 6), 8);
    EXPECT_EQ(findNoCase(haystack, 2, "abc", 3), 2);
    EXPECT_EQ(findNoCase(haystack, 17, "x", 1), 17);
    EXPECT_EQ(findNoCase(haystack, 0, "c", 1), 0);
    const uint8_t withNul[] = {'a', 0, 'B', 'c'};
    EXPECT_EQ(findNoCase(withNul, 4, "bC", 2), 2);
    // Only A-Z fold: '[' (0x5B) is not '{' (0x7B).
    const uint8_t brackets[] = {'['};
    EXPECT_EQ(findNoCase(brackets, 1, "{", 1), 1);
}

TEST(CopyText, CopiesWithTerminator) {
    char out[8];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(copyText(out, "abc"), 3u);
    EXPECT_STREQ(out, "abc");
}

TEST(HttpCodec, TablesHoldTheirTexts) {
    HttpCodec codec;
    HttpCodec::init(&codec);
    EXPECT_STREQ(codec.months[0], "Jan");
    EXPECT_STREQ(codec.months[11], "Dec");
    EXPECT_STREQ(codec.weekdays[0], "Sun");
    EXPECT_STREQ(codec.versions[0], "HTTP/1.0");
    EXPECT_STREQ(codec.versions[1], "HTTP/1.1");
    EXPECT_STREQ(codec.methods[0], "GET");
    EXPECT_STREQ(codec.methods[7], "OPTIONS");
    const std::pair<int, const char*> headers[] = {{0, "Server"},
                                                   {1, "Host"},
                                                   {2, "Date"},
                                                   {3, "User-Agent"},
                                                   {6, "Accept"},
                                                   {8, "Accept-Language"},
                                                   {20, "Content-Length"},
                                                   {27, "Connection"},
                                                   {29, "Proxy-Authorization"},
                                                   {36, "Upgrade"},
                                                   {37, "Sec-WebSocket-Key"},
                                                   {38, "Sec-WebSocket-Accept"}};
    for (const auto& header : headers) EXPECT_STREQ(codec.headerNames[header.first], header.second);
    for (int empty : {13, 14, 33, 34, 35}) EXPECT_EQ(codec.headerNames[empty], nullptr);
    EXPECT_STREQ(codec.tokens[1], "Basic");
    EXPECT_STREQ(codec.tokens[2], "Keep-Alive");
    EXPECT_STREQ(codec.tokens[8], "Upgrade");
    EXPECT_STREQ(codec.tokens[9], "websocket");
}

}  // namespace
