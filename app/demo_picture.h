// A generated test picture with gradients, shapes and fine detail, in the
// renderer's frame layout. Used by the program until a frame source exists,
// and by the benchmarks as realistic content.
#pragma once

#include <cstdint>

// Fills width x height 24-bit bottom-up pixels (rowStride(width, 24) per
// row). phase shifts the picture so consecutive frames differ.
void paintDemoPicture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t phase);
