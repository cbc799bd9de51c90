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

// Nothing the URL box holds may reach the request head as a line of its own,
// and a port or host that would name another machine is not tried at all.
TEST_F(ClientTest, UnusableHostsAndPortsAreNeverTried) {
    resolveCalls = 0;
    start({20, failingResolve});
    const std::string longHost = std::string(128, 'h') + "/x";
    for (const std::string& url :
         {std::string("bad host/x"), std::string("host\r\nX-Injected: 1/x"), std::string("h\x7F/x"),
          std::string(":80/x"), std::string("/x"), std::string("127.0.0.1:70000/x"),
          std::string("127.0.0.1:-1/x"), longHost}) {
        want(url);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(recorder.count(), 0u);
    EXPECT_TRUE(AppContext::testFlags(&context, ConnectWanted)) << "like an empty host: no attempt";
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

// The opening request cannot be queued (no memory for it): the connection
// is closed and reported as failed, never as made.
TEST_F(ClientTest, AnOpeningRequestThatCannotBeQueuedFailsTheConnection) {
    start();
    CountingAllocator::failAt = CountingAllocator::calls.load();  // the opening's send buffer
    want(server.url());
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.readFor(10000), "");
    EXPECT_TRUE(server.waitPeerClosed());
    EXPECT_TRUE(
        eventually([&] { return !AppContext::testFlags(&context, ConnectWanted | Connected); }));
    ASSERT_TRUE(recorder.waitForReports(1));
    for (size_t i = 0; i < recorder.count(); ++i) {
        EXPECT_FALSE(recorder.at(i).connected) << i;
        EXPECT_EQ(recorder.at(i).text, kFailedText) << i;
    }
}

// Stopping is not a close the user should hear about: even with the window
// still set, nothing is posted.
TEST_F(ClientTest, StopPostsNoStatusWhileTheWindowIsSet) {
    start();
    connectAndOpen();
    ASSERT_TRUE(recorder.waitForReports(1));
    EXPECT_EQ(StreamClient::stop(&context, &client), 0);
    started = false;
    EXPECT_TRUE(server.waitPeerClosed());
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(ClientTest, AnAttemptThatNeverAnswersFailsAtItsDeadline) {
    SilentListener silent;
    ASSERT_TRUE(silent.filled());
    start({20, nullptr, 100});
    want(silent.url());
    // Reported as a refused connection is: twice, and never retried.
    ASSERT_TRUE(recorder.waitForReports(2));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(recorder.at(i).connected);
        EXPECT_EQ(recorder.at(i).text, kFailedText);
    }
    EXPECT_TRUE(eventually([&] { return !AppContext::testFlags(&context, ConnectWanted); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // three deadlines
    EXPECT_EQ(recorder.count(), 2u) << "no further attempt";
    EXPECT_FALSE(connected());
}

std::atomic<int> forwardedCalls{0};
int countingResolve(const char* host, sockaddr_in* address) {
    ++forwardedCalls;
    return resolveIpv4(host, address);
}

// A one-minute deadline: a stop that waited for the attempt would show.
TEST_F(ClientTest, StopDuringAConnectAttemptIsImmediateAndSilent) {
    SilentListener silent;
    ASSERT_TRUE(silent.filled());
    forwardedCalls = 0;
    start({20, countingResolve, 60000});
    want(silent.url());
    ASSERT_TRUE(eventually([] { return forwardedCalls >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the connect is under way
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

void resetHang() {
    std::lock_guard<std::mutex> guard(hangLock);
    hangStarted = false;
    hangReleased = false;
    hangFinished = 0;
}
bool waitHangStarted() {
    std::unique_lock<std::mutex> guard(hangLock);
    return hangChanged.wait_for(guard, std::chrono::seconds(10), [] { return hangStarted; });
}
void releaseHang() {
    std::lock_guard<std::mutex> guard(hangLock);
    hangReleased = true;
    hangChanged.notify_all();
}
// Lets a hanging resolution go also when a test stops early: a thread left
// waiting would block the process's exit in the condition's destructor.
struct HangReleaser {
    ~HangReleaser() { releaseHang(); }
};

TEST_F(ClientTest, StopDuringNameResolutionReturnsPromptly) {
    resetHang();
    HangReleaser releaser;
    start({20, hangingResolve});
    want("slow.example/test");
    ASSERT_TRUE(waitHangStarted());
    const auto begin = std::chrono::steady_clock::now();
    StreamClient::stop(&context, &client);
    started = false;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    releaseHang();
    // The abandoned resolution ends on its own and frees its record.
    EXPECT_TRUE(eventually([] { return hangFinished == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The deadline covers the whole attempt, the name resolution included.
TEST_F(ClientTest, AResolutionPastTheDeadlineFailsLikeARefusedConnection) {
    resetHang();
    HangReleaser releaser;
    start({20, hangingResolve, 100});
    want("slow.example/test");
    ASSERT_TRUE(waitHangStarted());
    ASSERT_TRUE(recorder.waitForReports(2));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(recorder.at(i).connected);
        EXPECT_EQ(recorder.at(i).text, kFailedText);
    }
    EXPECT_TRUE(eventually([&] { return !AppContext::testFlags(&context, ConnectWanted); }));
    releaseHang();
    EXPECT_TRUE(eventually([] { return hangFinished == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.count(), 2u) << "the late answer is ignored";
}

}  // namespace
