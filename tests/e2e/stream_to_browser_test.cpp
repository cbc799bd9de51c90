// The whole road as a user takes it, every part its own process: the relay
// on free ports; the desktop program on a private X server, driven with
// xdotool (the relay's URL typed into the URL box, Enter, "屏幕" ticked);
// headless Chromium on the relay's watch page. The page must show this very
// screen, stop when the operator pauses the stream and go on when he
// resumes it; the program's own close must end it with exit code 0.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_layout.h"
#include "tests/capture/xvfb_server.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/relay_process.h"
#include "tests/relay/headless_browser.h"

namespace {

using test_e2e::ChildProcess;
using test_e2e::environmentWith;
using test_e2e::fileText;
using test_e2e::RelayProcess;
using test_e2e::runTool;
using test_e2e::ToolResult;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;
// The program's window under a display without a window manager.
constexpr int kWindowWidth = 720;
constexpr int kWindowHeight = 580;
constexpr const char* kWindowTitle = "灯塔纸船";
constexpr const char* kChannel = "e2e-screen";
constexpr const char* kSpaceCell = "\xc2\xa0";

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether a count stops changing: the same for quietMs on end, within
// timeoutMs. A stream that goes on never holds still that long.
bool settles(const std::function<uint32_t()>& count, int quietMs, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint32_t last = count();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint32_t now = count();
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(quietMs)) {
            return true;
        }
    }
    return false;
}

// A temporary folder, removed with everything in it.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        char pattern[] = "/tmp/sorrel-e2e-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
    }
    ~TemporaryFolder() {
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The desktop the program streams: the left half black, the right half
// white, so that the picture on the page can be told to be this screen.
bool paintDesktop(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, kScreenWidth,
                      kScreenHeight);
    const xcb_gcontext_t pen = xcb_generate_id(connection);
    xcb_create_gc(connection, pen, pixmap, XCB_GC_FOREGROUND, &screen->white_pixel);
    const xcb_rectangle_t whole{0, 0, kScreenWidth, kScreenHeight};
    xcb_poly_fill_rectangle(connection, pixmap, pen, 1, &whole);
    xcb_change_gc(connection, pen, XCB_GC_FOREGROUND, &screen->black_pixel);
    const xcb_rectangle_t leftHalf{0, 0, kScreenWidth / 2, kScreenHeight};
    xcb_poly_fill_rectangle(connection, pixmap, pen, 1, &leftHalf);
    // The root keeps its background when we go (the server does not reset).
    xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(connection, pen);
    xcb_free_pixmap(connection, pixmap);
    xcb_generic_error_t* failure = nullptr;
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &failure));
    const bool painted = failure == nullptr && !xcb_connection_has_error(connection);
    free(failure);
    xcb_disconnect(connection);
    return painted;
}

// The screen picture as the page shows it: rows of cells, each a glyph or a
// no-break space.
using Cells = std::vector<std::vector<std::string>>;

Cells cellsOf(const std::string& text) {
    Cells rows(1);
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\n') {
            rows.emplace_back();
            ++i;
        } else if (text.compare(i, 2, kSpaceCell) == 0) {
            rows.back().push_back(kSpaceCell);
            i += 2;
        } else {
            rows.back().push_back(text.substr(i++, 1));
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

// Whether the cells are a grid picture of the painted desktop with the
// program's window on it.
testing::AssertionResult showsThePaintedDesktop(const Cells& rows) {
    if (rows.size() < 20) return testing::AssertionFailure() << rows.size() << " rows";
    const size_t columns = rows[0].size();
    for (const auto& row : rows) {
        if (row.size() != columns || columns < 100) {
            return testing::AssertionFailure()
                   << "rows of " << columns << " and " << row.size() << " cells";
        }
    }
    // The cell that shows the screen's pixel (x, y).
    const auto at = [&](int x, int y) {
        return rows[static_cast<size_t>(y) * rows.size() / kScreenHeight]
                   [static_cast<size_t>(x) * columns / kScreenWidth];
    };
    const std::string black = at(100, 50);
    const struct {
        int x, y;
        std::string cell;
        const char* what;
    } expected[] = {
        {100, 400, black, "the black half, beside the window"},
        {1180, 50, kSpaceCell, "the white half, above the window"},
        {1180, 400, kSpaceCell, "the white half, beside the window"},
        {450, 400, kSpaceCell, "the window's empty preview pane, over the black half"},
    };
    if (black == kSpaceCell) return testing::AssertionFailure() << "the black half is blank";
    for (const auto& each : expected) {
        if (at(each.x, each.y) != each.cell) {
            return testing::AssertionFailure()
                   << each.what << " shows '" << at(each.x, each.y) << "'";
        }
    }
    return testing::AssertionSuccess();
}

struct WindowArea {
    int x = 0, y = 0, width = 0, height = 0;
};

class StreamToBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        // Whatever the program, Qt or the browser keeps for the user goes
        // into the temporary folder.
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            if (value) savedEnvironment[name] = value;
            const std::string place = folder.path() + "/" + name;
            std::filesystem::create_directory(place);
            std::filesystem::permissions(place, std::filesystem::perms::owner_all);
            setenv(name, place.c_str(), 1);
        }
        std::string error;
        ASSERT_TRUE(xvfb.start("1280x800x24", &error)) << error;
        ASSERT_EQ(xdotool({"version"}).exitCode, 0)
            << "xdotool is missing (tools/install-deps.sh installs it)";
        ASSERT_TRUE(paintDesktop(xvfb.display()));
    }

    void TearDown() override {
        for (const char* name :
             {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const auto saved = savedEnvironment.find(name);
            if (saved == savedEnvironment.end()) {
                unsetenv(name);
            } else {
                setenv(name, saved->second.c_str(), 1);
            }
        }
    }

    // The program runs from a copy in the temporary folder, where it keeps
    // its database, as it does beside any program whose folder is writable.
    bool startProgram(std::string* error) {
        const std::string home = folder.path() + "/program";
        std::filesystem::create_directory(home);
        std::filesystem::copy_file(SORREL_PROGRAM, home + "/sorrel");
        programLog = folder.path() + "/sorrel.log";
        return program.start(
            {home + "/sorrel"},
            environmentWith({{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", std::nullopt}}),
            programLog, programLog, error);
    }

    ToolResult xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return runTool(arguments, environmentWith({{"DISPLAY", xvfb.display()}}));
    }

    bool click(int x, int y, int button = 1) {
        return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click",
                        std::to_string(button)})
                   .exitCode == 0;
    }

    // The visible windows whose title or class names the program.
    std::vector<std::string> programWindows(const char* how, const char* name) {
        const ToolResult found = xdotool({"search", "--onlyvisible", how, name});
        std::vector<std::string> windows;
        std::istringstream lines(found.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) windows.push_back(line);
        }
        return windows;
    }

    // The main window once it is shown; nothing when it does not come.
    std::optional<WindowArea> mainWindow() {
        std::vector<std::string> windows;
        if (!waitUntil(
                [&] {
                    windows = programWindows("--name", kWindowTitle);
                    return !windows.empty() || !program.running();
                },
                30000) ||
            windows.size() != 1) {
            return std::nullopt;
        }
        const ToolResult geometry = xdotool({"getwindowgeometry", "--shell", windows[0]});
        std::map<std::string, int> values;
        std::istringstream lines(geometry.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
            }
        }
        return WindowArea{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
    }

    std::string page(const std::string& expression) {
        return browser.evaluate(expression).value_or("<no answer>");
    }
    uint32_t screenFrames() {
        return static_cast<uint32_t>(
            std::stoul("0" + page("document.body.dataset.screenFrames || ''")));
    }

    // What a failed step shows: both programs' logs.
    std::string logs() {
        return "\n--- relay ---\n" + relay.log() + "--- program ---\n" + fileText(programLog);
    }

    TemporaryFolder folder;
    std::map<std::string, std::string> savedEnvironment;
    XvfbServer xvfb;
    RelayProcess relay;
    ChildProcess program;
    std::string programLog;
    HeadlessBrowser browser;
};

TEST_F(StreamToBrowserTest, TheStreamedScreenShowsInTheBrowserAndFollowsTheOperator) {
    std::string error;
    ASSERT_TRUE(relay.start(SORREL_RELAY_PROGRAM, folder.path(), &error)) << error;
    ASSERT_TRUE(startProgram(&error)) << error;
    const std::optional<WindowArea> window = mainWindow();
    ASSERT_TRUE(window) << "no main window" << logs();
    ASSERT_EQ(window->width, kWindowWidth);
    ASSERT_EQ(window->height, kWindowHeight);
    const MainLayout layout = layoutMainWindow(window->width, window->height);
    const auto middleOf = [&](const ControlRect& control) {
        return std::pair{window->x + control.x + control.width / 2,
                         window->y + control.y + control.height / 2};
    };

    // The relay's ingest URL replaces the preset one; Enter connects.
    const auto [urlX, urlY] = middleOf(layout.urlBox);
    ASSERT_TRUE(click(urlX, urlY));
    const std::string url =
        "127.0.0.1:" + std::to_string(relay.ingestPort()) + "/" + std::string(kChannel) + "/";
    ASSERT_EQ(xdotool({"key", "ctrl+a"}).exitCode, 0);
    ASSERT_EQ(xdotool({"type", url}).exitCode, 0);
    ASSERT_EQ(xdotool({"key", "Return"}).exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return relay.lists(kChannel); }, 20000))
        << "the program did not stream to the typed channel" << logs();

    // "屏幕": its box is the check mark at the control's left.
    ASSERT_TRUE(click(window->x + layout.screenBox.x + 8,
                      window->y + layout.screenBox.y + layout.screenBox.height / 2));

    ASSERT_TRUE(browser.open(
        "http://127.0.0.1:" + std::to_string(relay.viewerPort()) + "/watch/" + kChannel, &error))
        << error;
    ASSERT_TRUE(waitUntil([&] { return screenFrames() >= 3; }, 30000))
        << "state: " << page("document.body.dataset.state") << logs();
    EXPECT_EQ(page("document.body.dataset.state"), "live");
    EXPECT_TRUE(
        showsThePaintedDesktop(cellsOf(page("document.getElementById('screen').textContent"))));
    EXPECT_EQ(page("document.getElementById('camera-panel').hidden"), "true")
        << "the camera box is not ticked";

    // The operator pauses: the picture stands still.
    ASSERT_TRUE(relay.control(kChannel, "pause")) << logs();
    EXPECT_TRUE(waitUntil([&] { return page("document.body.dataset.state") == "paused"; }, 10000));
    EXPECT_TRUE(settles([&] { return screenFrames(); }, 2000, 20000))
        << "frames keep coming while paused" << logs();
    const uint32_t frozen = screenFrames();

    // ... and resumes: frames come again.
    ASSERT_TRUE(relay.control(kChannel, "resume")) << logs();
    EXPECT_TRUE(waitUntil([&] { return screenFrames() >= frozen + 3; }, 30000)) << logs();
    EXPECT_EQ(page("document.body.dataset.state"), "live");

    // "退出(&X)" from the window's context menu, opened on the status strip.
    ASSERT_TRUE(click(window->x + window->width / 2, window->y + window->height - 12, 3));
    ASSERT_TRUE(waitUntil([&] { return programWindows("--class", "sorrel").size() >= 2; }, 10000))
        << "no context menu";
    ASSERT_EQ(xdotool({"key", "x"}).exitCode, 0);
    EXPECT_EQ(program.waitForExit(30000), std::optional<int>(0)) << logs();
    EXPECT_TRUE(waitUntil([&] { return !relay.lists(kChannel); }, 10000))
        << "the relay still lists the stream" << logs();
}

}  // namespace
