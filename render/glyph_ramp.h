// The glyph ramp: which character stands for which intensity. Every candidate
// is drawn black on white, its mean brightness measured, and each brightness
// level between the darkest and the brightest glyph gets the nearest glyph.
// The drawing itself is behind GlyphRasterizer so the ramp logic carries no
// font library and tests can hand in synthetic glyphs.
#pragma once

#include <cstdint>

// 70 candidates; none needs escaping in HTML.
inline constexpr char16_t kCandidateGlyphs[] =
    u" #,.0123456789:;@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$";
inline constexpr uint32_t kCandidateGlyphCount = 70;

// One drawn glyph: 24-bit blue-green-red pixels, rows bottom-up, each row
// rowStride(width, 24) bytes, of the glyph's measured extent.
struct GlyphImage {
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
};

// Draws one character black on white at the origin of a cell of its measured
// extent. Returns false when the glyph cannot be drawn. The image stays valid
// until the next call.
struct GlyphRasterizer {
    void* user;
    bool (*draw)(void* user, char16_t glyph, GlyphImage* out);
};

struct MeasuredGlyph {
    char16_t glyph;
    uint32_t brightness;  // 255 for no ink, lower for more ink
};

struct GlyphRamp {
    char16_t entries[257];  // up to 256 glyphs and a terminating zero
    uint32_t length;

    // Sorts and de-duplicates the count candidates held in entries, measures
    // them, and writes the ramp over the array. Sets the cell size from the
    // first glyph drawn (the space, after sorting). Returns the entry count.
    static uint32_t build(char16_t* entries, uint32_t count, uint32_t* cellWidth,
                          uint32_t* cellHeight, const GlyphRasterizer* rasterizer);
};

// Returns false when the glyph cannot be drawn.
bool measureGlyph(char16_t glyph, uint32_t* cellWidth, uint32_t* cellHeight,
                  const GlyphRasterizer* rasterizer, MeasuredGlyph* out);
