// The per-frame intensity pipeline: reduce the frame to one pixel per
// character cell, turn it into 8-bit luminance, stretch the contrast to the
// full range, and sharpen with an unsharp mask over a three-pass binomial
// blur. All integer arithmetic; nothing here allocates.
#pragma once

#include <cstdint>

#include "render/bitmap.h"

// The widest grid the geometry rule ever makes.
inline constexpr uint32_t kMaxGridColumns = 200;

struct Kernel3x3 {
    int32_t k[9];  // row-major: row above, own row, row below
    uint32_t divisor;
};

struct PlaneShape {
    uint32_t rows;
    uint32_t columns;
};

// Reduces the frame into the grid. Each cell is the rounded mean of every
// frame pixel of its box when the grid is smaller than the frame in both
// directions; otherwise each cell takes the frame pixel nearest to it.
// columnSums is work memory of 3 x frame width 32-bit values.
void scaleFrame(const BitmapInfoHeader* frameHeader, const uint8_t* framePixels,
                const BitmapInfoHeader* gridHeader, uint8_t* gridPixels, uint32_t* columnSums);

// Plane row 0 is the top of the picture (the grid's last memory row).
PlaneShape extractLuma(uint8_t* const* plane, const BitmapInfoHeader* gridHeader,
                       const uint8_t* gridPixels);

void stretchContrast(uint8_t* const* plane, uint32_t rows, uint32_t columns);

// sharp = clamp(2 x luma - blur(luma)); blur is three 1-2-1 binomial passes.
void sharpen(uint8_t* const* sharpPlane, uint8_t* const* blurPlane, uint8_t* const* lumaPlane,
             uint32_t rows, uint32_t columns);

void setKernel(Kernel3x3* kernel, const int32_t coefficients[9]);

// Edges repeat; source and destination must be different planes.
void convolve3x3(const Kernel3x3* kernel, uint8_t* const* destination, const uint8_t* const* source,
                 uint32_t rows, uint32_t columns);
