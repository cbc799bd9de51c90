// The tray icon on a real X server with a tray: the test starts Xvfb and
// plays the tray itself (it owns the tray selection and receives the dock
// requests), so no desktop is needed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/tray_icon.h"

namespace {

constexpr uint32_t kRequestDock = 0;

// A private X server on a display it picks itself.
struct XServer {
    pid_t pid = -1;
    std::string display;

    bool start() {
        int ready[2];
        if (pipe(ready) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The number and its line feed may come in separate writes; closing
        // the pipe before the line feed makes the server give up.
        char number[16] = {};
        size_t got = 0;
        while (got < sizeof(number) - 1 && !strchr(number, '\n')) {
            const ssize_t part = read(ready[0], number + got, sizeof(number) - 1 - got);
            if (part <= 0) break;
            got += static_cast<size_t>(part);
        }
        close(ready[0]);
        if (pid < 0 || !strchr(number, '\n')) return false;
        char name[24];
        std::snprintf(name, sizeof(name), ":%d", std::atoi(number));
        display = name;
        return true;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// The tray's side: owns _NET_SYSTEM_TRAY_S0 on its own connection.
struct FakeTray {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t opcode = XCB_ATOM_NONE;

    bool start(const std::string& display) {
        connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection)) return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t selection = internAtom(connection, "_NET_SYSTEM_TRAY_S0");
        opcode = internAtom(connection, "_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool owned = owner && owner->owner == window;
        free(owner);
        return owned;
    }
    void stop() {
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
    }

    // The window of the next dock request, or 0 when none has come yet.
    xcb_window_t takeDockRequest() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            xcb_window_t docked = 0;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == kRequestDock) {
                    docked = message->data.data32[2];
                }
            }
            free(event);
            if (docked) return docked;
        }
        return 0;
    }
    bool windowExists(xcb_window_t icon) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, icon), nullptr);
        const bool exists = reply != nullptr;
        free(reply);
        return exists;
    }
    // Embeds the icon as a tray does and clicks it with the given button.
    void embedAndPress(xcb_window_t icon, uint8_t button) {
        xcb_reparent_window(connection, icon, window, 0, 0);
        xcb_map_window(connection, icon);
        xcb_map_window(connection, window);
        xcb_button_press_event_t press = {};
        press.response_type = XCB_BUTTON_PRESS;
        press.detail = button;
        press.event = icon;
        press.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        press.event_x = press.event_y = press.root_x = press.root_y = 5;
        press.same_screen = 1;
        xcb_send_event(connection, 0, icon, XCB_EVENT_MASK_BUTTON_PRESS,
                       reinterpret_cast<const char*>(&press));
        xcb_flush(connection);
    }
};

XServer server;
FakeTray tray;

// Lets both sides work until done() holds; the cap only keeps a broken
// build from hanging the run.
bool pumpUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
        QApplication::processEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(TrayIconX11, DocksWithTipAndMenuAndGoesOnRemove) {
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    QWidget window;
    TrayIcon icon(&window);
    ASSERT_TRUE(icon.isPresent());

    xcb_window_t docked = 0;
    ASSERT_TRUE(pumpUntil([&] { return (docked = tray.takeDockRequest()) != 0; }))
        << "the tray is asked to dock the icon";
    auto* trayIcon = icon.findChild<QSystemTrayIcon*>();
    ASSERT_NE(trayIcon, nullptr);
    EXPECT_EQ(trayIcon->toolTip(), QStringLiteral("灯塔纸船"));
    EXPECT_FALSE(trayIcon->icon().isNull());

    // A right click on the docked icon opens the tray menu.
    tray.embedAndPress(docked, 3);
    QMenu* menu = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr;
    }));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("关于(&A)"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("退出(&X)"));
    QSignalSpy about(&icon, &TrayIcon::aboutRequested);
    QSignalSpy quit(&icon, &TrayIcon::quitRequested);
    actions[0]->trigger();
    actions[2]->trigger();
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(quit.count(), 1);
    menu->close();

    icon.remove();
    EXPECT_FALSE(icon.isPresent());
    EXPECT_TRUE(pumpUntil([&] { return !tray.windowExists(docked); }))
        << "the icon leaves the tray";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the icon takes the X11 tray protocol, as on a
    // desktop whose tray speaks only that one.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    int result = 1;
    if (tray.start(server.display)) {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    } else {
        std::fprintf(stderr, "could not own the tray selection on %s\n", server.display.c_str());
    }
    tray.stop();
    server.stop();
    return result;
}
