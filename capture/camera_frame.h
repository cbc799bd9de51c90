// Writing one camera frame into the renderer's frame buffer: 24-bit blue,
// green, red rows, bottom-up, `stride` bytes apart. Device rows arrive
// top-down, so the camera's first row always lands in the buffer's last row
// and the picture stands upright. Only the 3 x width pixel bytes of a row are
// written; the row's fill bytes are left alone.
//
// The camera calls these inside its grab; tests call them with plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/camera_format.h"

struct JpegDecoder;

// One frame as the device delivered it.
struct CameraFrame {
    const uint8_t* data;
    size_t bytesUsed;  // valid bytes at data
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerLine;  // uncompressed formats: distance between rows
    CameraPixels pixels;
};

// Each returns true when the frame buffer received the frame, false (with
// the buffer untouched) when the frame is short, its rows overlap, the
// target rows are too narrow, or the format is not theirs.
bool writeYuyvFrame(const CameraFrame& frame, uint8_t* target, uint32_t stride);
// BGR24 rows as they are; RGB24 rows with red and blue swapped.
bool writeRgbFrame(const CameraFrame& frame, uint8_t* target, uint32_t stride);
// Any format: the writer above that fits, the decoder for motion JPEG, and
// nothing for an unsupported format.
bool writeCameraFrame(const CameraFrame& frame, JpegDecoder* decoder, uint8_t* target,
                      uint32_t stride);
