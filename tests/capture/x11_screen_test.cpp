// The screen source against a real X server: Xvfb, started by each test on
// a display number of its own.
#include "capture/x11_screen.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/capture/renderer_fixture.h"
#include "tests/capture/xvfb_server.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

// A picture in which every pixel differs from its neighbours, as 32-bit
// B, G, R, X pixels; the X byte must never reach the frame.
struct Picture {
    uint16_t width, height;
    std::vector<uint8_t> bgrx;

    Picture(uint16_t w, uint16_t h, uint8_t seed) : width(w), height(h), bgrx(size_t(w) * h * 4) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* pixel = &bgrx[(size_t(y) * w + x) * 4];
                pixel[0] = uint8_t(x * 7 + y + seed);
                pixel[1] = uint8_t(y * 13 + x / 3);
                pixel[2] = uint8_t((x ^ y) + seed * 3);
                pixel[3] = 0x77;
            }
        }
    }
    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        return &bgrx[(size_t(y) * width + x) * 4];
    }
};

template <typename T>
struct Freed {
    T* reply;
    explicit Freed(T* r) : reply(r) {}
    ~Freed() { std::free(reply); }
    T* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

class ScreenUnderXvfb : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        std::string error;
        ASSERT_TRUE(server.start("1366x200x24", &error)) << error;
        connection = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        root = screen->root;
        gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, root, 0, nullptr);
    }
    void TearDown() override {
        if (connection) xcb_disconnect(connection);
        server.stop();
        RendererFixture::TearDown();
    }

    // Draws the picture onto the root window at (x, y), in bands that fit
    // the server's request size, and waits until the server has it.
    void draw(const Picture& picture, int16_t x = 0, int16_t y = 0) {
        const uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
        const uint32_t rowBytes = picture.width * 4u;
        const uint32_t bandRows = std::max<uint32_t>(1, maxBytes / rowBytes);
        for (uint32_t first = 0; first < picture.height; first += bandRows) {
            const uint32_t rows = std::min<uint32_t>(bandRows, picture.height - first);
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, picture.width,
                          uint16_t(rows), x, int16_t(y + first), 0, 24, rows * rowBytes,
                          &picture.bgrx[size_t(first) * rowBytes]);
        }
        sync();
    }

    void sync() {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    // The frame buffer holds exactly the picture's rectangle at (left,
    // top): bottom-up, 3 bytes a pixel, the fill bytes untouched.
    void expectFrameShows(const Picture& picture, uint32_t left, uint32_t top, uint32_t width,
                          uint32_t height) {
        ASSERT_EQ(renderer.frameWidth, width);
        ASSERT_EQ(renderer.frameHeight, height);
        const uint32_t stride = rowStride(width, 24);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = frameRow(height - 1 - y);
            for (uint32_t x = 0; x < width; ++x) {
                ASSERT_EQ(0, std::memcmp(row + 3 * x, picture.pixel(left + x, top + y), 3))
                    << "screen pixel " << x << "," << y;
            }
            for (uint32_t i = 3 * width; i < stride; ++i) ASSERT_EQ(row[i], kUntouched);
        }
    }

    // Sets the frame size the grab will set and marks the whole buffer, so
    // that bytes the grab does not write stay recognisable.
    void markFrame(uint32_t width, uint32_t height) {
        TextArtRenderer::setFrameSize(&renderer, &context, width, height);
        ASSERT_NE(renderer.framePixels, nullptr);
        std::memset(renderer.framePixels, kUntouched, size_t(rowStride(width, 24)) * height);
    }

    X11ScreenOptions options(bool forceGetImage = false) const {
        return X11ScreenOptions{server.display(), forceGetImage};
    }

    XvfbServer server;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
};

// A known picture arrives pixel-exact through shared memory, with no
// pointer drawn over it; plain GetImage gives the very same bytes.
TEST_F(ScreenUnderXvfb, KnownPictureArrivesExactlyOnBothPaths) {
    const Picture picture(1366, 200, 1);
    draw(picture);

    X11Screen shared(options());
    markFrame(1366, 200);
    shared.grab(&renderer, &context);
    EXPECT_EQ(shared.lastTransfer(), X11Screen::Transfer::SharedMemory);
    expectFrameShows(picture, 0, 0, 1366, 200);
    const std::vector<uint8_t> viaShared(renderer.framePixels,
                                         renderer.framePixels + size_t(4100) * 200);

    X11Screen plain(options(true));
    markFrame(1366, 200);
    plain.grab(&renderer, &context);
    EXPECT_EQ(plain.lastTransfer(), X11Screen::Transfer::GetImage);
    EXPECT_EQ(plain.segmentsCreated(), 0u);
    EXPECT_EQ(0, std::memcmp(viaShared.data(), renderer.framePixels, viaShared.size()));
}

// With a RandR primary output the picture is that output's rectangle.
TEST_F(ScreenUnderXvfb, PrimaryMonitorRectangle) {
    const Picture picture(1366, 200, 2);
    draw(picture);

    Freed<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    ASSERT_TRUE(resources);
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.reply)[0];
    const xcb_randr_output_t output =
        xcb_randr_get_screen_resources_current_outputs(resources.reply)[0];
    xcb_randr_mode_info_t mode{};
    const char name[] = "640x100";
    mode.width = 640;
    mode.height = 100;
    mode.dot_clock = 5000000;
    mode.hsync_start = 641;
    mode.hsync_end = 642;
    mode.htotal = 643;
    mode.vsync_start = 101;
    mode.vsync_end = 102;
    mode.vtotal = 103;
    mode.name_len = sizeof(name) - 1;
    Freed<xcb_randr_create_mode_reply_t> created(xcb_randr_create_mode_reply(
        connection, xcb_randr_create_mode(connection, root, mode, mode.name_len, name), nullptr));
    ASSERT_TRUE(created);
    xcb_randr_add_output_mode(connection, output, created->mode);
    Freed<xcb_randr_set_crtc_config_reply_t> configured(xcb_randr_set_crtc_config_reply(
        connection,
        xcb_randr_set_crtc_config(connection, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 100, 50,
                                  created->mode, XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
        nullptr));
    ASSERT_TRUE(configured);
    ASSERT_EQ(configured->status, XCB_RANDR_SET_CONFIG_SUCCESS);
    xcb_randr_set_output_primary(connection, root, output);
    sync();

    X11Screen screen(options());
    markFrame(640, 100);
    screen.grab(&renderer, &context);
    expectFrameShows(picture, 100, 50, 640, 100);
}

// The screen is resized: the next grab follows, with a new segment made
// once for the new size and kept for the grabs after it.
TEST_F(ScreenUnderXvfb, ResizeIsFollowed) {
    draw(Picture(1366, 200, 3));
    X11Screen screen(options());
    screen.grab(&renderer, &context);
    EXPECT_EQ(renderer.frameWidth, 1366u);
    EXPECT_EQ(screen.segmentsCreated(), 1u);

    Freed<xcb_randr_get_screen_resources_current_reply_t> resources(
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, root), nullptr));
    ASSERT_TRUE(resources);
    const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(resources.reply)[0];
    Freed<xcb_randr_set_crtc_config_reply_t> disabled(xcb_randr_set_crtc_config_reply(
        connection,
        xcb_randr_set_crtc_config(connection, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0,
                                  XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
        nullptr));
    ASSERT_TRUE(disabled);
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_randr_set_screen_size_checked(connection, root, 800, 150, 211, 40));
    ASSERT_EQ(error, nullptr);
    const Picture smaller(800, 150, 4);
    draw(smaller);

    markFrame(800, 150);
    screen.grab(&renderer, &context);
    EXPECT_EQ(screen.lastTransfer(), X11Screen::Transfer::SharedMemory);
    expectFrameShows(smaller, 0, 0, 800, 150);
    EXPECT_EQ(screen.segmentsCreated(), 2u);
    screen.grab(&renderer, &context);
    EXPECT_EQ(screen.segmentsCreated(), 2u);
}

}  // namespace
