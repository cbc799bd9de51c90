// The ramp measured on the real preview font, offscreen.
#include "render/qt/preview_font.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstring>

#include "render/text_art_renderer.h"

namespace {

// Runs the renderer's initialisation on the real font, which stores the measured ramp and the cell
// size in the renderer.
TEST(PreviewFont, MeasuresARampOnTheRealFont) {
    PreviewFont font;
    PreviewFont::init(&font);
    const GlyphRasterizer rasterizer = PreviewFont::rasterizer(&font);
    TextArtRenderer renderer;
    TextArtRenderer::init(&renderer, &rasterizer);

    EXPECT_EQ(renderer.cellHeight, 12u);
    EXPECT_GE(renderer.cellWidth, 5u);
    EXPECT_LE(renderer.cellWidth, 8u);
    ASSERT_GT(renderer.ramp.length, 40u) << "a real font spans a wide range of ink";
    ASSERT_LE(renderer.ramp.length, 256u);
    EXPECT_EQ(renderer.ramp.entries[renderer.ramp.length - 1], u' ');
    // entries holds a zero just past the kept length, so it reads as a terminated string.
    EXPECT_EQ(renderer.ramp.entries[renderer.ramp.length], 0);
    const std::u16string candidates(kCandidateGlyphs);
    for (uint32_t i = 0; i < renderer.ramp.length; ++i) {
        EXPECT_NE(candidates.find(renderer.ramp.entries[i]), std::u16string::npos);
    }
    // Dense glyphs at the dark end, light punctuation near the bright end.
    const std::u16string ramp(renderer.ramp.entries, renderer.ramp.length);
    EXPECT_LT(ramp.find_first_of(u"@MWB#"), ramp.size() / 4);
    EXPECT_GT(ramp.find(u'.'), ramp.size() / 2);
    PreviewFont::destroy(&font);
}

TEST(PreviewFont, GlyphsAreBlackOnWhiteInTheCell) {
    PreviewFont font;
    PreviewFont::init(&font);
    GlyphImage space{}, hash{};
    ASSERT_TRUE(drawGlyph(&font, u' ', &space));
    // Only the first row of the space is checked: all 3 * width bytes must be white.
    for (uint32_t i = 0; i < space.width * 3; ++i) EXPECT_EQ(space.pixels[i], 255);
    ASSERT_TRUE(drawGlyph(&font, u'#', &hash));
    EXPECT_EQ(hash.height, 12u);
    uint32_t dark = 0;
    for (uint32_t y = 0; y < hash.height; ++y) {
        for (uint32_t x = 0; x < hash.width; ++x) {
            // A pixel counts as dark when its first byte is below 128; more than 5 such pixels
            // show the # was drawn in ink.
            dark += hash.pixels[y * rowStride(hash.width, 24) + 3 * x] < 128;
        }
    }
    EXPECT_GT(dark, 5u);
    PreviewFont::destroy(&font);
}

}  // namespace

int main(int argc, char** argv) {
    // This is set before QGuiApplication is built, so Qt uses the offscreen platform and needs no
    // display. The application object must exist before any font is drawn.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
