// The preview font and the glyph rasterizer over it: each candidate is drawn
// black on white with QPainter on a QImage and handed back in the renderer's
// 24-bit bottom-up layout. Works with the offscreen Qt platform; a
// QGuiApplication must exist.
#pragma once

#include <QFont>
#include <QImage>
#include <vector>

#include "render/glyph_ramp.h"

inline constexpr const char* kPreviewFace = "Lucida Console";
// Shipped by fonts-dejavu-core, so every machine measures the same glyphs.
inline constexpr const char* kFallbackPreviewFace = "DejaVu Sans Mono";
inline constexpr int kPreviewCellHeight = 12;

struct PreviewFont {
    QFont font;
    std::vector<uint8_t> glyphPixels;  // the last drawn glyph

    // Picks the preview face (or the fallback) at the pixel size whose cell
    // height is kPreviewCellHeight.
    static void init(PreviewFont* preview);
    static void destroy(PreviewFont* preview);
    static GlyphRasterizer rasterizer(PreviewFont* preview);
};

// Draws one glyph; exposed for tests.
bool drawGlyph(PreviewFont* preview, char16_t glyph, GlyphImage* out);
