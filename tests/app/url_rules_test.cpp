// The URL box's rules: the "http://" search, the case-blind comparison, and
// what a submission does to the edit text, the server URL, the connection
// request and the history.
#include "app/url_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_context.h"

namespace {

TEST(UrlRules, FindHttpPrefix) {
    struct Case {
        std::u16string text;
        size_t expected;
    };
    const Case cases[] = {
        {u"http://a/", 0},    {u"HtTp://a/", 0},  {u"xhttp://", 1},
        {u"a b HTTP://c", 4}, {u"http:/", 6},     {u"", 0},
        {u"https://a/", 10},  {u"http:\\\\a", 8}, {u"hTTP:/", 6},
    };
    for (const Case& c : cases) {
        // The failure message narrows each UTF-16 unit to one byte, which reads correctly only
        // because every text here is ASCII.
        EXPECT_EQ(findHttpPrefix(c.text.data(), c.text.size()), c.expected)
            << std::string(c.text.begin(), c.text.end());
    }
}

TEST(UrlRules, CompareNoCaseFoldsAsciiLettersOnly) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int sign;
    };
    // Texts that share a prefix order the shorter first, and anything outside A-Z compares by raw
    // unit value, so U+00C9 stays below U+00E9.
    const Case cases[] = {
        {u"Host:9000/Test/", u"host:9000/test/", 0},
        {u"abc", u"abd", -1},
        {u"abd", u"ABC", 1},
        {u"ab", u"abc", -1},
        {u"abc", u"ab", 1},
        {u"", u"", 0},
        {u"[", u"{", -1},  // 91 and 123: only A-Z fold
        {u"\u00C9", u"\u00E9", -1},
    };
    // Maps any int to -1, 0 or 1, so only the sign of compareNoCase is checked; for example 5
    // gives 1 - 0 = 1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(compareNoCase(c.a.data(), c.a.size(), c.b.data(), c.b.size())), c.sign);
        // A length of 0 reads up to the terminating zero.
        EXPECT_EQ(sign(compareNoCase(c.a.c_str(), 0, c.b.c_str(), 0)), c.sign);
    }
}

// Builds the string from the buffer up to its first zero unit.
std::u16string serverUrl(AppContext* context) {
    char16_t url[kServerUrlUnits];
    AppContext::copyServerUrl(context, url);
    return url;
}

std::u16string repeat(char16_t unit, size_t count) {
    return std::u16string(count, unit);
}

TEST(UrlRules, Submissions) {
    struct Case {
        const char* what;
        StringList history;
        std::u16string typed;
        std::u16string editAfter;
        StringList historyAfter;
        bool connect;
        bool historyChanged;
    };
    // "h:1/" is 4 units plus 251 x's, 255 in all; appending "y" makes 256, the first length that
    // is refused.
    const std::u16string longest = u"h:1/" + repeat(u'x', 251);  // 255 units
    // The history keeps one entry per case-blind text. A match already at the top connects but
    // leaves the history as it was. A later match is replaced by the typed spelling at the top.
    const Case cases[] = {
        {"capital HTTP:// is taken off",
         {u"a:1/"},
         u"HTTP://127.0.0.1:9000/live/",
         u"127.0.0.1:9000/live/",
         {u"127.0.0.1:9000/live/", u"a:1/"},
         true,
         true},
        {"exactly http:// empties the box and does nothing else",
         {u"a:1/"},
         u"http://",
         u"",
         {u"a:1/"},
         false,
         false},
        {"no slash: no connection, history untouched",
         {u"a:1/"},
         u"127.0.0.1:9000",
         u"127.0.0.1:9000",
         {u"a:1/"},
         false,
         false},
        {"empty", {}, u"", u"", {}, false, false},
        {"256 units are refused", {}, longest + u"y", longest + u"y", {}, false, false},
        {"255 units are taken", {}, longest, longest, {longest}, true, true},
        {"the first entry again, in other letters",
         {u"Host:1/A/", u"b:2/"},
         u"host:1/a/",
         u"host:1/a/",
         {u"Host:1/A/", u"b:2/"},
         true,
         false},
        {"a later entry moves to the top, as typed",
         {u"a:1/", u"b:2/", u"C:3/"},
         u"c:3/",
         u"c:3/",
         {u"c:3/", u"a:1/", u"b:2/"},
         true,
         true},
        {"another scheme stays",
         {},
         u"https://h:1/",
         u"https://h:1/",
         {u"https://h:1/"},
         true,
         true},
        {"an http:// further in stays",
         {},
         u"x http://h/",
         u"x http://h/",
         {u"x http://h/"},
         true,
         true},
    };
    // Each case gets a fresh context with the URL preset to "before:1/", so a refused submission
    // shows the old URL unchanged. Each case checks that the returned struct and the context's
    // flags agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppContext context;
        ASSERT_EQ(AppContext::init(&context), 0);
        AppContext::setServerUrl(&context, u"before:1/");
        std::u16string edit = c.typed;
        StringList history = c.history;
        const UrlSubmission result = submitUrl(&context, &edit, &history);
        EXPECT_EQ(edit, c.editAfter);
        EXPECT_EQ(history, c.historyAfter);
        EXPECT_EQ(result.connectRequested, c.connect);
        EXPECT_EQ(AppContext::testFlags(&context, ConnectWanted), c.connect);
        EXPECT_EQ(result.historyChanged, c.historyChanged);
        EXPECT_EQ(AppContext::testFlags(&context, UrlHistoryChanged), c.historyChanged);
        // Only an accepted text becomes the server URL.
        EXPECT_EQ(serverUrl(&context), c.connect ? c.editAfter : u"before:1/");
        // Closes the context so that no case leaks state into the next one.
        AppContext::close(&context);
    }
}

}  // namespace
