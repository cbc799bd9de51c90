/*
 * Fills a 24-bit bottom-up buffer with a synthetic picture: a diagonal gradient, a bright disc
 * that drifts with phase, a darkened grid and a strip of short strokes. Each of the three bytes is
 * derived differently, so the channels differ.
 */
#include "app/demo_picture.h"

#include "render/bitmap.h"

void paintDemoPicture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t phase) {
    const uint32_t stride = rowStride(width, 24);
    // The disc centre moves 0–16 pixels right and repeats every 17 phases.
    const int64_t cx = width / 2 + phase % 17, cy = height / 2;
    const int64_t radius = height / 3;
    for (uint32_t row = 0; row < height; ++row) {
        const uint32_t y = height - 1 - row;  // memory rows run bottom-up
        uint8_t* p = pixels + static_cast<uint64_t>(row) * stride;
        for (uint32_t x = 0; x < width; ++x, p += 3) {
            // Diagonal gradient background.
            uint32_t value =
                (x * 255 / (width ? width : 1) + y * 128 / (height ? height : 1) + phase) & 0xFF;
            const int64_t dx = static_cast<int64_t>(x) - cx, dy = static_cast<int64_t>(y) - cy;
            if (dx * dx + dy * dy < radius * radius) value = 255 - value / 2;  // a bright disc
            // A dark frame and a band of thin "text" strokes.
            if (x % (width / 8 + 1) < 3 || y % (height / 6 + 1) < 2) value /= 4;
            // The strokes cover only the 13 rows just above three quarters of the height; for a
            // height of 480 that is y = 361 to 373.
            if (y > height * 3 / 4 && y < height * 3 / 4 + 14 && ((x / 3 + y) % 5 == 0)) value = 0;
            p[0] = static_cast<uint8_t>(value);
            // For a value of 200 at x = 40, the second byte is (600 + 40) / 4 = 160.
            p[1] = static_cast<uint8_t>((value * 3 + x) / 4);
            p[2] = static_cast<uint8_t>((value + y) / 2);
        }
    }
}
