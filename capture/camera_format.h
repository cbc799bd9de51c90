// How a format the camera granted maps onto the renderer's camera format and
// onto the frame writers. Plain functions over plain values, so the choice
// is testable without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "render/bitmap.h"

// The picture layouts the frame writers convert; anything else opens and
// converts nothing.
enum class CameraPixels : uint8_t { Yuyv, Bgr24, Rgb24, Mjpeg, Unsupported };

constexpr uint32_t fourcc(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The compression codes the renderer's camera format carries.
constexpr uint32_t kYuy2Compression = fourcc('Y', 'U', 'Y', '2');  // 0x32595559
constexpr uint32_t kMjpgCompression = fourcc('M', 'J', 'P', 'G');

// The device formats asked for, in order of preference.
inline constexpr uint32_t kPreferredDeviceFormats[] = {
    fourcc('Y', 'U', 'Y', 'V'), fourcc('B', 'G', 'R', '3'), fourcc('R', 'G', 'B', '3'),
    fourcc('M', 'J', 'P', 'G')};

CameraPixels cameraPixelsFor(uint32_t deviceFormat);

// The largest picture side taken from a device; beyond it a format is
// refused, which keeps every row and frame size well inside 32 bits.
constexpr uint32_t kMaxCameraSide = 16384;

// Bytes of one picture row in the device's layout (0 for compressed or
// unsupported formats).
uint32_t pictureRowBytes(CameraPixels pixels, uint32_t width);

// Bytes a whole uncompressed frame spans in a device buffer: every row at
// bytesPerLine, the last one only as far as it is read. 0 for compressed or
// unsupported formats.
size_t rawFrameBytes(CameraPixels pixels, uint32_t width, uint32_t height, uint32_t bytesPerLine);

// The renderer's camera format for a granted format: YUY2 at 16 bits,
// uncompressed 24-bit rows (BI_RGB), motion JPEG at 24 bits, anything else
// with the device's own code and no bit count.
CameraFormat cameraFormatFor(CameraPixels pixels, uint32_t deviceFormat, uint32_t width,
                             uint32_t height, uint32_t imageBytes);

// The four characters of a code, '.' for any that is not printable.
void fourccText(uint32_t code, char text[5]);

// The two lines written when a camera opens: the header sizes, then bit
// count, size and compression, with the device's format readable.
void writeFormatLines(FILE* out, const CameraFormat& format, uint32_t deviceFormat);
