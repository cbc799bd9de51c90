// The PipeWire screen source against a real PipeWire daemon that each test
// starts in a private runtime folder, fed by a producer node of our own in
// the place of the compositor's screen-cast node.
#include "capture/pipewire_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/capture/pipewire_daemon.h"
#include "tests/capture/pipewire_producer.h"
#include "tests/capture/renderer_fixture.h"

namespace {

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class PipeWireScreenTest : public RendererFixture {
  protected:
    void SetUp() override {
        RendererFixture::SetUp();
        std::string error;
        ASSERT_TRUE(daemon.start(&error)) << error;
    }
    void TearDown() override {
        screen.stop();
        producer.stop();
        daemon.stop();
        RendererFixture::TearDown();
    }

    // The producer on, the screen asking for its node, and the two linked.
    void connect(const ProducerPicture& picture) {
        ASSERT_TRUE(producer.start(daemon, picture));
        const uint32_t producerNode = producer.nodeId();
        ASSERT_NE(producerNode, 0u);
        ASSERT_TRUE(screen.start(daemon.connectSocket(), producerNode));
        consumerNode = producer.waitForNode("sorrel-screen");
        ASSERT_NE(consumerNode, 0u);
        ASSERT_TRUE(producer.linkTo(consumerNode));
    }

    // Grabs until the frame buffer shows the picture (its crop), or 10 s.
    bool grabUntilShown(const ProducerPicture& picture) {
        return waitUntil([&] {
            screen.grab(&renderer, &context);
            return showsPicture(picture);
        });
    }

    bool showsPicture(const ProducerPicture& picture) const {
        const bool cropped = picture.cropWidth != 0;
        const uint32_t left = cropped ? picture.cropX : 0, top = cropped ? picture.cropY : 0;
        const uint32_t width = cropped ? picture.cropWidth : picture.width;
        const uint32_t height = cropped ? picture.cropHeight : picture.height;
        if (renderer.frameWidth != width || renderer.frameHeight != height) return false;
        if (!renderer.framePixels) return false;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = frameRow(height - 1 - y);  // bottom-up
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t bgr[3];
                pixelFor(left + x, top + y, picture.tag, bgr);
                if (std::memcmp(row + 3 * x, bgr, 3) != 0) return false;
            }
        }
        return true;
    }

    PipeWireDaemon daemon;
    TestScreenProducer producer;
    PipeWireScreen screen;
    uint32_t consumerNode = 0;
};

struct LayoutCase {
    const char* name;
    ProducerPicture picture;
};

void PrintTo(const LayoutCase& layoutCase, std::ostream* out) {
    *out << layoutCase.name;
}

ProducerPicture layout(uint32_t format, uint32_t padding, uint32_t offset, uint32_t cropX,
                       uint32_t cropY, uint32_t cropWidth, uint32_t cropHeight) {
    ProducerPicture picture;
    picture.width = 70;  // not a multiple of 4: frame rows carry fill bytes
    picture.height = 45;
    picture.format = format;
    picture.rowPadding = padding;
    picture.dataOffset = offset;
    picture.cropX = cropX;
    picture.cropY = cropY;
    picture.cropWidth = cropWidth;
    picture.cropHeight = cropHeight;
    picture.tag = 9;
    return picture;
}

class PipeWireLayout : public PipeWireScreenTest,
                       public ::testing::WithParamInterface<LayoutCase> {};

// Every pixel arrives, upright in the bottom-up buffer, blue first, in
// each of the four formats and with the buffer's stride, offset and crop.
TEST_P(PipeWireLayout, KnownPixelsArriveInTheFrameBuffer) {
    const ProducerPicture picture = GetParam().picture;
    connect(picture);
    EXPECT_TRUE(grabUntilShown(picture))
        << "frame " << renderer.frameWidth << "x" << renderer.frameHeight << ", "
        << screen.framesReceived() << " frames received";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PipeWireLayout,
    ::testing::Values(
        LayoutCase{"Bgrx", layout(SPA_VIDEO_FORMAT_BGRx, 0, 0, 0, 0, 0, 0)},
        LayoutCase{"BgraPaddedOffset", layout(SPA_VIDEO_FORMAT_BGRA, 24, 4096, 0, 0, 0, 0)},
        LayoutCase{"RgbxCropped", layout(SPA_VIDEO_FORMAT_RGBx, 0, 0, 5, 3, 33, 20)},
        LayoutCase{"RgbaAllOfThem", layout(SPA_VIDEO_FORMAT_RGBA, 12, 256, 11, 7, 50, 31)}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Before the first frame the frame buffer keeps what it held.
TEST_F(PipeWireScreenTest, NoFrameYetLeavesTheFrameBufferAlone) {
    TextArtRenderer::setFrameSize(&renderer, &context, 8, 6);
    ASSERT_NE(renderer.framePixels, nullptr);
    std::memset(renderer.framePixels, 0x5A, size_t(rowStride(8, 24)) * 6);
    ASSERT_TRUE(producer.start(daemon, ProducerPicture{}));
    ASSERT_TRUE(screen.start(daemon.connectSocket(), producer.nodeId()));
    ASSERT_NE(producer.waitForNode("sorrel-screen"), 0u);  // not linked: no frame comes
    screen.grab(&renderer, &context);
    EXPECT_EQ(renderer.frameWidth, 8u);
    EXPECT_EQ(renderer.frameHeight, 6u);
    for (size_t i = 0; i < size_t(rowStride(8, 24)) * 6; ++i)
        ASSERT_EQ(renderer.framePixels[i], 0x5A) << i;
    EXPECT_EQ(screen.framesReceived(), 0u);
}

// A new screen size is negotiated on the same node and followed.
TEST_F(PipeWireScreenTest, SizeChangesAreFollowed) {
    ProducerPicture picture;
    picture.width = 40;
    picture.height = 30;
    picture.tag = 1;
    connect(picture);
    ASSERT_TRUE(grabUntilShown(picture));

    picture.width = 96;
    picture.height = 20;
    picture.tag = 2;
    producer.show(picture);
    EXPECT_TRUE(grabUntilShown(picture))
        << "frame " << renderer.frameWidth << "x" << renderer.frameHeight;
}

// The screen going away ends the source with one line; the frame buffer
// keeps the last picture.
TEST_F(PipeWireScreenTest, TheSourceGoingAwayEndsTheStream) {
    ProducerPicture picture;
    picture.tag = 5;
    connect(picture);
    ASSERT_TRUE(grabUntilShown(picture));

    producer.stop();
    ASSERT_TRUE(waitUntil([&] { return screen.ended(); }));
    const size_t bytes = size_t(rowStride(renderer.frameWidth, 24)) * renderer.frameHeight;
    std::memset(renderer.framePixels, 0x33, bytes);
    testing::internal::CaptureStderr();
    screen.grab(&renderer, &context);
    screen.grab(&renderer, &context);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "screen capture: the shared screen went away\n");
    EXPECT_EQ(renderer.frameWidth, picture.width);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(renderer.framePixels[i], 0x33) << i;
}

// Stopping takes our node off the daemon; the source can start again.
TEST_F(PipeWireScreenTest, StopClosesTheStreamAndAllowsARestart) {
    ProducerPicture picture;
    picture.tag = 3;
    connect(picture);
    ASSERT_TRUE(grabUntilShown(picture));

    screen.stop();
    EXPECT_FALSE(screen.running());
    EXPECT_TRUE(waitUntil([&] { return !producer.nodeExists(consumerNode); }));

    ASSERT_TRUE(screen.start(daemon.connectSocket(), producer.nodeId()));
    const uint32_t again = producer.waitForNode("sorrel-screen");
    ASSERT_NE(again, 0u);
    ASSERT_TRUE(producer.linkTo(again));
    picture.tag = 4;
    producer.show(picture);
    EXPECT_TRUE(grabUntilShown(picture));
}

}  // namespace
