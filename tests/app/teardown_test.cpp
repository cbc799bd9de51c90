// Closing the program while a connection is open: the window goes first and
// hears nothing more, the client's thread is joined, and the exit is clean.
#include <QPushButton>

#include "tests/app/program_fixture.h"

namespace {

class TeardownTest : public ProgramTest {};

TEST_F(TeardownTest, ClosingWithAnOpenConnection) {
    connectTo(server.url());
    ASSERT_EQ(buttonText(), QString::fromUtf16(u"断开"));
    bool closed = false;
    QObject::connect(window, &MainWindow::closed, [&] { closed = true; });
    camera.isRunning = true;

    window->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(camera.running()) << "the close stops the camera";
    EXPECT_EQ(context()->mainWindow.load(), nullptr);

    // The server ends the connection after the window closed: the client
    // reports to nobody.
    server.closeClient();
    ASSERT_TRUE(pumpUntil([&] { return !AppContext::testFlags(context(), Connected); }));
    pumpFor(50);
    EXPECT_EQ(buttonText(), QString::fromUtf16(u"断开"));
    EXPECT_EQ(program->statusReceiver.dropped(), 0u);

    // A report the worker had already posted when the window closed lands
    // in the receiver, not in the window.
    StatusReceiver::post(&program->statusReceiver, false, context()->statusTexts[StatusFailed]);
    ASSERT_TRUE(pumpUntil([&] { return program->statusReceiver.dropped() == 1; }));
    EXPECT_EQ(buttonText(), QString::fromUtf16(u"断开"));

    EXPECT_EQ(finishProgram(), 0);
}

TEST_F(TeardownTest, FinishingWithTheConnectionStillOpen) {
    // The program ends without the user's close (the session ends): the
    // close sequence still runs, the client says goodbye by closing.
    connectTo(server.url());
    EXPECT_EQ(finishProgram(), 0);
    EXPECT_TRUE(server.waitPeerClosed());
}

}  // namespace
