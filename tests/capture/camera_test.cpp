#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/v4l2_camera.h"
#include "tests/capture/fake_video_device.h"
#include "tests/capture/jpeg_picture.h"
#include "tests/capture/renderer_fixture.h"

namespace {

constexpr uint32_t kYuyv = v4l2_fourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kBgr24 = v4l2_fourcc('B', 'G', 'R', '3');
constexpr uint32_t kRgb24 = v4l2_fourcc('R', 'G', 'B', '3');
constexpr uint32_t kMjpeg = v4l2_fourcc('M', 'J', 'P', 'G');
constexpr uint32_t kNv12 = v4l2_fourcc('N', 'V', '1', '2');

// A grey YUYV frame, one luma for the whole picture.
std::vector<uint8_t> greyYuyv(uint32_t width, uint32_t height, uint32_t bytesPerLine,
                              uint8_t luma) {
    std::vector<uint8_t> bytes(size_t(bytesPerLine) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            bytes[size_t(y) * bytesPerLine + 2 * x] = luma;
            bytes[size_t(y) * bytesPerLine + 2 * x + 1] = 128;
        }
    }
    return bytes;
}

class Camera : public RendererFixture {
  protected:
    // Device `index` present, offering `format` at width x height.
    void plugIn(int index, uint32_t format = kYuyv, uint32_t width = 640, uint32_t height = 480) {
        FakeCameraSetup& setup = devices.setups[index];
        setup.present = true;
        setup.format = format;
        setup.grants = {format};
        setup.width = width;
        setup.height = height;
    }

    // The grey level of the frame buffer's first pixel.
    uint8_t shownLuma() const { return renderer.framePixels[0]; }

    void TearDown() override {
        camera.stop();
        EXPECT_EQ(devices.openDevices(), 0) << "a device was left open";
        EXPECT_EQ(devices.mappings(), 0) << "a buffer was left mapped";
        RendererFixture::TearDown();
    }

    FakeVideoDevices devices;
    V4l2Camera camera{&devices};
};

struct ProbeCase {
    const char* what;
    std::vector<int> present;
    std::vector<int> notCapture;
    std::vector<int> refusing;
    int connected;  // -1: none
};

// The probe finds the first streaming capture device; the connection is the
// first device from there on that opens and starts.
TEST_F(Camera, ProbeAndConnect) {
    const ProbeCase cases[] = {
        {"only index 9", {9}, {}, {}, 9},
        {"0 refusing, 1 connecting", {0, 1}, {}, {0}, 1},
        {"0 no capture device", {0, 1}, {0}, {}, 1},
        {"probe at 3, which refuses; 5 connects", {3, 5}, {}, {3}, 5},
        {"nothing", {}, {}, {}, -1},
    };
    for (const ProbeCase& c : cases) {
        devices = FakeVideoDevices{};
        for (int index : c.present) plugIn(index);
        for (int index : c.notCapture) devices.setups[index].capture = false;
        for (int index : c.refusing) devices.setups[index].refuseStream = true;
        testing::internal::CaptureStderr();
        const uint32_t result = camera.start(&renderer, &context);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(camera.deviceIndex(), c.connected) << c.what;
        EXPECT_EQ(camera.running(), c.connected >= 0) << c.what;
        EXPECT_EQ(result != 0, c.connected >= 0) << c.what;
        camera.stop();
        EXPECT_EQ(devices.openDevices(), 0) << c.what;
        EXPECT_EQ(devices.mappings(), 0) << c.what;
    }
}

// YUYV 640 x 480: the renderer gets a 1280-byte camera stride and 1920-byte
// frame rows, and the camera's first row is the buffer's last.
TEST_F(Camera, Yuyv640x480FirstRowLast) {
    plugIn(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(camera.start(&renderer, &context), 28756u);  // the 180 x 79 grid's preview
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "BITMAPINFOHEADER size 40, 40\n"
              "bitcount 16, width 640, height 480, 32595559 (YUYV)\n");
    EXPECT_EQ(renderer.cameraFormat.header.compression, 0x32595559u);
    EXPECT_EQ(renderer.cameraStride, 1280);
    EXPECT_EQ(renderer.frameStride, 1920);
    EXPECT_EQ(renderer.frameHeader.bitCount, 24);
    EXPECT_EQ(renderer.frameHeader.sizeImage, 1920u * 480);

    std::vector<uint8_t> frame = greyYuyv(640, 480, 1280, 40);
    for (uint32_t i = 0; i < 1280; i += 2) frame[i] = 220;  // the top row is bright
    ASSERT_TRUE(devices.finishFrame(frame));
    camera.grab(&renderer, &context);
    for (uint32_t row = 0; row < 480; ++row) {
        const uint8_t expected = row == 479 ? 220 : 40;
        ASSERT_EQ(frameRow(row)[0], expected) << "buffer row " << row;
        ASSERT_EQ(frameRow(row)[1919], expected) << "buffer row " << row;
    }
}

struct FormatCase {
    uint32_t deviceFormat;
    std::vector<uint32_t> grants;
    CameraPixels pixels;
    uint16_t bitCount;
    uint32_t compression;
    const char* formatLine;
};

// The preferred formats in order, each as the driver grants it, and a
// format outside them that opens and converts nothing.
TEST_F(Camera, FormatChoice) {
    const FormatCase cases[] = {
        {kYuyv,
         {kMjpeg, kYuyv},
         CameraPixels::Yuyv,
         16,
         0x32595559,
         "bitcount 16, width 64, height 48, 32595559 (YUYV)\n"},
        {kMjpeg,
         {kMjpeg, kBgr24},
         CameraPixels::Bgr24,
         24,
         0,
         "bitcount 24, width 64, height 48, 0 (BGR3)\n"},
        {kRgb24,
         {kRgb24},
         CameraPixels::Rgb24,
         24,
         0,
         "bitcount 24, width 64, height 48, 0 (RGB3)\n"},
        {kMjpeg,
         {kMjpeg},
         CameraPixels::Mjpeg,
         24,
         0x47504A4D,
         "bitcount 24, width 64, height 48, 47504a4d (MJPG)\n"},
        {kNv12,
         {kNv12},
         CameraPixels::Unsupported,
         0,
         kNv12,
         "bitcount 0, width 64, height 48, 3231564e (NV12)\n"},
    };
    for (const FormatCase& c : cases) {
        devices = FakeVideoDevices{};
        plugIn(0, c.deviceFormat, 64, 48);
        devices.setups[0].grants = c.grants;
        testing::internal::CaptureStderr();
        EXPECT_NE(camera.start(&renderer, &context), 0u);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(camera.pixels(), c.pixels) << c.formatLine;
        EXPECT_EQ(renderer.cameraFormat.header.bitCount, c.bitCount) << c.formatLine;
        EXPECT_EQ(renderer.cameraFormat.header.compression, c.compression) << c.formatLine;
        EXPECT_EQ(lines, std::string("BITMAPINFOHEADER size 40, 40\n") + c.formatLine);
        camera.stop();
    }
    // The last case asked for every preferred format before keeping NV12.
    EXPECT_EQ(devices.askedFormats, (std::vector<uint32_t>{kYuyv, kBgr24, kRgb24, kMjpeg}));

    // Its frames are not converted: the buffer keeps what it held.
    plugIn(0, kNv12, 64, 48);
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    std::memset(renderer.framePixels, 0x5A, rowStride(64, 24) * 48);
    ASSERT_TRUE(devices.finishFrame(std::vector<uint8_t>(64 * 48 * 3 / 2, 0x11)));
    camera.grab(&renderer, &context);
    for (uint32_t row = 0; row < 48; ++row) ASSERT_EQ(frameRow(row)[0], 0x5A);
    EXPECT_EQ(devices.queuedCount(), devices.bufferCount()) << "the frame went back";
}

// The driver grants another size and row length than asked: those are
// used, never what was asked.
TEST_F(Camera, GrantedSizeAndRowLengthAreUsed) {
    plugIn(0);
    devices.setups[0].grantedWidth = 320;
    devices.setups[0].grantedHeight = 240;
    devices.setups[0].bytesPerLine = 704;
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(renderer.cameraFormat.header.width, 320);
    EXPECT_EQ(renderer.cameraFormat.header.height, 240);
    EXPECT_EQ(renderer.cameraStride, 640);
    EXPECT_EQ(renderer.frameStride, 960);

    std::vector<uint8_t> frame = greyYuyv(320, 240, 704, 90);
    for (uint32_t i = 0; i < 640; i += 2) frame[239 * 704 + i] = 30;  // the bottom row
    ASSERT_TRUE(devices.finishFrame(frame));
    camera.grab(&renderer, &context);
    EXPECT_EQ(renderer.frameWidth, 320u);
    EXPECT_EQ(frameRow(0)[0], 30);
    EXPECT_EQ(frameRow(0)[959], 30);
    EXPECT_EQ(frameRow(1)[0], 90);
    EXPECT_EQ(frameRow(239)[959], 90);
}

// Every format the camera converts puts the picture upright: its top half
// in the buffer's upper rows (the last in memory).
TEST_F(Camera, EachFormatStandsUpright) {
    const uint32_t width = 64, height = 48;
    const uint8_t top[3] = {10, 100, 200}, bottom[3] = {200, 150, 20};  // B, G, R
    struct Case {
        uint32_t format;
        int tolerance;
    };
    for (const Case c : {Case{kBgr24, 0}, Case{kRgb24, 0}, Case{kMjpeg, 3}}) {
        devices = FakeVideoDevices{};
        plugIn(0, c.format, width, height);
        std::vector<uint8_t> frame;
        if (c.format == kMjpeg) {
            frame = makeTwoToneJpeg(width, height, top, bottom);
        } else {
            frame.resize(width * height * 3);
            for (uint32_t y = 0; y < height; ++y) {
                const uint8_t* colour = y < height / 2 ? top : bottom;
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t* pixel = &frame[(y * width + x) * 3];
                    const bool rgb = c.format == kRgb24;
                    pixel[0] = rgb ? colour[2] : colour[0];
                    pixel[1] = colour[1];
                    pixel[2] = rgb ? colour[0] : colour[2];
                }
            }
        }
        testing::internal::CaptureStderr();
        ASSERT_NE(camera.start(&renderer, &context), 0u);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(devices.finishFrame(frame));
        camera.grab(&renderer, &context);
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(frameRow(height - 1)[3 * 5 + channel], top[channel], c.tolerance);
            EXPECT_NEAR(frameRow(0)[3 * 5 + channel], bottom[channel], c.tolerance);
        }
        camera.stop();
    }
}

// Several finished frames: the newest is shown and every buffer goes back.
TEST_F(Camera, GrabTakesTheNewestFrame) {
    plugIn(0);
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    for (uint8_t luma : {10, 20, 30})
        ASSERT_TRUE(devices.finishFrame(greyYuyv(640, 480, 1280, luma)));
    camera.grab(&renderer, &context);
    EXPECT_EQ(shownLuma(), 30);
    EXPECT_EQ(devices.queuedCount(), 4u);
    EXPECT_TRUE(devices.pollTimeouts.empty()) << "no wait when frames were ready";
}

// Nothing finished: the grab waits one frame period in poll, then leaves
// the buffer alone; a frame that finishes during the wait is taken.
TEST_F(Camera, WaitsAtMostOneFramePeriod) {
    plugIn(0);
    devices.setups[0].framePeriod = {1, 15};
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(camera.framePeriodMs(), 67u);
    std::memset(renderer.framePixels, 0x5A, 1920 * 480);

    camera.grab(&renderer, &context);  // DQBUF answers EAGAIN, poll times out
    EXPECT_EQ(devices.pollTimeouts, std::vector<int>{67});
    EXPECT_EQ(shownLuma(), 0x5A);
    EXPECT_TRUE(camera.running());

    devices.arrivingDuringPoll.push_back(greyYuyv(640, 480, 1280, 77));
    camera.grab(&renderer, &context);
    EXPECT_EQ(devices.pollTimeouts, (std::vector<int>{67, 67}));
    EXPECT_EQ(shownLuma(), 77);
    EXPECT_EQ(devices.queuedCount(), 4u);
}

// A slow camera never holds the tick longer than one tick.
TEST_F(Camera, WaitIsCappedAtOneTick) {
    plugIn(0);
    devices.setups[0].framePeriod = {1, 2};
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    camera.grab(&renderer, &context);
    EXPECT_EQ(devices.pollTimeouts, std::vector<int>{100});
}

// Error-flagged and short buffers are skipped (and given back); the newest
// complete frame before them is shown.
TEST_F(Camera, DamagedBuffersAreSkipped) {
    plugIn(0);
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(devices.finishFrame(greyYuyv(640, 480, 1280, 50)));
    ASSERT_TRUE(devices.finishFrame(greyYuyv(640, 480, 1280, 60), V4L2_BUF_FLAG_ERROR));
    ASSERT_TRUE(devices.finishFrame(greyYuyv(640, 480, 1280, 70), 0, 1280 * 479));
    camera.grab(&renderer, &context);
    EXPECT_EQ(shownLuma(), 50);
    EXPECT_EQ(devices.queuedCount(), 4u);

    std::memset(renderer.framePixels, 0x5A, 1920 * 480);
    ASSERT_TRUE(devices.finishFrame(greyYuyv(640, 480, 1280, 80), V4L2_BUF_FLAG_ERROR));
    camera.grab(&renderer, &context);
    EXPECT_EQ(shownLuma(), 0x5A) << "nothing complete, nothing written";
    EXPECT_EQ(devices.queuedCount(), 4u);
}

// A device that vanishes mid-stream (ENODEV from the driver, or POLLERR)
// stops the camera with one line; retries while it is unplugged say
// nothing more; plugged back in, it starts again.
TEST_F(Camera, VanishedDeviceStopsAndIsRetriedQuietly) {
    for (bool byPollError : {false, true}) {
        devices = FakeVideoDevices{};
        plugIn(0);
        testing::internal::CaptureStderr();
        ASSERT_NE(camera.start(&renderer, &context), 0u);
        testing::internal::GetCapturedStderr();

        testing::internal::CaptureStderr();
        if (byPollError) {
            devices.pollError = true;
        } else {
            devices.vanished = true;
        }
        camera.grab(&renderer, &context);
        EXPECT_FALSE(camera.running());
        EXPECT_EQ(devices.openDevices(), 0);
        EXPECT_EQ(devices.mappings(), 0);
        devices.setups[0].present = false;  // unplugged
        for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(camera.start(&renderer, &context), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "camera: /dev/video0 is gone; trying again while wanted\n");

        devices.vanished = devices.pollError = false;
        devices.setups[0].present = true;
        testing::internal::CaptureStderr();
        EXPECT_NE(camera.start(&renderer, &context), 0u);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("(YUYV)"), std::string::npos);
        EXPECT_TRUE(camera.running());
        camera.stop();
    }
}

// No camera at all: one line, however often the tick retries.
TEST_F(Camera, MissingCameraIsReportedOnce) {
    testing::internal::CaptureStderr();
    for (int tick = 0; tick < 5; ++tick) EXPECT_EQ(camera.start(&renderer, &context), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "camera: no camera could be opened (/dev/video0 to /dev/video9)\n");
}

TEST_F(Camera, StartWhileRunningDoesNothing) {
    plugIn(0);
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    EXPECT_EQ(camera.start(&renderer, &context), 0u);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(devices.streamOnCount, 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << "no second open";
}

TEST_F(Camera, StopReleasesTheDevice) {
    plugIn(0);
    testing::internal::CaptureStderr();
    ASSERT_NE(camera.start(&renderer, &context), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(devices.streaming());
    EXPECT_EQ(devices.mappings(), 4);
    camera.stop();
    EXPECT_FALSE(camera.running());
    EXPECT_FALSE(devices.streaming());
    EXPECT_EQ(devices.openDevices(), 0);
    EXPECT_EQ(devices.mappings(), 0);
    camera.stop();  // a no-op
    camera.grab(&renderer, &context);
    EXPECT_TRUE(devices.pollTimeouts.empty());
}

}  // namespace
