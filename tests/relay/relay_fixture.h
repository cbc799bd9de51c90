// A relay on free ports of 127.0.0.1 with short time limits and its log
// kept for the test, plus a streamer driven by our own stream client.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "client/stream_client.h"
#include "relay/relay.h"
#include "relay/wire.h"
#include "tests/relay/raw_connection.h"
#include "tests/relay/test_viewer.h"
#include "tests/relay/wire_text.h"

// Polls the condition about every 5 ms until it holds or the deadline passes. The condition is
// tried again before each deadline check, so one that turns true late still counts. With the
// default 10000 ms, a condition that never holds costs about ten seconds of waiting.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The desktop program's network side, without the program: a stream client
// whose flags the test reads the way the frame tick does.
class TestStreamer {
  public:
    // The context is initialised before the client that receives it. started_ stays false when
    // StreamClient::init returns anything but 0, so tests check started() before relying on the
    // client.
    TestStreamer() {
        AppContext::init(&context_);
        started_ =
            StreamClient::init(&context_, &client_, StatusSink{ignoreStatus}, {20, nullptr}) == 0;
    }
    // Tears down in reverse order: the client is stopped, only if it started, before the context
    // it uses is closed.
    ~TestStreamer() {
        if (started_) StreamClient::stop(&context_, &client_);
        AppContext::close(&context_);
    }
    TestStreamer(const TestStreamer&) = delete;
    TestStreamer& operator=(const TestStreamer&) = delete;

    bool started() const { return started_; }

    // Builds host:port/channel/ and widens it one byte per UTF-16 unit, which keeps plain ASCII
    // names intact. The call only stores the URL and raises ConnectWanted, so callers wait with
    // eventually() for the connection to show.
    void connect(uint16_t port, const std::string& channel) {
        const std::string url = "127.0.0.1:" + std::to_string(port) + "/" + channel + "/";
        const std::u16string wide(url.begin(), url.end());
        AppContext::setServerUrl(&context_, wide.c_str());
        AppContext::setFlags(&context_, ConnectWanted);
    }

    bool connected() const { return AppContext::testFlags(&context_, Connected); }
    bool wanted() const { return AppContext::testFlags(&context_, ConnectWanted); }
    bool paused() const { return AppContext::testFlags(&context_, ServerPaused); }
    int32_t demand() const { return context_.cameraDemand.load(); }

    // Hands a payload over, waiting while the one-slot queue is taken.
    bool queue(const std::string& bytes) {
        // Retries through eventually(), every 5 ms for up to 10 s, until queuePayload answers 1.
        // Any other answer counts as the slot being busy, and false means it never freed up in
        // that time.
        return eventually([&] {
            return StreamClient::queuePayload(&context_, &client_,
                                              reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<uint32_t>(bytes.size())) == 1;
        });
    }

  private:
    static void ignoreStatus(void*, bool, const char16_t*) {}

    AppContext context_;
    StreamClient client_;
    bool started_ = false;
};

class RelayTest : public ::testing::Test {
  protected:
    void SetUp() override { startRelay(testOptions()); }
    void TearDown() override { relay.stop(); }

    // Port 0 for both listeners lets the relay pick free ports, which are read back through
    // ingest() and viewers(). The one- and two-second limits let the timeout tests finish quickly.
    // Log lines are appended under logLock so logged() can scan them while new ones arrive.
    relay::RelayOptions testOptions() {
        relay::RelayOptions options;
        options.ingestPort = 0;
        options.viewerPort = 0;
        options.openingTimeout = std::chrono::milliseconds(1000);
        options.requestTimeout = std::chrono::milliseconds(1000);
        options.lingerTimeout = std::chrono::milliseconds(1000);
        options.httpTimeout = std::chrono::milliseconds(2000);
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock);
            logLines.push_back(line);
        };
        return options;
    }

    // Stops any running relay first, so a test can restart it with other options. The ASSERT only
    // returns from this helper, so a caller that goes on sees whatever state start() left.
    void startRelay(const relay::RelayOptions& options) {
        relay.stop();
        std::string error;
        ASSERT_TRUE(relay.start(options, &error)) << error;
    }

    uint16_t ingest() const { return relay.ingestPort(); }
    uint16_t viewers() const { return relay.viewerPort(); }

    // Whether a log line holding that text has been written (waits for it).
    bool logged(const std::string& text, int timeoutMs = 10000) {
        return eventually(
            [&] {
                std::lock_guard<std::mutex> hold(logLock);
                for (const std::string& line : logLines) {
                    if (line.find(text) != std::string::npos) return true;
                }
                return false;
            },
            timeoutMs);
    }

    // Works on a copied stats snapshot. An unknown channel yields a value-initialised record,
    // which streaming() and watching() then read.
    relay::RelayStats::ChannelStats channel(const std::string& name) {
        const relay::RelayStats stats = relay.stats();
        const relay::RelayStats::ChannelStats* found = stats.channel(name);
        return found ? *found : relay::RelayStats::ChannelStats{};
    }
    bool streaming(const std::string& name) { return channel(name).streaming; }
    uint32_t watching(const std::string& name) { return channel(name).viewers; }

    // A raw streamer that has sent its opening request for the channel.
    std::unique_ptr<RawConnection> openStream(const std::string& name) {
        // Uses EXPECT rather than ASSERT, so the connection is handed back even when a check fails
        // and the caller can continue with it.
        auto connection = std::make_unique<RawConnection>(ingest());
        EXPECT_TRUE(connection->connected());
        EXPECT_TRUE(connection->send(clientRequest(name)));
        EXPECT_TRUE(eventually([&] { return streaming(name); })) << name;
        return connection;
    }

    relay::Relay relay;
    std::mutex logLock;
    std::vector<std::string> logLines;
};
