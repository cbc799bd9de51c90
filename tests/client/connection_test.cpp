#include <atomic>
#include <chrono>

#include "tests/client/client_fixture.h"

namespace {

TEST_F(ClientTest, ConnectsReportsAndSendsTheOpeningRequest) {
    start();
    want(server.url("/test/"));
    ASSERT_TRUE(server.accept());
    const std::string expected = requestHead("127.0.0.1", 4) + "test";
    EXPECT_EQ(server.read(expected.size()), expected);
    ASSERT_TRUE(recorder.waitForReports(1));
    EXPECT_TRUE(recorder.at(0).connected);
    EXPECT_EQ(recorder.at(0).text, kConnectedText);
    EXPECT_TRUE(eventually([&] { return connected(); }));
    EXPECT_TRUE(AppContext::testFlags(&context, ConnectWanted));
}

TEST_F(ClientTest, AnEmptyPathSendsAnEmptyBody) {
    start();
    want("http://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(server.accept());
    const std::string expected = requestHead("127.0.0.1", 0);
    EXPECT_EQ(server.read(expected.size()), expected);
    EXPECT_EQ(server.readFor(100), "") << "nothing follows a zero Content-Length";
}

TEST_F(ClientTest, AServerThatIsDownIsReportedTwiceAndNotRetried) {
    uint16_t port;
    {
        TestServer gone;
        port = gone.port();
    }
    start();
    want("127.0.0.1:" + std::to_string(port) + "/test/");
    ASSERT_TRUE(recorder.waitForReports(2));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(recorder.at(i).connected);
        EXPECT_EQ(recorder.at(i).text, kFailedText);
    }
    EXPECT_TRUE(eventually([&] { return !AppContext::testFlags(&context, ConnectWanted); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // ten timer periods
    EXPECT_EQ(recorder.count(), 2u) << "no further attempt";
}

std::atomic<int> resolveCalls{0};
int failingResolve(const char*, sockaddr_in*) {
    ++resolveCalls;
    return -1;
}

TEST_F(ClientTest, AnUnresolvableNameIsRetriedSilently) {
    resolveCalls = 0;
    start({20, failingResolve});
    want("no.such.host/test");
    EXPECT_TRUE(eventually([&] { return resolveCalls >= 3; }));
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_TRUE(AppContext::testFlags(&context, ConnectWanted));
}

// Nothing the URL box holds may reach the request head as a line of its own.
TEST_F(ClientTest, HostileHostsAreNeverTried) {
    resolveCalls = 0;
    start({20, failingResolve});
    for (const char* url : {"bad host/x", "host\r\nX-Injected: 1/x", "h\x7F/x", ":80/x", "/x"}) {
        want(url);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(ClientTest, TheServerClosingIsReportedAndNotReconnected) {
    start();
    connectAndOpen();
    server.closeClient();
    ASSERT_TRUE(recorder.waitForReports(2));
    EXPECT_FALSE(recorder.at(1).connected);
    EXPECT_EQ(recorder.at(1).text, kFailedText);
    EXPECT_TRUE(eventually([&] { return !connected(); }));
    EXPECT_FALSE(AppContext::testFlags(&context, ConnectWanted));
    EXPECT_FALSE(server.accept(200)) << "no reconnection until the user asks";
}

// A one-minute timer period makes any stop that waits for the timer obvious.
TEST_F(ClientTest, StopDoesNotWaitForTheTimer) {
    start({60000, nullptr});
    want(server.url());
    context.mainWindow.store(nullptr);
    const auto begin = std::chrono::steady_clock::now();
    StreamClient::stop(&context, &client);
    started = false;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(ClientTest, StopWithAnOpenConnectionClosesItCleanly) {
    start();
    connectAndOpen();
    context.mainWindow.store(nullptr);
    EXPECT_EQ(StreamClient::stop(&context, &client), 0);
    started = false;
    EXPECT_TRUE(server.waitPeerClosed());
    EXPECT_EQ(recorder.count(), 1u) << "the close after the window went away reaches no window";
}

// A resolution that hangs (a slow name service) must not hold up the stop.
std::mutex hangLock;
std::condition_variable hangChanged;
bool hangStarted = false, hangReleased = false;
std::atomic<int> hangFinished{0};

int hangingResolve(const char*, sockaddr_in*) {
    std::unique_lock<std::mutex> guard(hangLock);
    hangStarted = true;
    hangChanged.notify_all();
    hangChanged.wait(guard, [] { return hangReleased; });
    ++hangFinished;
    return -1;
}

TEST_F(ClientTest, StopDuringNameResolutionReturnsPromptly) {
    start({20, hangingResolve});
    want("slow.example/test");
    {
        std::unique_lock<std::mutex> guard(hangLock);
        ASSERT_TRUE(
            hangChanged.wait_for(guard, std::chrono::seconds(10), [] { return hangStarted; }));
    }
    const auto begin = std::chrono::steady_clock::now();
    StreamClient::stop(&context, &client);
    started = false;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    {
        std::lock_guard<std::mutex> guard(hangLock);
        hangReleased = true;
        hangChanged.notify_all();
    }
    // The abandoned resolution ends on its own and frees its record.
    EXPECT_TRUE(eventually([] { return hangFinished == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace
