// The screen-cast portal's conversation against a fake portal on a private
// D-Bus bus that each test starts; and the Wayland screen source end to end
// with that portal handing out a real PipeWire daemon's socket.
#include "app/screen_portal.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "app/portal_screen.h"
#include "tests/app/screen_portal_bus.h"
#include "tests/app/screen_portal_fake.h"
#include "tests/capture/pipewire_daemon.h"
#include "tests/capture/pipewire_producer.h"
#include "tests/capture/renderer_fixture.h"
#include "tests/store/temp_dir.h"

namespace {

// Spins the Qt event loop for up to ten seconds. D-Bus replies, and the fake's Response signals
// sent from zero-delay timers, only arrive while events are processed.
bool processEventsUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class ScreenPortalTest : public RendererFixture {
  protected:
    // Each test gets its own dbus-daemon. The fake and the program use separate connections, so
    // the program's calls reach the fake from a distinct sender. The fake derives each Request
    // path from that sender's name.
    void SetUp() override {
        RendererFixture::SetUp();
        std::string error;
        ASSERT_TRUE(bus.start(&error)) << error;
        const QString address = QString::fromStdString(bus.address());
        ++connections;
        // Connection names carry a running count so that each test opens new connections, since a
        // name already in use would refer to the earlier connection.
        portalBus = QDBusConnection::connectToBus(address, QString("portal%1").arg(connections));
        programBus = QDBusConnection::connectToBus(address, QString("program%1").arg(connections));
        ASSERT_TRUE(portalBus.isConnected() && programBus.isConnected());
        fake = new FakeScreenCastPortal(portalBus);
        // The lambda captures nothing, so the far end of the socket pair goes into the static
        // remoteEnd. pair[0] goes to the fake, which duplicates it and then closes it. The test
        // reads from remoteEnd whatever the program writes.
        fake->remote = [] {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return -1;
            remoteEnd = pair[1];
            return pair[0];
        };
        // The restore token lives in the test's temporary folder, so each test starts with no
        // token.
        tokenFile = folder.file("state/sorrel/screen-restore-token");
    }
    // The fake goes before its connection is dropped. The bus stops last, which ends the daemon
    // and removes its folder.
    void TearDown() override {
        delete fake;
        QDBusConnection::disconnectFromBus(portalBus.name());
        QDBusConnection::disconnectFromBus(programBus.name());
        if (remoteEnd >= 0) ::close(remoteEnd);
        remoteEnd = -1;
        bus.stop();
        RendererFixture::TearDown();
    }

    // Ready and Ended are the two states the conversation settles in, on success or on failure.
    bool settled(const ScreenPortal& portal) const {
        return portal.state() == ScreenPortal::State::Ready ||
               portal.state() == ScreenPortal::State::Ended;
    }

    // An unreadable or missing file reads as an empty string, which the refusal test takes as "no
    // token saved".
    std::string readTokenFile() const {
        QFile file(QString::fromStdString(tokenFile));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll().toStdString();
    }

    // Static so the count keeps rising across tests in the process.
    static inline int connections = 0;
    static inline int remoteEnd = -1;
    TempDir folder;
    PrivateBus bus;
    // Placeholders until SetUp replaces them with real connections.
    QDBusConnection portalBus{QString()};
    QDBusConnection programBus{QString()};
    FakeScreenCastPortal* fake = nullptr;
    std::string tokenFile;
};

// The whole conversation: one monitor, no pointer, kept permission; the
// socket and node arrive, the token is kept, and close ends the session.
TEST_F(ScreenPortalTest, ConversationHandsOverTheRemoteAndKeepsTheToken) {
    // The fake must own the portal's service name before open. The test without publish shows what
    // happens otherwise.
    ASSERT_TRUE(fake->publish());
    ScreenPortal portal(programBus, tokenFile);
    portal.open();
    ASSERT_TRUE(processEventsUntil([&] { return settled(portal); }));
    ASSERT_EQ(portal.state(), ScreenPortal::State::Ready);

    // The fake records the SelectSources options. On a first run the token file does not exist, so
    // no restore_token is offered.
    EXPECT_EQ(fake->selectOptions.value("types").toUInt(), 1u);
    EXPECT_EQ(fake->selectOptions.value("multiple").toBool(), false);
    EXPECT_EQ(fake->selectOptions.value("cursor_mode").toUInt(), 1u);
    EXPECT_EQ(fake->selectOptions.value("persist_mode").toUInt(), 2u);
    EXPECT_FALSE(fake->selectOptions.contains("restore_token"));
    EXPECT_EQ(readTokenFile(), "token-2");

    int fd = -1;
    uint32_t node = 0;
    // The remote is handed over once; the second takeRemote below fails.
    ASSERT_TRUE(portal.takeRemote(&fd, &node));
    EXPECT_EQ(node, 77u);
    // The socket is the portal's: what goes in at our end comes out at its.
    ASSERT_EQ(::write(fd, "x", 1), 1);
    char got = 0;
    EXPECT_EQ(::read(remoteEnd, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    ::close(fd);
    EXPECT_FALSE(portal.takeRemote(&fd, &node));

    // close returns to Idle at once, but the Session's Close call reaches the fake only through
    // the event loop.
    portal.close();
    EXPECT_EQ(portal.state(), ScreenPortal::State::Idle);
    EXPECT_TRUE(processEventsUntil([&] { return fake->session.closeCalled; }));
}

// A kept token goes with the next request, and the new one replaces it.
TEST_F(ScreenPortalTest, AKeptTokenIsOfferedAgain) {
    ASSERT_TRUE(fake->publish());
    {
        ScreenPortal first(programBus, tokenFile);
        first.open();
        ASSERT_TRUE(processEventsUntil([&] { return settled(first); }));
    }
    // A distinct new token shows which Start result was written to the file.
    fake->newToken = "token-3";
    ScreenPortal portal(programBus, tokenFile);
    portal.open();
    ASSERT_TRUE(processEventsUntil([&] { return settled(portal); }));
    EXPECT_EQ(fake->selectOptions.value("restore_token").toString(), QString("token-2"));
    EXPECT_EQ(readTokenFile(), "token-3");
}

struct RefusalCase {
    const char* name;
    FakeScreenCastPortal::Step step;
};

// Lets gtest print a parameter by its step name.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class PortalRefusal : public ScreenPortalTest, public ::testing::WithParamInterface<RefusalCase> {};

// The user says no: one line, nothing handed over, the session closed.
TEST_P(PortalRefusal, ARefusalEndsWithOneLine) {
    // The fake answers this step's Request with code 1 and empty results.
    fake->refuseAt = GetParam().step;
    ASSERT_TRUE(fake->publish());
    ScreenPortal portal(programBus, tokenFile);
    // Captures stderr across open and the event pumping, so every line the refusal produces is
    // caught.
    testing::internal::CaptureStderr();
    portal.open();
    const bool done = processEventsUntil([&] { return settled(portal); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(portal.state(), ScreenPortal::State::Ended);
    EXPECT_EQ(said, "screen capture: screen sharing was refused\n");
    int fd = -1;
    uint32_t node = 0;
    EXPECT_FALSE(portal.takeRemote(&fd, &node));
    // A refused CreateSession leaves no session handle, so Close is expected only after a later
    // refusal.
    if (GetParam().step != FakeScreenCastPortal::Step::CreateSession) {
        EXPECT_TRUE(processEventsUntil([&] { return fake->session.closeCalled; }));
    }
    // A refusal saves no token.
    EXPECT_EQ(readTokenFile(), "");
}

// The name generator makes each instance read as the refused step.
INSTANTIATE_TEST_SUITE_P(
    Steps, PortalRefusal,
    ::testing::Values(RefusalCase{"CreateSession", FakeScreenCastPortal::Step::CreateSession},
                      RefusalCase{"SelectSources", FakeScreenCastPortal::Step::SelectSources},
                      RefusalCase{"Start", FakeScreenCastPortal::Step::Start}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The desktop closes the session while the dialog is still up.
TEST_F(ScreenPortalTest, AClosedSessionEndsWithOneLine) {
    // Start's Request is never answered, like a dialog left open.
    fake->neverAnswer = FakeScreenCastPortal::Step::Start;
    ASSERT_TRUE(fake->publish());
    ScreenPortal portal(programBus, tokenFile);
    testing::internal::CaptureStderr();
    portal.open();
    // lastStep holds the step as a number; 3 is Step::Start, counting from None as 0.
    const bool asked = processEventsUntil([&] { return fake->lastStep == "3"; });
    QCoreApplication::processEvents();
    fake->closeSessionFromDesktop();
    const bool done = processEventsUntil([&] { return settled(portal); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(done);
    EXPECT_EQ(portal.state(), ScreenPortal::State::Ended);
    EXPECT_EQ(said, "screen capture: the desktop ended screen sharing\n");
}

// No portal on the bus at all.
TEST_F(ScreenPortalTest, NoPortalEndsWithOneLine) {
    // Nothing is published, so the CreateSession call itself fails.
    ScreenPortal portal(programBus, tokenFile);
    testing::internal::CaptureStderr();
    portal.open();
    const bool done = processEventsUntil([&] { return settled(portal); });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(portal.state(), ScreenPortal::State::Ended);
    // rfind with position 0 tests that the output starts with this prefix. The newline count shows
    // exactly one line was written.
    EXPECT_EQ(said.rfind("screen capture: the desktop portal's CreateSession failed: ", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

// The Wayland screen: the portal's socket leads to a real PipeWire daemon
// whose node shows a known picture; a stop ends stream and session.
TEST_F(ScreenPortalTest, WaylandScreenStreamsTheSharedMonitorUntilStopped) {
    // A real PipeWire daemon with a producer node showing picture tag 6. The fake reports that
    // node and hands out a socket to the daemon.
    PipeWireDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    TestScreenProducer producer;
    ProducerPicture picture;
    picture.tag = 6;
    ASSERT_TRUE(producer.start(daemon, picture));
    fake->node = producer.nodeId();
    ASSERT_NE(fake->node, 0u);
    fake->remote = [&] { return daemon.connectSocket(); };
    ASSERT_TRUE(fake->publish());

    PortalScreen screen(programBus, tokenFile);
    uint32_t consumer = 0;
    // Each pass grabs a frame. The first time the screen is streaming, the producer links to the
    // consumer node named sorrel-screen. The consumer == 0 guard makes that happen only once.
    const bool shown = processEventsUntil([&] {
        screen.grab(&renderer, &context);
        if (consumer == 0 && screen.streaming()) {
            consumer = producer.waitForNode("sorrel-screen");
            if (consumer != 0) producer.linkTo(consumer);
        }
        if (renderer.frameWidth != picture.width || !renderer.framePixels) return false;
        uint8_t bgr[3];
        pixelFor(0, 0, picture.tag, bgr);  // the top-left pixel is the last row's first
        // Compares the first three bytes of the frame's last row with the expected pixel at (0,
        // 0).
        return std::memcmp(frameRow(picture.height - 1), bgr, 3) == 0;
    });
    ASSERT_TRUE(shown) << "portal state " << int(screen.portalState());

    // stop ends streaming and resets the portal at once. The session's Close and the consumer
    // node's removal arrive asynchronously, hence the pumping.
    screen.stop();
    EXPECT_FALSE(screen.streaming());
    EXPECT_EQ(screen.portalState(), ScreenPortal::State::Idle);
    EXPECT_TRUE(processEventsUntil([&] { return fake->session.closeCalled; }));
    EXPECT_TRUE(processEventsUntil([&] { return !producer.nodeExists(consumer); }));
}

TEST(ScreenRestoreTokenPath, StateHomeOrTheDefaultUnderHome) {
    // An absolute state home is used as given. An unset, empty or relative one falls back to
    // .local/state under home. With neither set, the result is empty.
    struct Case {
        const char* stateHome;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/s", "/h", "/s/sorrel/screen-restore-token"},
        {nullptr, "/h", "/h/.local/state/sorrel/screen-restore-token"},
        {"", "/h", "/h/.local/state/sorrel/screen-restore-token"},
        {"relative", "/h", "/h/.local/state/sorrel/screen-restore-token"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenRestoreTokenPath(c.stateHome, c.home), c.expected)
            << (c.stateHome ? c.stateHome : "(unset)");
    }
}

}  // namespace

// QtDBus connections and the event loop need an application object, and these tests use no
// widgets.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
