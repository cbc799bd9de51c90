// The renderer record: everything between a captured frame and the two
// output texts. The frame sources fill the frame buffer; render() reduces it
// to a grid of one pixel per character cell and writes the HTML fragment and,
// on request, the preview text.
//
// Every buffer grows only: a smaller frame reuses the larger buffers, and a
// buffer is recreated only when a dimension must exceed its capacity, then at
// the larger of old and new in each dimension. Once the largest size has been
// seen, a frame costs no allocation. User-interface thread only.
#pragma once

#include <cstdint>

#include "render/bitmap.h"
#include "render/glyph_ramp.h"

struct AppContext;

struct TextArtRenderer {
    CameraFormat cameraFormat;
    BitmapInfoHeader frameHeader;
    DibSection* frameBitmap;
    uint8_t* framePixels;
    int32_t cameraStride;
    int32_t frameStride;
    uint32_t cellWidth;
    uint32_t cellHeight;
    DibSection* gridBitmap;
    uint8_t* gridPixels;
    uint8_t* htmlText;      // two header bytes, then the HTML text
    char16_t* previewText;  // one unit ahead of the text, then the text
    uint8_t** lumaPlane;    // row 0 = top of the picture
    uint8_t** blurPlane;
    uint8_t** sharpPlane;
    uint32_t planeRowCapacity;
    uint32_t planeColumnCapacity;
    uint32_t frameCapacityWidth;
    uint32_t frameCapacityHeight;
    uint32_t gridCapacityWidth;
    uint32_t gridCapacityHeight;
    uint32_t gridRows;
    uint32_t gridColumns;
    uint32_t frameWidth;
    uint32_t frameHeight;
    GlyphRamp ramp;
    uint32_t htmlCapacity;
    uint32_t previewCapacity;  // bytes of previewText
    uint32_t* columnSums;      // reduction work memory: 3 values per frame column
    uint32_t columnSumsCapacity;

    // Clears every buffer and builds the ramp, which sets the cell size.
    static void init(TextArtRenderer* renderer, const GlyphRasterizer* rasterizer);
    static void destroy(TextArtRenderer* renderer, AppContext* context);

    // Returns the preview text area in bytes, 2 x (N + 2) x M, or 0 when no
    // grid could be made.
    static uint32_t setFrameSize(TextArtRenderer* renderer, AppContext* context, uint32_t width,
                                 uint32_t height);
    // Derives the 24-bit frame format from cameraFormat, then sets the size.
    static uint32_t setFrameFormat(TextArtRenderer* renderer, AppContext* context);

    // Returns the HTML text length (0: nothing rendered). With previewLength
    // the preview text is written too and its writer's result stored there.
    static uint32_t render(TextArtRenderer* renderer, uint32_t* previewLength);
};

// Grid columns for a frame width: 20 to 200.
constexpr uint32_t gridColumnsFor(uint32_t width) {
    return (width >> 2 < 180 ? width >> 2 : 180) + 20;
}

// Grid rows: the frame's aspect ratio corrected for the glyph cell's,
// rounded half up; 0 when any input is 0.
uint32_t gridRowsFor(uint32_t columns, uint32_t width, uint32_t height, uint32_t cellWidth,
                     uint32_t cellHeight);
