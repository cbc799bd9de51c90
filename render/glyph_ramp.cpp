/*
 * Builds the brightness-to-glyph ramp. measureGlyph draws a character through the rasterizer and
 * averages its luma over the cell size that the first successful draw fixes. build keeps the first
 * glyph at each brightness level and fills the gaps between levels with the nearer glyph.
 */
#include "render/glyph_ramp.h"

#include <algorithm>
#include <cassert>

#include "render/bitmap.h"

bool measureGlyph(char16_t glyph, uint32_t* cellWidth, uint32_t* cellHeight,
                  const GlyphRasterizer* rasterizer, MeasuredGlyph* out) {
    GlyphImage image{};
    if (!rasterizer->draw(rasterizer->user, glyph, &image)) return false;
    if (image.width == 0 || image.height == 0 || image.pixels == nullptr) return false;
    // The cell size is set only while both values are zero, so every later glyph is averaged over
    // the first glyph's area.
    if (*cellWidth == 0 && *cellHeight == 0) {
        *cellWidth = image.width;
        *cellHeight = image.height;
    }
    const uint32_t stride = rowStride(image.width, 24);
    uint64_t sumB = 0, sumG = 0, sumR = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* p = image.pixels + static_cast<uint64_t>(y) * stride;
        for (uint32_t x = 0; x < image.width; ++x, p += 3) {
            sumB += p[0];
            sumG += p[1];
            sumR += p[2];
        }
    }
    // The weights sum to 1024, so the shift gives luma in byte units; an all-white 8x16 cell
    // yields 32640, and 32640 / 128 = 255.
    uint64_t luma = (306 * sumR + 601 * sumG + 117 * sumB) >> 10;
    uint64_t brightness = luma / (static_cast<uint64_t>(*cellWidth) * *cellHeight);
    // A glyph wider than the space's cell would otherwise measure brighter
    // than blank paper and push the ramp past its 256 entries.
    out->glyph = glyph;
    out->brightness = static_cast<uint32_t>(std::min<uint64_t>(brightness, 255));
    return true;
}

uint32_t GlyphRamp::build(char16_t* entries, uint32_t count, uint32_t* cellWidth,
                          uint32_t* cellHeight, const GlyphRasterizer* rasterizer) {
    assert(count <= 256);
    std::sort(entries, entries + count);
    count = static_cast<uint32_t>(std::unique(entries, entries + count) - entries);
    *cellWidth = 0;
    *cellHeight = 0;

    // Brightness is 0..255, so the ordered map is a table indexed by it.
    char16_t byBrightness[256] = {};
    bool filled[256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        MeasuredGlyph measured{};
        if (!measureGlyph(entries[i], cellWidth, cellHeight, rasterizer, &measured)) continue;
        // On a tie, the earlier candidate in sorted order keeps the level.
        if (!filled[measured.brightness]) {
            filled[measured.brightness] = true;
            byBrightness[measured.brightness] = measured.glyph;
        }
    }

    uint32_t written = 0;
    int previous = -1;
    for (int level = 0; level < 256; ++level) {
        if (!filled[level]) continue;
        if (previous >= 0) {
            // For filled levels 10 and 15, middle is 13, so levels 10 to 12 take the lower glyph
            // and levels 13 to 14 take the upper one.
            const int middle = (previous + 1 + level) >> 1;
            for (int k = previous; k < middle; ++k) entries[written++] = byBrightness[previous];
            for (int k = middle; k < level; ++k) entries[written++] = byBrightness[level];
        }
        previous = level;
    }
    // The brightest level adds one final entry, so levels 10 and 15 alone give six entries.
    if (previous >= 0) entries[written++] = byBrightness[previous];
    assert(written <= 256);
    return written;
}
