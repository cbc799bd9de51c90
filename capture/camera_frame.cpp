/*
 * Copies one delivered camera frame into the bottom-up 24-bit frame buffer, choosing the route by
 * layout. YUYV goes through the YUY2 row converter, BGR24 and RGB24 are copied byte by byte, and
 * motion JPEG goes through the decoder. The uncompressed writers check rowsFit before any byte is
 * written, so a refused frame leaves the target as it was.
 */
#include "capture/camera_frame.h"

#include <cstring>

#include "capture/jpeg_decoder.h"
#include "render/yuy2.h"

namespace {

// The checks every uncompressed writer shares: whole rows that do not
// overlap, all of them inside the delivered bytes, and target rows that hold
// a picture row.
bool rowsFit(const CameraFrame& frame, uint32_t stride) {
    // Capping both sides first keeps 2 x width and 3 x width inside 32 bits for the checks below.
    if (frame.width > kMaxCameraSide || frame.height > kMaxCameraSide) return false;
    const uint32_t rowBytes = pictureRowBytes(frame.pixels, frame.width);
    // A bytesPerLine shorter than one picture row would make rows overlap; height 0 is refused
    // rather than written as nothing.
    if (rowBytes == 0 || frame.height == 0 || frame.bytesPerLine < rowBytes) return false;
    if (stride < 3ull * frame.width) return false;
    return rawFrameBytes(frame.pixels, frame.width, frame.height, frame.bytesPerLine) <=
           frame.bytesUsed;
}

}  // namespace

bool writeYuyvFrame(const CameraFrame& frame, uint8_t* target, uint32_t stride) {
    if (frame.pixels != CameraPixels::Yuyv || !rowsFit(frame, stride)) return false;
    const uint8_t* source = frame.data;
    // Starts past the last target row and steps back, so device row 0 lands in target row height -
    // 1.
    uint8_t* row = target + static_cast<size_t>(frame.height) * stride;
    for (uint32_t y = 0; y < frame.height; ++y) {
        row -= stride;
        convertYuy2Row(source, row, 2 * frame.width, 3 * frame.width);
        source += frame.bytesPerLine;
    }
    return true;
}

bool writeRgbFrame(const CameraFrame& frame, uint8_t* target, uint32_t stride) {
    const bool swap = frame.pixels == CameraPixels::Rgb24;
    if ((!swap && frame.pixels != CameraPixels::Bgr24) || !rowsFit(frame, stride)) return false;
    const uint8_t* source = frame.data;
    uint8_t* row = target + static_cast<size_t>(frame.height) * stride;
    for (uint32_t y = 0; y < frame.height; ++y) {
        row -= stride;
        if (swap) {
            // x walks the byte offsets of whole pixels, writing bytes 2, 1 and 0 of each source
            // pixel to bytes 0, 1 and 2.
            for (uint32_t x = 0; x < 3 * frame.width; x += 3) {
                row[x] = source[x + 2];
                row[x + 1] = source[x + 1];
                row[x + 2] = source[x];
            }
        } else {
            std::memcpy(row, source, 3 * static_cast<size_t>(frame.width));
        }
        source += frame.bytesPerLine;
    }
    return true;
}

bool writeCameraFrame(const CameraFrame& frame, JpegDecoder* decoder, uint8_t* target,
                      uint32_t stride) {
    switch (frame.pixels) {
        case CameraPixels::Yuyv:
            return writeYuyvFrame(frame, target, stride);
        case CameraPixels::Bgr24:
        case CameraPixels::Rgb24:
            return writeRgbFrame(frame, target, stride);
        case CameraPixels::Mjpeg:
            // Only the sizes and the target width are checked here; the data length and the
            // picture's own size are left to the decoder.
            if (!decoder || frame.width > kMaxCameraSide || frame.height > kMaxCameraSide ||
                stride < 3ull * frame.width) {
                return false;
            }
            return JpegDecoder::decode(decoder, frame.data, frame.bytesUsed, frame.width,
                                       frame.height, target, stride);
        case CameraPixels::Unsupported:
            return false;
    }
    // Reached only by a pixels value outside the enumerators.
    return false;
}
