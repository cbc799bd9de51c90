/*
 * Turns a device's four-character format code into the picture layout the writers know, sizes its
 * rows and whole frames, builds the renderer's bitmap header for it and prints that header. Each
 * function works on plain values only. rawFrameBytes builds on pictureRowBytes, and both give 0
 * for motion JPEG and unsupported layouts.
 */
#include "capture/camera_format.h"

CameraPixels cameraPixelsFor(uint32_t deviceFormat) {
    // Any code outside these four, including YUY2 spelled that way, falls to Unsupported.
    switch (deviceFormat) {
        case fourcc('Y', 'U', 'Y', 'V'):
            return CameraPixels::Yuyv;
        case fourcc('B', 'G', 'R', '3'):
            return CameraPixels::Bgr24;
        case fourcc('R', 'G', 'B', '3'):
            return CameraPixels::Rgb24;
        case fourcc('M', 'J', 'P', 'G'):
            return CameraPixels::Mjpeg;
        default:
            return CameraPixels::Unsupported;
    }
}

uint32_t pictureRowBytes(CameraPixels pixels, uint32_t width) {
    switch (pixels) {
        case CameraPixels::Yuyv:
            // YUYV packs two pixels into four bytes, so each pixel takes two bytes.
            return 2 * width;
        case CameraPixels::Bgr24:
        case CameraPixels::Rgb24:
            return 3 * width;
        default:
            return 0;
    }
}

size_t rawFrameBytes(CameraPixels pixels, uint32_t width, uint32_t height, uint32_t bytesPerLine) {
    size_t lastRow = pictureRowBytes(pixels, width);
    if (lastRow == 0 || height == 0) return 0;
    // A YUYV row of odd width ends in half a group that is read whole.
    if (pixels == CameraPixels::Yuyv) lastRow = (lastRow + 3) & ~size_t{3};
    // Only the last row is counted short. For YUYV at width 640, height 2 and bytesPerLine 1280,
    // the result is 1280 + 1280 = 2560.
    return static_cast<size_t>(height - 1) * bytesPerLine + lastRow;
}

CameraFormat cameraFormatFor(CameraPixels pixels, uint32_t deviceFormat, uint32_t width,
                             uint32_t height, uint32_t imageBytes) {
    CameraFormat format{};
    BitmapInfoHeader& header = format.header;
    header.size = sizeof(BitmapInfoHeader);
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.planes = 1;
    header.sizeImage = imageBytes;
    switch (pixels) {
        case CameraPixels::Yuyv:
            header.bitCount = 16;
            header.compression = kYuy2Compression;
            break;
        case CameraPixels::Bgr24:
        case CameraPixels::Rgb24:
            header.bitCount = 24;
            header.compression = kBiRgb;
            break;
        case CameraPixels::Mjpeg:
            header.bitCount = 24;
            header.compression = kMjpgCompression;
            break;
        case CameraPixels::Unsupported:
            header.bitCount = 0;
            // The device's own code is carried, so the printed header still names the refused
            // format.
            header.compression = deviceFormat;
            break;
    }
    return format;
}

void fourccText(uint32_t code, char text[5]) {
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        // Byte 0 becomes the first character, matching fourcc's packing; control bytes and bytes
        // above 0x7E print as '.'.
        text[i] = (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    text[4] = '\0';
}

void writeFormatLines(FILE* out, const CameraFormat& format, uint32_t deviceFormat) {
    char text[5];
    fourccText(deviceFormat, text);
    const BitmapInfoHeader& header = format.header;
    // Prints the compiled header size next to the stored one, which cameraFormatFor always sets to
    // the same value.
    std::fprintf(out, "BITMAPINFOHEADER size %d, %d\n", static_cast<int>(sizeof(BitmapInfoHeader)),
                 static_cast<int>(header.size));
    std::fprintf(out, "bitcount %d, width %d, height %d, %x (%s)\n", header.bitCount, header.width,
                 header.height, header.compression, text);
}
