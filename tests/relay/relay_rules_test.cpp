// The relay's decisions, without sockets: what a frame may hold, what a
// channel may be called, what viewers see of the away text, what the
// streamer is told, which request goes where, and the command line.
#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <sstream>
#include <string>

#include "relay/away_text.h"
#include "relay/channel_name.h"
#include "relay/control_message.h"
#include "relay/fragment.h"
#include "relay/log_text.h"
#include "relay/options.h"
#include "relay/routes.h"
#include "relay/token.h"
#include "relay/web_assets.h"
#include "relay/wire.h"
#include "render/glyph_ramp.h"

namespace {

using namespace relay;

// Widens each relay glyph to one UTF-16 unit, so the match with the renderer's set holds only
// while every glyph is a single byte. The count must also equal kCandidateGlyphCount.
TEST(RelayWire, TheGlyphSetIsTheRenderersCandidateSet) {
    const std::u16string relayGlyphs(relay::kCandidateGlyphs.begin(),
                                     relay::kCandidateGlyphs.end());
    EXPECT_EQ(relayGlyphs, std::u16string(::kCandidateGlyphs));
    EXPECT_EQ(relay::kCandidateGlyphs.size(), ::kCandidateGlyphCount);
}

// Only glyphs from the candidate set, the exact lowercase &nbsp; and <br/> forms, and the empty
// string pass. Near-misses in case, spacing or a missing semicolon fail, as do other entities,
// quotes, control characters, non-ASCII bytes, and a trailing '&' or '<'.
TEST(RelayFragment, AcceptsGlyphsSpaceCellsAndRowBreaksOnly) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {std::string(relay::kCandidateGlyphs), true},
        {"#&nbsp;<br/>&nbsp;#", true},
        {"", true},
        {"<br/><br/>", true},
        {"<script>alert(1)</script>", false},
        {"<br>", false},
        {"<br/ >", false},
        {"<BR/>", false},
        {"&amp;", false},
        {"&lt;b&gt;", false},
        {"&nbsp", false},
        {"&NBSP;", false},
        {"&#32;", false},
        {"a\"b", false},
        {"a'b", false},
        {"a\nb", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"\xc3\xa9", false},
        {"\x80", false},
        {"a/b", false},
        {"a=b", false},
        {"(x)", false},
        {"&nbsp;&", false},
        {"<br/><", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isTextArtFragment(c.text), c.accepted) << printable(c.text);
    }
}

// Accepted names run from 1 to 64 characters of letters, digits, '-' and '_'. 65 characters, dots,
// slashes, spaces, query text, line breaks, a NUL or any non-ASCII byte are refused.
TEST(RelayChannelName, LettersDigitsHyphenAndUnderscoreUpTo64) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"test", true},
        {"a", true},
        {"Live_2-x", true},
        {std::string(64, 'z'), true},
        {std::string(65, 'z'), false},
        {"", false},
        {"a b", false},
        {"te/st", false},
        {"..", false},
        {"a.b", false},
        {"<script>", false},
        {"x\r\ny", false},
        {std::string("test\0", 5), false},
        {"\xc3\xa4", false},
        {"test?x=1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isChannelName(c.name), c.accepted) << printable(c.name);
}

// The expected text stops at the first NUL. A surrogate pair written as two separate three-byte
// forms is joined into one four-byte form, and other bad sequences become as many replacement
// characters as the expected strings show. The last check caps a long input at exactly
// kMaxAwayBytes.
TEST(RelayAwayText, EndsAtTheNulAndIsAlwaysValidUtf8) {
    struct Case {
        std::string content;
        std::string shown;
    };
    const Case cases[] = {
        {std::string("\xe6\x9c\x89\xe4\xba\x8b\xe7\xa6\xbb\xe5\xbc\x80\0", 13),
         "\xe6\x9c\x89\xe4\xba\x8b\xe7\xa6\xbb\xe5\xbc\x80"},  // "有事离开"
        {std::string("back soon\0trailing", 18), "back soon"},
        {"no terminator", "no terminator"},
        {"<b>&amp;</b>", "<b>&amp;</b>"},  // shown as text, not markup
        // U+1F600 as the client writes it: each surrogate encoded alone.
        {"\xed\xa0\xbd\xed\xb8\x80", "\xf0\x9f\x98\x80"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"a\xed\xa0\xbdz", "a\xef\xbf\xbdz"},  // a lone high surrogate
        {"\xed\xb8\x80", "\xef\xbf\xbd"},      // a lone low surrogate
        {"\xff", "\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // overlong
        {"\xe6\x9c", "\xef\xbf\xbd\xef\xbf\xbd"},                                  // cut short
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(awayText(c.content), c.shown) << printable(c.content);
    EXPECT_EQ(awayText(std::string(10000, 'x')).size(), kMaxAwayBytes);
}

// Serialises through the response's stream operator, so the tests compare the exact bytes a
// streamer receives.
std::string serialized(const ControlResponse& response) {
    std::ostringstream out;
    out << response;
    return out.str();
}

// The ten-byte body is the command byte, five zero bytes, then the camera value as a big-endian
// 32-bit integer. So 300 ends in 0x01 0x2c and -2 in 0xff 0xff 0xff 0xfe. Close carries no value,
// so its 7 is dropped.
TEST(RelayControl, EachCommandIsATenByteBodyFramedByContentLength) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    EXPECT_EQ(serialized(controlResponse(ServerCommand::Pause)), head + std::string(10, '\0'));
    EXPECT_EQ(serialized(controlResponse(ServerCommand::Resume, 300)),
              head + std::string("\x01\0\0\0\0\0\0\0\x01\x2c", 10));
    EXPECT_EQ(serialized(controlResponse(ServerCommand::Resume, -2)),
              head + std::string("\x01\0\0\0\0\0\xff\xff\xff\xfe", 10));
    EXPECT_EQ(serialized(controlResponse(ServerCommand::Close, 7)),
              head + std::string("\x02\0\0\0\0\0\0\0\0\0", 10));
}

// From the cases: the first result field is true whenever the first argument is true or the second
// is 0, and then the second field is 0. Otherwise the second field is the third argument whatever
// the audience size, so 1 and 1000 viewers agree; the last line shows camera values still tell
// results apart.
TEST(RelayControl, DemandFollowsTheAudienceUnlessTheOperatorHolds) {
    EXPECT_EQ(demandFor(false, 0, 1), (Demand{true, 0}));
    EXPECT_EQ(demandFor(false, 1, 1), (Demand{false, 1}));
    EXPECT_EQ(demandFor(false, 1000, 1), (Demand{false, 1}));
    EXPECT_EQ(demandFor(false, 3, 0), (Demand{false, 0}));
    EXPECT_EQ(demandFor(true, 3, 1), (Demand{true, 0}));
    EXPECT_FALSE(demandFor(false, 1, 2) == demandFor(false, 1, 1));
}

// Channels in paths follow the channel-name rule, so an escaped space or 65 characters give
// NotFound. A control route keeps its channel even when its query is rejected. A camera value must
// be a number that fits, and only resume accepts one.
TEST(RelayRoutes, TargetsNameTheirPagesAndCommands) {
    struct Case {
        std::string target;
        Route route;
        std::string channel;
    };
    const Case cases[] = {
        {"/", Route::IndexPage, ""},
        {"/?x=1", Route::IndexPage, ""},
        {"/api/channels", Route::ChannelList, ""},
        {"/watch/test", Route::WatchPage, "test"},
        {"/watch/te%20st", Route::NotFound, ""},
        {"/watch/", Route::NotFound, ""},
        {"/watch/a/b", Route::NotFound, ""},
        {"/live/test", Route::LiveSocket, "test"},
        {"/live/" + std::string(65, 'a'), Route::NotFound, ""},
        {"/assets/watch.js", Route::Asset, ""},
        {"/assets/../x", Route::NotFound, ""},
        {"/control/test/pause", Route::Control, "test"},
        {"/control/test/close", Route::Control, "test"},
        {"/control/test/resume", Route::Control, "test"},
        {"/control/test/resume?camera=300", Route::Control, "test"},
        {"/control/test/resume?camera=x", Route::BadRequest, "test"},
        {"/control/test/resume?camera=99999999999", Route::BadRequest, "test"},
        {"/control/test/pause?camera=1", Route::BadRequest, "test"},
        {"/control/test/explode", Route::NotFound, ""},
        {"/control/test", Route::NotFound, ""},
        {"/other", Route::NotFound, ""},
    };
    for (const Case& c : cases) {
        const RouteMatch match = matchRoute(c.target);
        EXPECT_EQ(match.route, c.route) << c.target;
        EXPECT_EQ(match.channel, c.channel) << c.target;
    }
    // Without a query, resume carries camera 1, a negative value is passed through, and assets are
    // matched by file name alone.
    EXPECT_EQ(matchRoute("/control/x/resume?camera=-5").camera, -5);
    EXPECT_EQ(matchRoute("/control/x/resume").camera, 1);
    EXPECT_EQ(matchRoute("/control/x/close").command, OperatorCommand::Close);
    EXPECT_EQ(matchRoute("/assets/relay.css").asset, "relay.css");
}

// Each built-in file must exist and exceed 100 bytes. watch.js must use textContent and never
// innerHTML, so text from the stream cannot become markup.
TEST(RelayWebAssets, ThePagesAndTheirFilesAreBuiltIn) {
    const char* names[] = {"index.html", "watch.html", "index.js", "watch.js", "relay.css"};
    for (const char* name : names) {
        WebAsset asset;
        ASSERT_TRUE(findWebAsset(name, &asset)) << name;
        EXPECT_GT(asset.body.size(), 100u) << name;
    }
    WebAsset asset;
    ASSERT_TRUE(findWebAsset("watch.js", &asset));
    EXPECT_EQ(asset.contentType, "text/javascript; charset=utf-8");
    // The page builds its text from text nodes only.
    EXPECT_EQ(asset.body.find("innerHTML"), std::string_view::npos);
    EXPECT_NE(asset.body.find("textContent"), std::string_view::npos);
    EXPECT_FALSE(findWebAsset("missing.js", &asset));
}

// The token is 64 lowercase hex digits. A header matches only with the 'Bearer ' prefix followed
// by the whole token, so a different token, a shortened one or a bare token are all refused.
TEST(RelayToken, SixtyFourHexDigitsNeverTheSameTwice) {
    const std::string first = makeOperatorToken();
    const std::string second = makeOperatorToken();
    ASSERT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
    EXPECT_TRUE(bearerMatches("Bearer " + first, first));
    EXPECT_FALSE(bearerMatches("Bearer " + second, first));
    EXPECT_FALSE(bearerMatches("Bearer " + first.substr(1), first));
    EXPECT_FALSE(bearerMatches(first, first));
    EXPECT_FALSE(bearerMatches("Bearer ", ""));
}

// Both the '--flag value' and '--flag=value' forms are accepted, and a bracketed IPv6 host is
// stored without its brackets.
TEST(RelayOptions, CommandLineSetsAddressesAndLimits) {
    const char* argv[] = {"sorrel-relay",    "--ingest", "0.0.0.0:7000",  "--viewers=[::1]:7001",
                          "--max-streamers", "3",        "--max-viewers", "50",
                          "--max-body",      "100000"};
    RelayOptions options;
    std::string error;
    ASSERT_EQ(parseOptions(static_cast<int>(std::size(argv)), argv, &options, &error),
              OptionsOutcome::Run)
        << error;
    EXPECT_EQ(options.ingestAddress, "0.0.0.0");
    EXPECT_EQ(options.ingestPort, 7000);
    EXPECT_EQ(options.viewerAddress, "::1");
    EXPECT_EQ(options.viewerPort, 7001);
    EXPECT_EQ(options.maxStreamers, 3u);
    EXPECT_EQ(options.maxViewers, 50u);
    EXPECT_EQ(options.maxBodyBytes, 100000u);

    RelayOptions defaults;
    const char* none[] = {"sorrel-relay"};
    ASSERT_EQ(parseOptions(1, none, &defaults, &error), OptionsOutcome::Run);
    EXPECT_EQ(defaults.ingestAddress, "127.0.0.1");
    EXPECT_EQ(defaults.ingestPort, 9000);
    EXPECT_EQ(defaults.viewerAddress, "127.0.0.1");
    EXPECT_EQ(defaults.viewerPort, 9001);

    // A bare port keeps the default loopback address.
    const char* portOnly[] = {"sorrel-relay", "--viewers", "0"};
    ASSERT_EQ(parseOptions(3, portOnly, &defaults, &error), OptionsOutcome::Run);
    EXPECT_EQ(defaults.viewerAddress, "127.0.0.1");
    EXPECT_EQ(defaults.viewerPort, 0);

    const char* help[] = {"sorrel-relay", "--help"};
    EXPECT_EQ(parseOptions(2, help, &defaults, &error), OptionsOutcome::Help);
    EXPECT_NE(usageText().find("--max-viewers"), std::string::npos);

    // Each invalid case is a three-element argv: a host that is not an address, a port above
    // 65535, a zero viewer limit, a negative body size and an unknown flag must each fail with a
    // message.
    const char* bad[][3] = {{"sorrel-relay", "--ingest", "nowhere:1"},
                            {"sorrel-relay", "--ingest", "1.2.3.4:70000"},
                            {"sorrel-relay", "--max-viewers", "0"},
                            {"sorrel-relay", "--max-body", "-1"},
                            {"sorrel-relay", "--frobnicate", "1"}};
    for (const auto& argvBad : bad) {
        error.clear();
        EXPECT_EQ(parseOptions(3, argvBad, &defaults, &error), OptionsOutcome::Error) << argvBad[1];
        EXPECT_FALSE(error.empty());
    }
    // A flag with its value missing is an error too.
    const char* missing[] = {"sorrel-relay", "--ingest"};
    EXPECT_EQ(parseOptions(2, missing, &defaults, &error), OptionsOutcome::Error);
}

// CR, LF and backslash become \x escapes with two hex digits, keeping a log entry on one line. The
// second argument cuts the output to that many characters followed by '...'.
TEST(RelayLogText, QuotesPeerBytesOnOneLine) {
    EXPECT_EQ(printable("ok name"), "ok name");
    EXPECT_EQ(printable("a\r\nb\\"), "a\\x0d\\x0ab\\x5c");
    EXPECT_EQ(printable(std::string(100, 'x'), 4), "xxxx...");
}

}  // namespace
