/*
 * Checks the copy of 32-bit top-down screen rows into the renderer's 24-bit bottom-up frame
 * buffer, how the session kind is judged from DISPLAY, WAYLAND_DISPLAY and XDG_SESSION_TYPE, and
 * what the X11 screen source does when no X display can be used. The copy test builds a screen
 * picture from a byte pattern and compares every frame row with it. The last test changes
 * environment variables through a scoped helper that puts them back after each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/bgrx_copy.h"
#include "capture/screen_session.h"
#include "capture/x11_screen.h"
#include "render/bitmap.h"
#include "tests/capture/renderer_fixture.h"

namespace {

// Every frame byte starts as this marker, so a fill byte that still holds it afterwards was never
// written.
constexpr uint8_t kUntouched = 0xEE;

// Screen rows are 32-bit B, G, R, X (or R, G, B, X) and top-down; the frame
// gets B, G, R bottom-up, the fourth byte dropped and each row's fill bytes
// left alone. Widths cover the wide steps, their remainders and a
// 1366-pixel screen, whose 4100-byte frame rows end in 2 fill bytes.
TEST(BgrxCopy, PictureBecomesBottomUpTwentyFourBit) {
    for (const bool redFirst : {false, true})
        for (uint32_t width : {1u, 3u, 4u, 7u, 8u, 9u, 11u, 17u, 37u, 1366u}) {
            const uint32_t height = 3, frameStride = rowStride(width, 24);
            std::vector<uint8_t> screen(size_t(width) * 4 * height);
            // Neighbouring colour bytes differ by 5 mod 256; every fourth byte is the X byte 0x77,
            // which the copy drops.
            for (size_t i = 0; i < screen.size(); ++i)
                screen[i] = uint8_t(i % 4 == 3 ? 0x77 : i * 5 + 1);
            std::vector<uint8_t> frame(size_t(frameStride) * height, kUntouched);
            (redFirst ? copyRgbxPicture : copyBgrxPicture)(screen.data(), width * 4, width, height,
                                                           frame.data(), frameStride);
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* source = &screen[size_t(y) * width * 4];
                // Screen row y lands in frame row height-1-y; with height 3, screen row 0 is frame
                // row 2.
                const uint8_t* row = &frame[size_t(height - 1 - y) * frameStride];
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* pixel = source + 4 * x;
                    const uint8_t blue = redFirst ? pixel[2] : pixel[0];
                    const uint8_t red = redFirst ? pixel[0] : pixel[2];
                    ASSERT_EQ(row[3 * x], blue) << "width " << width << ", pixel " << x;
                    ASSERT_EQ(row[3 * x + 1], pixel[1]) << "width " << width << ", pixel " << x;
                    ASSERT_EQ(row[3 * x + 2], red)
                        << "width " << width << ", screen row " << y << ", pixel " << x
                        << (redFirst ? " (red first)" : "");
                }
                // Bytes from 3*width up to the stride are fill; for width 1366 these are bytes
                // 4098 and 4099 of a 4100-byte row.
                for (uint32_t i = 3 * width; i < frameStride; ++i) {
                    ASSERT_EQ(row[i], kUntouched) << "width " << width << " wrote a fill byte";
                }
            }
        }
    EXPECT_EQ(rowStride(1366, 24), 4100u);
}

TEST(ScreenSession, JudgedFromTheEnvironment) {
    struct Case {
        const char* display;
        const char* waylandDisplay;
        const char* sessionType;
        ScreenSession expected;
    };
    // A non-empty WAYLAND_DISPLAY or the session type "wayland" wins over DISPLAY; an empty
    // WAYLAND_DISPLAY does not count, and an empty DISPLAY counts as no display even in an x11
    // session.
    const Case cases[] = {
        {":0", nullptr, nullptr, ScreenSession::X11},
        {":0", nullptr, "x11", ScreenSession::X11},
        {":0", "", "tty", ScreenSession::X11},
        {":0", "wayland-0", nullptr, ScreenSession::Wayland},  // XWayland
        {":0", nullptr, "wayland", ScreenSession::Wayland},
        {nullptr, "wayland-0", "wayland", ScreenSession::Wayland},
        {nullptr, nullptr, nullptr, ScreenSession::NoDisplay},
        {"", nullptr, "x11", ScreenSession::NoDisplay},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenSessionFor(c.display, c.waylandDisplay, c.sessionType), c.expected)
            << (c.display ? c.display : "(unset)") << " / "
            << (c.waylandDisplay ? c.waylandDisplay : "(unset)") << " / "
            << (c.sessionType ? c.sessionType : "(unset)");
    }
}

// Sets environment variables for one test and puts them back.
class ScopedEnvironment {
  public:
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // Saves whether the variable existed as well as its value, so a variable that was unset is
        // unset again rather than left set to an empty string.
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        // Restores in reverse order, so if one name was set twice, its first saved value is the
        // one left in place.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) {
                setenv(it->name.c_str(), it->value.c_str(), 1);
            } else {
                unsetenv(it->name.c_str());
            }
        }
    }

  private:
    struct Saved {
        std::string name, value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

using ScreenWithoutDisplay = RendererFixture;

// Without an X display (none named, none to reach, or a Wayland session) a
// grab gives nothing and standard error hears of it once.
TEST_F(ScreenWithoutDisplay, GrabGivesNothingAndSaysSoOnce) {
    struct Case {
        const char* display;
        const char* waylandDisplay;
        std::string named;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, nullptr, "", "screen capture: no X display (DISPLAY is not set)\n"},
        {":0", "wayland-0", "",
         "screen capture needs an X11 session: under Wayland the X display shows only X "
         "windows\n"},
        {nullptr, nullptr, "unix:65500", "screen capture: cannot open the X display unix:65500\n"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each case's variables are restored before the next case
        // sets its own.
        ScopedEnvironment environment;
        environment.set("DISPLAY", c.display);
        environment.set("WAYLAND_DISPLAY", c.waylandDisplay);
        // Cleared so that the session type of the machine running the tests cannot decide the
        // case.
        environment.set("XDG_SESSION_TYPE", nullptr);
        X11Screen screen(X11ScreenOptions{c.named, false});
        testing::internal::CaptureStderr();
        // Three grabs but only one expected line: the message is written once, not on every grab.
        for (int tick = 0; tick < 3; ++tick) screen.grab(&renderer, &context);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        // The fixture zeroes the renderer, so a null buffer here means no grab set a frame size.
        EXPECT_EQ(renderer.framePixels, nullptr) << "no frame size was set";
        EXPECT_EQ(screen.lastTransfer(), X11Screen::Transfer::None);
    }
}

}  // namespace
