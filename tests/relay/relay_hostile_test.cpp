// What a hostile or broken peer gets: over-long heads and bodies, frames
// that are not text-art fragments, bad channel names, slow viewers,
// streamers that stop half-way, and peers beyond the limits. Each is closed
// or dropped, and a healthy stream beside them goes on being served.
#include "relay/log_text.h"
#include "tests/relay/relay_fixture.h"

namespace {

using test_relay::httpRequest;
using test_relay::TestViewer;
namespace http = boost::beast::http;

// Payload kind for camera frames, and the command value readControl reports when the relay tells a
// peer to close. The same value leads the Close body in the rules test.
constexpr uint8_t kCamera = 0;
constexpr int kServerClose = 2;

class RelayHostileTest : public RelayTest {
  protected:
    // Every test begins with a channel named healthy, streamed over a raw connection, and one
    // viewer that has seen the live state. stillServing() then proves other peers' failures left
    // it untouched.
    void SetUp() override {
        RelayTest::SetUp();
        healthyStream = openStream("healthy");
        ASSERT_TRUE(healthyViewer.open(viewers(), "healthy"));
        ASSERT_TRUE(healthyViewer.waitFor('t', "live"));
    }

    // A new frame on the healthy channel reaches its viewer.
    bool stillServing() {
        // Pre-incrementing healthyFrames makes each call send a different fragment, so waitFor
        // cannot be satisfied by a frame an earlier call already delivered.
        const std::string frame = fragment(2, 8, ++healthyFrames);
        return healthyStream->send(clientRequest(payload(kCamera, frame))) &&
               healthyViewer.waitFor('c', frame);
    }

    std::unique_ptr<RawConnection> healthyStream;
    TestViewer healthyViewer;
    uint32_t healthyFrames = 0;
};

TEST_F(RelayHostileTest, AnOverLongHeadClosesTheConnection) {
    // Runs once before any opening request and once after the connection is streaming, so the head
    // limit is checked in both phases. On the first pass the channel never streams, so the
    // streaming check holds at once.
    for (bool opened : {false, true}) {
        RawConnection streamer(ingest());
        if (opened) {
            ASSERT_TRUE(streamer.send(clientRequest("test")));
        }
        const std::string head = "GET / HTTP/1.0\r\nX-Filler: " + std::string(9000, 'a') +
                                 "\r\nContent-Length: 0\r\n\r\n";
        // The result is not checked because the relay may close while the 9000 filler bytes are
        // still going out.
        streamer.send(head);
        EXPECT_TRUE(streamer.readUntilClosed()) << (opened ? "streaming" : "opening");
        EXPECT_TRUE(logged("closed: request head over 8192 bytes"));
        EXPECT_TRUE(eventually([&] { return !streaming("test"); }));
        EXPECT_TRUE(stillServing());
    }
    // The viewer port applies the same head limit: the page connection gets no HTML, and the
    // refusal is logged with the peer address.
    RawConnection page(viewers());
    page.send("GET / HTTP/1.1\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n");
    std::string answer;
    EXPECT_TRUE(page.readUntilClosed(&answer));
    EXPECT_EQ(answer.find("<html"), std::string::npos);
    EXPECT_TRUE(logged("page 127.0.0.1:"));
}

TEST_F(RelayHostileTest, AnOverLongBodyClosesTheConnection) {
    RawConnection streamer(ingest());
    ASSERT_TRUE(streamer.send(clientRequest("test")));
    ASSERT_TRUE(eventually([&] { return streaming("test"); }));
    // A default-constructed RelayOptions supplies the limit, since testOptions() leaves
    // maxBodyBytes untouched. Declaring one byte more and sending no body shows the relay refuses
    // on the head alone.
    const uint32_t limit = relay::RelayOptions{}.maxBodyBytes;
    streamer.send("GET / HTTP/1.0\r\nContent-Length: " + std::to_string(limit + 1) + "\r\n\r\n");
    EXPECT_TRUE(streamer.readUntilClosed()) << "refused before the body arrives";
    EXPECT_TRUE(logged("closed: request body over " + std::to_string(limit) + " bytes"));
    EXPECT_TRUE(eventually([&] { return !streaming("test"); }));
    EXPECT_TRUE(stillServing());
}

TEST_F(RelayHostileTest, FramesThatBreakTheGrammarNeverReachViewers) {
    auto streamer = openStream("test");
    TestViewer viewer;
    ASSERT_TRUE(viewer.open(viewers(), "test"));
    ASSERT_TRUE(viewer.waitFor('t', "live"));
    const std::string bad[] = {
        "<script>alert(1)</script>",
        "ab<img src=x onerror=alert(1)>",
        "a\"b",
        "a'b",
        "&amp;",
        "&lt;b&gt;",
        "&#60;script&#62;",
        "&nbsp",
        "<br>",
        "x\ny",
        "\xc3\xa9",
    };
    // Each bad fragment goes out as a full request of its own. All are sent before the good one,
    // so the viewer's first camera message tells whether any got through.
    for (const std::string& frame : bad)
        ASSERT_TRUE(streamer->send(clientRequest(payload(kCamera, frame))));
    // Malformed payloads too: no kind bytes, a second byte that is not 0,
    // an unknown kind.
    ASSERT_TRUE(streamer->send(clientRequest("")));
    ASSERT_TRUE(streamer->send(clientRequest(std::string("\x00\x01###", 5))));
    ASSERT_TRUE(streamer->send(clientRequest(payload(9, "###"))));
    const std::string good = fragment(3, 12, 4);
    ASSERT_TRUE(streamer->send(clientRequest(payload(kCamera, good))));
    EXPECT_EQ(viewer.nextOf('c'), good) << "the first frame a viewer sees is the good one";
    // Only the eleven entries in bad count as rejected frames. The three malformed payloads sent
    // after them must leave that count alone, and frames counts just the good one.
    EXPECT_EQ(channel("test").rejectedFrames, std::size(bad));
    EXPECT_EQ(channel("test").frames, 1u);
    EXPECT_TRUE(logged("dropped a frame that is not a text-art fragment"));
    EXPECT_TRUE(streaming("test")) << "a bad frame is dropped, the stream goes on";
    EXPECT_TRUE(stillServing());
}

TEST_F(RelayHostileTest, BadChannelNamesAreToldToCloseAndClosed) {
    const std::string names[] = {"",         "a b",    std::string(65, 'a'),
                                 "<script>", "..",     "te/st",
                                 "\xc3\xa4", "x\r\ny", std::string("test\0", 5)};
    // Each name gets its own connection, and the relay must answer with the close command and then
    // hang up.
    for (const std::string& name : names) {
        RawConnection streamer(ingest());
        ASSERT_TRUE(streamer.send(clientRequest(name)));
        EXPECT_EQ(readControl(&streamer).command, kServerClose) << relay::printable(name);
        EXPECT_TRUE(streamer.readUntilClosed()) << relay::printable(name);
    }
    EXPECT_TRUE(logged("refused: bad channel name \"a b\""));
    // Control bytes in a name are logged escaped, the way printable() is shown doing in the rules
    // test.
    EXPECT_TRUE(logged("refused: bad channel name \"x\\x0d\\x0ay\""));
    // Only the fixture's healthy streamer remains, so none of the refused names kept a slot.
    EXPECT_EQ(relay.stats().streamers, 1u);
    EXPECT_TRUE(stillServing());
}

TEST_F(RelayHostileTest, ASlowViewerGetsOnlyTheNewestFrames) {
    auto streamer = openStream("test");
    TestViewer fast;
    ASSERT_TRUE(fast.open(viewers(), "test"));
    TestViewer slow;
    // The slow viewer is opened with 4096 as its third argument and is not read until every frame
    // has been sent.
    ASSERT_TRUE(slow.open(viewers(), "test", 4096));
    ASSERT_TRUE(eventually([&] { return watching("test") == 2; }));

    // Far more than the kernel buffers between the relay and a viewer that
    // does not read; the fast viewer is served every one meanwhile.
    constexpr uint32_t kFrames = 400;
    for (uint32_t i = 0; i < kFrames; ++i) {
        // Each frame starts with its number and a row break, so the slow viewer can recover the
        // number by reading up to the first '<'.
        const std::string frame = std::to_string(i) + "<br/>" + fragment(100, 200, i);
        ASSERT_TRUE(streamer->send(clientRequest(payload(kCamera, frame))));
        ASSERT_TRUE(fast.waitFor('c', frame)) << i;
    }
    EXPECT_GT(relay.stats().framesSkipped, 0u);

    uint32_t received = 0;
    int last = -1;
    // Reads the slow viewer until frame 399 arrives. A missing frame ends the test through the
    // ASSERT, numbers must rise, and fewer than 400 received means stale frames were skipped
    // rather than all queued.
    while (last != static_cast<int>(kFrames) - 1) {
        const std::optional<std::string> frame = slow.nextOf('c');
        ASSERT_TRUE(frame.has_value()) << "after frame " << last;
        const int number = std::stoi(frame->substr(0, frame->find('<')));
        EXPECT_GT(number, last) << "frames keep their order";
        last = number;
        ++received;
    }
    EXPECT_LT(received, kFrames) << "stale frames were skipped";
    EXPECT_TRUE(stillServing());
}

// A page that stopped reading (a frozen tab, a peer that never reads) is
// let go, so it neither holds a viewer slot nor keeps the stream resumed.
TEST_F(RelayHostileTest, AViewerThatAnswersNothingIsLetGo) {
    // Restarts the relay with a 600 ms viewer timeout. This also drops the fixture's healthy
    // stream and viewer, so the test uses its own streamer.
    relay::RelayOptions options = testOptions();
    options.viewerTimeout = std::chrono::milliseconds(600);
    startRelay(options);  // (the fixture's healthy stream does not outlive it)
    TestStreamer streamer;
    ASSERT_TRUE(streamer.started());
    streamer.connect(ingest(), "test");
    ASSERT_TRUE(eventually([&] { return streaming("test") && streamer.paused(); }));

    // A hand-written WebSocket upgrade from a peer that never reads. Its arrival makes one viewer
    // and resumes the streamer; the timeout must then remove it and pause the streamer again.
    RawConnection stalled(viewers());
    stalled.send(
        "GET /live/test HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return watching("test") == 1 && !streamer.paused(); }));
    // It never reads nor answers the ping again.
    EXPECT_TRUE(eventually([&] { return watching("test") == 0 && streamer.paused(); }));
}

TEST_F(RelayHostileTest, HalfSentAndSilentConnectionsTimeOut) {
    {
        // Three ways to stall within the one-second test limits: say nothing; send two of four
        // announced opening bytes; or start a frame request announcing 1000 bytes and send far
        // fewer. Each must end with the relay closing.
        RawConnection silent(ingest());
        EXPECT_TRUE(silent.readUntilClosed());
        EXPECT_TRUE(logged("closed: no opening request in time"));
    }
    {
        RawConnection halfOpening(ingest());
        halfOpening.send("GET / HTTP/1.0\r\nContent-Length: 4\r\n\r\nte");
        EXPECT_TRUE(halfOpening.readUntilClosed());
    }
    RawConnection streamer(ingest());
    ASSERT_TRUE(streamer.send(clientRequest("test")));
    ASSERT_TRUE(eventually([&] { return streaming("test"); }));
    streamer.send("GET / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + payload(kCamera, "##"));
    EXPECT_TRUE(streamer.readUntilClosed());
    EXPECT_TRUE(logged("closed: request not finished in time"));
    EXPECT_TRUE(eventually([&] { return !streaming("test"); }));

    // Silence between requests is no fault: a paused streamer sends nothing.
    auto paused = openStream("quiet");
    // Command 0 is the pause a streamer gets when nobody watches. Reading with a 2.5 s limit,
    // longer than the one-second request timeout, shows an idle streamer between requests is
    // neither closed nor sent anything.
    EXPECT_EQ(readControl(paused.get()).command, 0) << "nobody watches: paused";
    EXPECT_EQ(paused->read(1, 2500), "") << "silent for longer than a request may take";
    EXPECT_TRUE(streaming("quiet"));
    EXPECT_TRUE(stillServing());
}

TEST_F(RelayHostileTest, LimitsOnStreamersAndViewersAnswerWithARefusal) {
    relay::RelayOptions options = testOptions();
    // With one slot each, the second streamer gets the close command and the second viewer a 503.
    // The first pair keeps working, as the final frame shows.
    options.maxStreamers = 1;
    options.maxViewers = 1;
    startRelay(options);
    auto first = openStream("one");
    RawConnection second(ingest());
    ASSERT_TRUE(second.send(clientRequest("two")));
    EXPECT_EQ(readControl(&second).command, kServerClose);
    EXPECT_TRUE(second.readUntilClosed());
    EXPECT_TRUE(logged("refused: the streamer limit (1) is reached"));

    TestViewer viewer;
    ASSERT_TRUE(viewer.open(viewers(), "one"));
    TestViewer refused;
    EXPECT_FALSE(refused.open(viewers(), "one"));
    EXPECT_EQ(refused.refusedStatus(), 503);
    EXPECT_TRUE(logged("refused: the viewer limit (1) is reached"));
    const std::string frame = fragment(2, 2, 2);
    ASSERT_TRUE(first->send(clientRequest(payload(kCamera, frame))));
    EXPECT_TRUE(viewer.waitFor('c', frame));
}

TEST_F(RelayHostileTest, AStreamerThatStopsMidBodyFreesItsChannel) {
    {
        // The socket closes when this block ends, after only part of a body announced as 500
        // bytes. The channel must be released so openStream can claim it again.
        RawConnection streamer(ingest());
        ASSERT_TRUE(streamer.send(clientRequest("test")));
        ASSERT_TRUE(eventually([&] { return streaming("test"); }));
        streamer.send("GET / HTTP/1.0\r\nContent-Length: 500\r\n\r\n" + payload(kCamera, "#.#"));
    }  // hangs up half-way
    EXPECT_TRUE(logged("closed: hung up in the middle of a request"));
    EXPECT_TRUE(eventually([&] { return !streaming("test"); }));
    auto again = openStream("test");
    EXPECT_TRUE(streaming("test")) << "the channel is free for a new streamer";
    EXPECT_TRUE(stillServing());
}

}  // namespace
