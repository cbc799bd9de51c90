#include "capture/camera_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/jpeg_decoder.h"
#include "render/bitmap.h"
#include "tests/capture/jpeg_picture.h"

namespace {

constexpr uint8_t kUntouched = 0xEE;

// Grey YUYV rows (U = V = 128, so every pixel is Y, Y, Y) with a different
// luma per row and marked padding between rows. An odd width's last group
// is whole, as a device row of that width is read.
uint8_t lumaOfRow(uint32_t row) {
    return uint8_t(row * 7 + 3);
}

std::vector<uint8_t> greyYuyvFrame(uint32_t width, uint32_t height, uint32_t bytesPerLine) {
    std::vector<uint8_t> bytes(size_t(bytesPerLine) * height, 0xAB);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < (width + 1) / 2 * 2; ++x) {
            bytes[size_t(y) * bytesPerLine + 2 * x] = lumaOfRow(y);
            bytes[size_t(y) * bytesPerLine + 2 * x + 1] = 128;
        }
    }
    return bytes;
}

struct YuyvShape {
    uint32_t width, height, bytesPerLine;
};

class YuyvFrame : public ::testing::TestWithParam<YuyvShape> {};

// The camera's first row lands in the buffer's last row; each row is
// converted into its 3 x width bytes and the fill bytes stay as they were.
TEST_P(YuyvFrame, RowsConvertedBottomUp) {
    const YuyvShape shape = GetParam();
    const std::vector<uint8_t> bytes = greyYuyvFrame(shape.width, shape.height, shape.bytesPerLine);
    const uint32_t stride = rowStride(shape.width, 24);
    std::vector<uint8_t> target(size_t(stride) * shape.height, kUntouched);
    const CameraFrame frame{bytes.data(), bytes.size(),       shape.width,
                            shape.height, shape.bytesPerLine, CameraPixels::Yuyv};
    ASSERT_TRUE(writeYuyvFrame(frame, target.data(), stride));
    for (uint32_t y = 0; y < shape.height; ++y) {
        const uint8_t* row = &target[size_t(shape.height - 1 - y) * stride];
        for (uint32_t i = 0; i < 3 * shape.width; ++i) {
            ASSERT_EQ(row[i], lumaOfRow(y)) << "camera row " << y << ", byte " << i;
        }
        for (uint32_t i = 3 * shape.width; i < stride; ++i) ASSERT_EQ(row[i], kUntouched);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, YuyvFrame,
                         ::testing::Values(YuyvShape{640, 480, 1280},  // stride 1280 -> 1920
                                           YuyvShape{640, 480, 1344},  // padded device rows
                                           YuyvShape{6, 4, 12},        // 18 -> 20-byte rows
                                           YuyvShape{3, 2, 8}));       // odd width

// A short buffer, overlapping rows or too narrow a target: nothing written.
TEST(CameraFrame, RefusesFramesThatDoNotFit) {
    const std::vector<uint8_t> bytes = greyYuyvFrame(8, 4, 16);
    std::vector<uint8_t> target(24 * 4, kUntouched);
    struct Case {
        const char* what;
        size_t bytesUsed;
        uint32_t bytesPerLine;
        uint32_t stride;
    };
    const Case cases[] = {
        {"one byte short", bytes.size() - 1, 16, 24},
        {"rows overlap", bytes.size(), 15, 24},
        {"target rows too narrow", bytes.size(), 16, 23},
    };
    for (const Case& c : cases) {
        const CameraFrame frame{bytes.data(),   c.bytesUsed,       8, 4,
                                c.bytesPerLine, CameraPixels::Yuyv};
        EXPECT_FALSE(writeCameraFrame(frame, nullptr, target.data(), c.stride)) << c.what;
    }
    for (uint8_t byte : target) ASSERT_EQ(byte, kUntouched);
}

// 24-bit device rows are top-down: they are placed in reverse so the
// picture stands upright; RGB24 has red and blue swapped into B, G, R.
TEST(CameraFrame, TwentyFourBitRowsStandUpright) {
    const uint32_t width = 5, height = 3, bytesPerLine = 16, stride = rowStride(width, 24);
    std::vector<uint8_t> bytes(bytesPerLine * height, 0xAB);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &bytes[y * bytesPerLine + 3 * x];
            pixel[0] = uint8_t(10 * y + x);  // first byte
            pixel[1] = uint8_t(100 + x);
            pixel[2] = uint8_t(200 + y);  // third byte
        }
    }
    for (CameraPixels pixels : {CameraPixels::Bgr24, CameraPixels::Rgb24}) {
        std::vector<uint8_t> target(stride * height, kUntouched);
        const CameraFrame frame{bytes.data(), bytes.size(), width, height, bytesPerLine, pixels};
        ASSERT_TRUE(writeCameraFrame(frame, nullptr, target.data(), stride));
        const bool swapped = pixels == CameraPixels::Rgb24;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = &target[(height - 1 - y) * stride];
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* device = &bytes[y * bytesPerLine + 3 * x];
                EXPECT_EQ(row[3 * x], swapped ? device[2] : device[0]);
                EXPECT_EQ(row[3 * x + 1], device[1]);
                EXPECT_EQ(row[3 * x + 2], swapped ? device[0] : device[2]);
            }
            for (uint32_t i = 3 * width; i < stride; ++i) EXPECT_EQ(row[i], kUntouched);
        }
    }
}

// A motion-JPEG frame decodes into the bottom-up layout: the library's own
// top-down decoding, rows reversed, byte for byte.
TEST(CameraFrame, MjpegDecodedStraightIntoBottomUpRows) {
    const uint32_t width = 66, height = 40, stride = rowStride(width, 24);  // 198 -> 200
    const uint8_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0};
    const std::vector<uint8_t> jpeg = makeTwoToneJpeg(width, height, red, blue);
    ASSERT_FALSE(jpeg.empty());
    const std::vector<uint8_t> topDown = decodeTopDown(jpeg, width, height);
    ASSERT_FALSE(topDown.empty());

    JpegDecoder decoder{};
    ASSERT_TRUE(JpegDecoder::init(&decoder));
    std::vector<uint8_t> target(stride * height, kUntouched);
    const CameraFrame frame{jpeg.data(), jpeg.size(), width, height, 0, CameraPixels::Mjpeg};
    EXPECT_TRUE(writeCameraFrame(frame, &decoder, target.data(), stride));
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &target[(height - 1 - y) * stride];
        ASSERT_EQ(0, std::memcmp(row, &topDown[y * width * 3], width * 3)) << "picture row " << y;
        EXPECT_EQ(row[3 * width], kUntouched);
        EXPECT_EQ(row[3 * width + 1], kUntouched);
    }
    // The top of the picture (red) is the buffer's last row.
    const uint8_t* last = &target[(height - 1) * stride];
    EXPECT_LT(last[0], 8);
    EXPECT_GT(last[2], 247);

    // A JPEG of another size than negotiated does not fit the buffer.
    std::vector<uint8_t> untouched(stride * height, kUntouched);
    const CameraFrame wrongSize{jpeg.data(), jpeg.size(), width - 2,
                                height,      0,           CameraPixels::Mjpeg};
    EXPECT_FALSE(writeCameraFrame(wrongSize, &decoder, untouched.data(), stride));
    const std::vector<uint8_t> garbage(500, 0x42);
    const CameraFrame notJpeg{garbage.data(),     garbage.size(), width, height, 0,
                              CameraPixels::Mjpeg};
    EXPECT_FALSE(writeCameraFrame(notJpeg, &decoder, untouched.data(), stride));
    for (uint8_t byte : untouched) ASSERT_EQ(byte, kUntouched);
    JpegDecoder::destroy(&decoder);
}

TEST(CameraFrame, UnsupportedFormatWritesNothing) {
    const std::vector<uint8_t> bytes(64 * 48 * 2, 0x33);
    std::vector<uint8_t> target(rowStride(64, 24) * 48, kUntouched);
    const CameraFrame frame{bytes.data(), bytes.size(), 64, 48, 128, CameraPixels::Unsupported};
    EXPECT_FALSE(writeCameraFrame(frame, nullptr, target.data(), rowStride(64, 24)));
    for (uint8_t byte : target) ASSERT_EQ(byte, kUntouched);
}

}  // namespace
