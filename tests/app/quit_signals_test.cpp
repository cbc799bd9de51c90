// SIGTERM and SIGINT close the window through its own close sequence, so
// the lists are saved as on any close, instead of ending the process.
#include "app/quit_signals.h"

#include <csignal>

#include "tests/app/program_fixture.h"

namespace {

TEST_F(ProgramTest, QuitSignalsCloseTheWindowAndSaveTheLists) {
    ASSERT_TRUE(closeWindowOnQuitSignals(window));
    EXPECT_FALSE(closeWindowOnQuitSignals(window)) << "one window per process";
    bool closed = false;
    QObject::connect(window, &MainWindow::closed, [&] { closed = true; });
    setUrlText("127.0.0.1:1/kept-across-a-signal/");
    window->connectButton->click();
    ASSERT_TRUE(AppContext::testFlags(context(), UrlHistoryChanged));

    ASSERT_EQ(raise(SIGTERM), 0);
    EXPECT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_FALSE(window->isVisible());

    // Ctrl+C in the terminal does the same (the close sequence runs once).
    window->show();
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_TRUE(pumpUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(finishProgram(), 0);

    startProgram();
    ASSERT_GE(window->urlBox->count(), 1);
    EXPECT_EQ(window->urlBox->itemText(0).toStdString(), "127.0.0.1:1/kept-across-a-signal/");
}

}  // namespace
