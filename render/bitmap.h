// Pixel memory in the device-independent bitmap layout: 24 bits per pixel
// in the byte order blue, green, red, rows bottom-up, each row padded to a
// multiple of 4 bytes. A section is created for a capacity that may exceed
// the picture it holds; a picture is laid out from the first byte with the
// stride of its own width.
#pragma once

#include <cstdint>

struct AppContext;

constexpr uint32_t kBiRgb = 0;  // uncompressed

// The 40-byte bitmap information header.
struct BitmapInfoHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // positive: bottom-up
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the header is 40 bytes on every platform");

struct RgbQuad {
    uint8_t blue, green, red, reserved;
};

// A camera's video format as the capture device reports it.
struct CameraFormat {
    BitmapInfoHeader header;
    RgbQuad colors[1];
};
static_assert(sizeof(CameraFormat) == 44, "header plus one colour entry");

// Bytes per row for width w at b bits per pixel, padded to 4 bytes.
constexpr uint32_t rowStride(uint32_t width, uint32_t bitCount) {
    return ((width * bitCount + 31) >> 3) & ~3u;
}

// A 24-bit bottom-up header of width x height with every other field 0.
BitmapInfoHeader makeRgbHeader(uint32_t width, uint32_t height);

// Opaque handle of one block of pixel memory from the context allocator.
struct DibSection;

// Returns null when the image does not fit 32 bits or memory is short.
DibSection* createDibSection(AppContext* context, const BitmapInfoHeader* header, uint8_t** pixels);
void deleteDibSection(AppContext* context, DibSection* section);
