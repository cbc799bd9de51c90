#include "client/server_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UrlCase {
    const char16_t* typed;
    const char* host;
    int32_t port;
    const char* path;
};

TEST(ServerUrl, Splits) {
    const UrlCase cases[] = {
        {u"127.0.0.1:9000/test/", "127.0.0.1", 9000, "test"},
        {u"http://streamhost/live", "streamhost", 80, "live"},
        {u"HTTP://host/x", "host", 80, "x"},
        {u"host:81/", "host", 81, ""},
        {u"a:b:82/x", "a:b", 82, "x"},
        {u"host:9000/a/b", "host", 9000, "a"},
        {u"plainhost", "plainhost", 80, ""},
        {u"host:1/x", "host", 1, "x"},
        {u"host:65535/x", "host", 65535, "x"},
        {u"host:00080/x", "host", 80, "x"},
        {u"h\u4E2D/x", "h\x2D", 80, "x"},  // units are cut to their low 8 bits
    };
    for (const UrlCase& c : cases) {
        char text[256], host[kHostCapacity], path[kPathCapacity];
        int32_t port = -1;
        narrowServerUrl(c.typed, text);
        EXPECT_TRUE(splitServerUrl(text, host, path, &port)) << text;
        EXPECT_STREQ(host, c.host) << text;
        EXPECT_EQ(port, c.port) << text;
        EXPECT_STREQ(path, c.path) << text;
    }
}

// A host or port that would name another machine than the one typed, or
// that could reach the request head as a line of its own, is not used.
TEST(ServerUrl, UnusableHostsAndPorts) {
    const std::u16string longHost = std::u16string(128, u'h') + u":9000/x";
    const char16_t* cases[] = {
        u":9000/test",
        u"/test",
        u"",
        u"ho st:80/x",
        u"host\r\nX-Evil: 1/x",
        u"h\u00E9st/x",
        u"127.0.0.1:70000/x",  // would be 4464 in 16 bits
        u"127.0.0.1:-1/x",     // would be 65535
        u"127.0.0.1:0/x",
        u"127.0.0.1:65536/x",
        u"127.0.0.1:4294967376/x",  // wraps to 80 in 32 bits
        u"127.0.0.1:/x",
        u"127.0.0.1:+80/x",
        u"127.0.0.1:80a/x",
        u"127.0.0.1: 80/x",
        longHost.c_str(),
    };
    for (const char16_t* typed : cases) {
        char text[256], host[kHostCapacity], path[kPathCapacity];
        int32_t port = -1;
        narrowServerUrl(typed, text);
        EXPECT_FALSE(splitServerUrl(text, host, path, &port)) << text;
    }
}

TEST(ServerUrl, AHostOf127BytesIsUsedWholeAndThePathIsCut) {
    const std::string url = std::string(127, 'h') + "/" + std::string(200, 'p');
    char host[kHostCapacity], path[kPathCapacity];
    int32_t port = 0;
    EXPECT_TRUE(splitServerUrl(url.c_str(), host, path, &port));
    EXPECT_EQ(std::string(host), std::string(127, 'h'));
    EXPECT_EQ(std::string(path), std::string(127, 'p'));
}

TEST(ServerUrl, AtMost255UnitsAreTaken) {
    const std::u16string typed = u"host/" + std::u16string(400, u'p');
    char text[256];
    narrowServerUrl(typed.c_str(), text);
    EXPECT_EQ(std::string(text).size(), 255u);
}

}  // namespace
