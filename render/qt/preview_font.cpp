#include "render/qt/preview_font.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "render/bitmap.h"

namespace {

// The largest pixel size whose line height does not pass the cell height.
// Not every face has a size of exactly that height, so glyphs are drawn in a
// cell of the full height (the rest is leading below the descent), and the
// measured cell keeps the picture's proportions on every face.
QFont sizedFont(const QString& family) {
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    int best = 1;
    for (int size = 1; size <= 4 * kPreviewCellHeight; ++size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= kPreviewCellHeight) best = size;
    }
    font.setPixelSize(best);
    return font;
}

bool drawThunk(void* user, char16_t glyph, GlyphImage* out) {
    return drawGlyph(static_cast<PreviewFont*>(user), glyph, out);
}

}  // namespace

void PreviewFont::init(PreviewFont* preview) {
    QFont wanted(QString::fromLatin1(kPreviewFace));
    const bool available = QFontInfo(wanted).family() == QString::fromLatin1(kPreviewFace);
    preview->font = sizedFont(QString::fromLatin1(available ? kPreviewFace : kFallbackPreviewFace));
    preview->glyphPixels.clear();
}

void PreviewFont::destroy(PreviewFont* preview) {
    preview->glyphPixels.clear();
    preview->glyphPixels.shrink_to_fit();
    preview->font = QFont();
}

GlyphRasterizer PreviewFont::rasterizer(PreviewFont* preview) {
    return GlyphRasterizer{preview, drawThunk};
}

bool drawGlyph(PreviewFont* preview, char16_t glyph, GlyphImage* out) {
    const QFontMetrics metrics(preview->font);
    const QString text(QChar(static_cast<ushort>(glyph)));
    const int width = metrics.horizontalAdvance(text);
    const int height = std::max(metrics.height(), kPreviewCellHeight);
    if (width <= 0 || height <= 0) return false;

    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull()) return false;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(preview->font);
        painter.setPen(Qt::black);
        painter.drawText(0, metrics.ascent(), text);
    }

    // RGB888 holds red, green, blue in memory order; the renderer wants
    // blue, green, red, bottom-up, in padded rows.
    const uint32_t stride = rowStride(static_cast<uint32_t>(width), 24);
    preview->glyphPixels.assign(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        const uchar* source = image.constScanLine(height - 1 - y);
        uint8_t* target = preview->glyphPixels.data() + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            target[3 * x + 0] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x + 0];
        }
    }
    out->pixels = preview->glyphPixels.data();
    out->width = static_cast<uint32_t>(width);
    out->height = static_cast<uint32_t>(height);
    return true;
}
