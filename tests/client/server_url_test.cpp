#include "client/server_url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UrlCase {
    const char16_t* typed;
    const char* host;
    int32_t port;
    const char* path;
    bool usable;
};

TEST(ServerUrl, Splits) {
    const UrlCase cases[] = {
        {u"127.0.0.1:9000/test/", "127.0.0.1", 9000, "test", true},
        {u"http://streamhost/live", "streamhost", 80, "live", true},
        {u"HTTP://host/x", "host", 80, "x", true},
        {u"host:81/", "host", 81, "", true},
        {u"a:b:82/x", "a:b", 82, "x", true},
        {u"host:9000/a/b", "host", 9000, "a", true},
        {u"plainhost", "plainhost", 80, "", true},
        {u":9000/test", "", 9000, "test", false},
        {u"/test", "", 80, "test", false},
        {u"", "", 80, "", false},
        {u"ho st:80/x", "ho st", 80, "x", false},
        {u"host\r\nX-Evil: 1/x", "host\r\nX-Evil", 0, "x", false},
        {u"h\u00E9st/x", "h\xE9st", 80, "x", false},
        {u"h\u4E2D/x", "h\x2D", 80, "x", true},  // units are cut to their low 8 bits
    };
    for (const UrlCase& c : cases) {
        char text[256], host[kHostCapacity], path[kPathCapacity];
        int32_t port = -1;
        narrowServerUrl(c.typed, text);
        EXPECT_EQ(splitServerUrl(text, host, path, &port), c.usable) << text;
        EXPECT_STREQ(host, c.host) << text;
        EXPECT_EQ(port, c.port) << text;
        EXPECT_STREQ(path, c.path) << text;
    }
}

TEST(ServerUrl, HostAndPathAreCutTo127Bytes) {
    const std::string longHost(300, 'h');
    const std::string url = longHost + "/" + std::string(200, 'p');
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
