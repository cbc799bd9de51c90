// Screen pixels into the frame buffer's layout: the X server (and PipeWire's
// BGRx/BGRA) hands out rows of 32-bit blue, green, red, padding pixels,
// top-down; PipeWire's RGBx/RGBA put red first; the frame buffer holds 24-bit
// blue, green, red pixels, bottom-up.
#pragma once

#include <cstdint>

// Copies `height` top-down rows of `width` pixels, `sourceStride` bytes
// apart, into the frame rows `frameStride` apart so that the first source
// row becomes the last frame row: the picture stands upright in the
// bottom-up buffer. The fourth byte of each pixel is dropped; exactly
// 3 x width bytes of each frame row are written, so its fill bytes stay.
void copyBgrxPicture(const uint8_t* source, uint32_t sourceStride, uint32_t width, uint32_t height,
                     uint8_t* frame, uint32_t frameStride);

// The same for red-first pixels: bytes 0 and 2 of every pixel trade places.
void copyRgbxPicture(const uint8_t* source, uint32_t sourceStride, uint32_t width, uint32_t height,
                     uint8_t* frame, uint32_t frameStride);
