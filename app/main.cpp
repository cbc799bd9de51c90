// The program: checks that there is a display to show the window on, then
// builds the context, the stream client and the main window, runs the
// event loop until the window is closed, and takes everything down again.
#include <xcb/xcb.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/app_icon.h"
#include "app/main_window.h"
#include "app/portal_screen.h"
#include "app/program.h"
#include "app/quit_signals.h"
#include "capture/screen_session.h"
#include "capture/v4l2_camera.h"
#include "capture/x11_screen.h"

namespace {

// Why the window could not be shown, or empty when a display is there. Asked
// before Qt starts, which would otherwise abort with a page of advice.
std::string displayProblem() {
    // A platform the user chose (offscreen, vnc, ...) is the user's business.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return {};
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return "no display: DISPLAY is not set (start it in a desktop session, or under a "
               "virtual display such as Xvfb)";
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed) return "cannot open the display " + display.toStdString();
    return {};
}

// The picture sources the frame tick captures from. The screen is read
// through the screen-cast portal and PipeWire under a Wayland session,
// where X11 shows only X windows, and over X11 otherwise.
struct FrameSources {
    V4l2Camera camera;
    std::unique_ptr<ScreenSource> screen;

    FrameSources() {
        if (screenSessionFor(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                             std::getenv("XDG_SESSION_TYPE")) == ScreenSession::Wayland) {
            screen = std::make_unique<PortalScreen>(
                QDBusConnection::sessionBus(),
                screenRestoreTokenPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
        } else {
            screen = std::make_unique<X11Screen>();
        }
    }
};

// --version and --help answer on standard output, as command-line users
// expect; every other argument is ignored. Returns true when one was
// answered and the program should end.
bool answeredOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("sorrel %s\n", SORREL_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(
                "Usage: sorrel [--help] [--version]\n"
                "Turns the webcam or the screen into a picture made of characters, shows it\n"
                "and streams it to a server (sorrel-relay, for example). Everything else is\n"
                "set in the window. URL history and messages are kept in a database beside\n"
                "the program when its folder is writable, else in $XDG_DATA_HOME/sorrel\n"
                "(~/.local/share/sorrel).\n");
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (answeredOption(argc, argv)) return 0;
    // A server or X display that goes away mid-write must end only that
    // connection, never the program (the socket writes report EPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    const std::string problem = displayProblem();
    if (!problem.empty()) {
        std::fprintf(stderr, "sorrel: %s\n", problem.c_str());
        return 1;
    }
    QApplication application(argc, argv);
    // The window's close ends the program, not the last window to go: an
    // about window or the tray must not keep it alive or end it early.
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(applicationIcon());

    FrameSources sources;
    Program program;
    if (Program::start(
            &program,
            ProgramParts{&sources.camera, sources.screen.get(), {}, defaultStreamClientConfig()}) !=
        0) {
        std::fprintf(stderr, "sorrel: out of memory at start-up\n");
        return 1;
    }
    QObject::connect(program.window, &MainWindow::closed, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    closeWindowOnQuitSignals(program.window);
    application.exec();
    return Program::finish(&program);
}
