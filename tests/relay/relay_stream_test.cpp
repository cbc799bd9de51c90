// The relay against our own stream client on loopback, with WebSocket
// viewers: channels, frames byte for byte, away and disconnect, demand that
// follows the audience, one streamer per channel, and the operator.
#include "tests/relay/relay_fixture.h"

namespace {

using test_relay::HttpReply;
using test_relay::httpRequest;
using test_relay::TestViewer;
namespace http = boost::beast::http;

constexpr uint8_t kCamera = 0;
constexpr uint8_t kScreen = 1;
constexpr uint8_t kAway = 2;
constexpr uint8_t kDisconnect = 3;

class RelayStreamTest : public RelayTest {
  protected:
    // A streamer on the channel and a viewer that sees it live.
    void streamWithViewer(TestStreamer* streamer, TestViewer* viewer,
                          const std::string& name = "test") {
        ASSERT_TRUE(streamer->started());
        ASSERT_TRUE(viewer->open(viewers(), name));
        streamer->connect(ingest(), name);
        ASSERT_TRUE(viewer->waitFor('t', "live"));
        ASSERT_TRUE(eventually([&] { return !streamer->paused() && streamer->demand() == 1; }));
    }

    // Hands the frame over until the viewer shows it: the client may drop a
    // request that waits while a control message is read.
    bool deliver(TestStreamer* streamer, TestViewer* viewer, uint8_t kind,
                 const std::string& text) {
        const char shown = kind == kCamera ? 'c' : 's';
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!streamer->queue(payload(kind, text))) return false;
            if (viewer->waitFor(shown, text, 1000)) return true;
        }
        return false;
    }

    HttpReply command(const std::string& target, const std::string& token) {
        return httpRequest(viewers(), http::verb::post, target,
                           token.empty() ? "" : "Bearer " + token);
    }
};

TEST_F(RelayStreamTest, TheUrlsFirstSegmentNamesTheChannel) {
    TestStreamer streamer;
    streamer.connect(ingest(), "Live_2-x");
    ASSERT_TRUE(eventually([&] { return streaming("Live_2-x"); }));
    EXPECT_TRUE(logged("streams on channel 'Live_2-x'"));
    const HttpReply list = httpRequest(viewers(), http::verb::get, "/api/channels");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body,
              "{\"channels\":[{\"name\":\"Live_2-x\",\"state\":\"live\",\"viewers\":0}]}");
}

TEST_F(RelayStreamTest, FramesReachTheViewerByteForByte) {
    TestStreamer streamer;
    TestViewer viewer;
    streamWithViewer(&streamer, &viewer);
    const std::string camera = fragment(3, 70, 0) + "<br/>" + std::string(relay::kCandidateGlyphs);
    ASSERT_TRUE(deliver(&streamer, &viewer, kCamera, camera));
    const std::string screen = fragment(56, 200, 5);
    ASSERT_TRUE(deliver(&streamer, &viewer, kScreen, screen));
    // The largest frame of a 640 x 480 camera: every cell a space.
    std::string blank;
    for (int row = 0; row < 79; ++row) {
        if (row != 0) blank += "<br/>";
        for (int column = 0; column < 180; ++column) blank += "&nbsp;";
    }
    ASSERT_EQ(blank.size(), 85710u);
    ASSERT_TRUE(deliver(&streamer, &viewer, kCamera, blank));
    EXPECT_EQ(channel("test").rejectedFrames, 0u);

    // A viewer arriving now is shown the latest of each at once.
    TestViewer late;
    ASSERT_TRUE(late.open(viewers(), "test"));
    EXPECT_EQ(late.next(), "tlive");
    EXPECT_EQ(late.next(), "c" + blank);
    EXPECT_EQ(late.next(), "s" + screen);
}

TEST_F(RelayStreamTest, AwayTextIsShownUntilFramesComeAgainAndDisconnectEndsTheStream) {
    TestStreamer streamer;
    TestViewer viewer;
    streamWithViewer(&streamer, &viewer);
    const std::string away = "\xe6\x9c\x89\xe4\xba\x8b\xe7\xa6\xbb\xe5\xbc\x80";  // "有事离开"
    ASSERT_TRUE(streamer.queue(payload(kAway, away + std::string(1, '\0'))));
    EXPECT_EQ(viewer.nextOf('a'), away);

    const std::string frame = fragment(2, 10, 1);
    ASSERT_TRUE(streamer.queue(payload(kCamera, frame)));
    EXPECT_EQ(viewer.next(), "a") << "the away text is cleared first";
    EXPECT_EQ(viewer.next(), "c" + frame);

    ASSERT_TRUE(streamer.queue(payload(kDisconnect, "")));
    EXPECT_TRUE(viewer.waitFor('t', "ended"));
    EXPECT_TRUE(eventually([&] { return !streamer.connected() && !streamer.wanted(); }));
    EXPECT_TRUE(logged("ended the stream on channel 'test'"));
    EXPECT_FALSE(streaming("test"));
    EXPECT_TRUE(eventually([&] { return relay.stats().ingestConnections == 0; }));
}

TEST_F(RelayStreamTest, DemandFollowsTheAudience) {
    TestStreamer streamer;
    ASSERT_TRUE(streamer.started());
    streamer.connect(ingest(), "test");
    EXPECT_TRUE(eventually([&] { return streamer.connected() && streamer.paused(); }))
        << "nobody watches: paused";

    auto first = std::make_unique<TestViewer>();
    ASSERT_TRUE(first->open(viewers(), "test"));
    EXPECT_TRUE(eventually([&] { return !streamer.paused() && streamer.demand() == 1; }))
        << "the first viewer resumes with camera demand 1";

    TestViewer second;
    ASSERT_TRUE(second.open(viewers(), "test"));
    first->close();
    first.reset();
    ASSERT_TRUE(eventually([&] { return watching("test") == 1; }));
    EXPECT_FALSE(streamer.paused()) << "one viewer still watches";

    second.close();
    EXPECT_TRUE(eventually([&] { return streamer.paused() && streamer.demand() == 0; }))
        << "the last one left";
    EXPECT_TRUE(streamer.connected());
}

TEST_F(RelayStreamTest, ASecondStreamerOnTheChannelIsRefused) {
    TestStreamer first;
    TestViewer viewer;
    streamWithViewer(&first, &viewer);

    TestStreamer second;
    second.connect(ingest(), "test");
    EXPECT_TRUE(logged("refused: channel 'test' already has a streamer"));
    EXPECT_TRUE(eventually([&] { return !second.wanted() && !second.connected(); }))
        << "told to close, the client hangs up";

    const std::string frame = fragment(4, 30, 9);
    EXPECT_TRUE(deliver(&first, &viewer, kScreen, frame)) << "the first one streams on";
    EXPECT_TRUE(first.connected());
}

TEST_F(RelayStreamTest, OperatorCommandsNeedTheToken) {
    TestStreamer streamer;
    TestViewer viewer;
    streamWithViewer(&streamer, &viewer);
    const std::string token = relay.token();
    ASSERT_EQ(token.size(), 64u);

    const std::string wrong(64, '0');
    for (const std::string& given : {std::string(), wrong, token.substr(0, 63)}) {
        EXPECT_EQ(command("/control/test/pause", given).status, 401);
        EXPECT_EQ(command("/control/test/close", given).status, 401);
    }
    EXPECT_TRUE(logged("refused: missing or wrong token"));
    EXPECT_EQ(channel("test").state, "live");
    EXPECT_TRUE(streamer.connected());
    EXPECT_FALSE(streamer.paused());

    EXPECT_EQ(httpRequest(viewers(), http::verb::get, "/control/test/pause").status, 405);
    EXPECT_EQ(command("/control/nobody/pause", token).status, 404);
    EXPECT_EQ(command("/control/test/resume?camera=x", token).status, 400);

    EXPECT_EQ(command("/control/test/pause", token).status, 200);
    EXPECT_TRUE(viewer.waitFor('t', "paused"));
    EXPECT_TRUE(eventually([&] { return streamer.paused(); }));

    TestViewer another;
    ASSERT_TRUE(another.open(viewers(), "test"));
    ASSERT_TRUE(eventually([&] { return watching("test") == 2; }));
    EXPECT_TRUE(streamer.paused()) << "the operator's hold outlasts audience changes";

    EXPECT_EQ(command("/control/test/resume?camera=300", token).status, 200);
    EXPECT_TRUE(viewer.waitFor('t', "live"));
    EXPECT_TRUE(eventually([&] { return !streamer.paused() && streamer.demand() == 300; }));

    EXPECT_EQ(command("/control/test/close", token).status, 200);
    EXPECT_TRUE(viewer.waitFor('t', "ended"));
    EXPECT_TRUE(eventually([&] { return !streamer.connected() && !streamer.wanted(); }));
    EXPECT_TRUE(logged("closed by the operator"));
}

}  // namespace
