/*
 * Checks how GlyphRamp::build turns measured glyph brightness into a ramp, using a rasterizer
 * whose glyphs are flat greys of values each test sets. buildRamp copies the candidate glyphs into
 * a ramp and lets build measure them through SyntheticGlyphs::draw. It then returns the entries
 * build kept, along with the cell size build reports. The expected lengths show one entry per
 * brightness level, from the darkest measured glyph to the brightest, each level filled by the
 * glyph nearest to it.
 */
#include "render/glyph_ramp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "render/bitmap.h"

namespace {

// Draws each glyph as a flat grey of a chosen brightness, so a ramp can be
// built from known measurements. Glyphs without a brightness cannot be drawn.
struct SyntheticGlyphs {
    // A glyph missing from this map makes draw return false, so build cannot use it.
    std::map<char16_t, uint8_t> brightness;
    std::map<char16_t, std::pair<uint32_t, uint32_t>> extent;  // default 7 x 12
    // Reused by every draw, so the image handed out by draw is valid only until the next draw.
    std::vector<uint8_t> pixels;

    static bool draw(void* user, char16_t glyph, GlyphImage* out) {
        auto* self = static_cast<SyntheticGlyphs*>(user);
        auto found = self->brightness.find(glyph);
        if (found == self->brightness.end()) return false;
        auto size = self->extent.count(glyph) ? self->extent[glyph] : std::make_pair(7u, 12u);
        const uint32_t stride = rowStride(size.first, 24);
        // Padding bytes at the end of each row stay 0; only the 3 * width colour bytes carry the
        // grey.
        self->pixels.assign(stride * size.second, 0);
        for (uint32_t y = 0; y < size.second; ++y) {
            for (uint32_t x = 0; x < 3 * size.first; ++x)
                self->pixels[y * stride + x] = found->second;
        }
        *out = GlyphImage{self->pixels.data(), size.first, size.second};
        return true;
    }
    GlyphRasterizer rasterizer() { return GlyphRasterizer{this, draw}; }
};

std::u16string buildRamp(SyntheticGlyphs& glyphs, uint32_t* cellWidth = nullptr,
                         uint32_t* cellHeight = nullptr) {
    GlyphRamp ramp{};
    // build works in place on entries, starting from the full candidate list, and returns how many
    // it kept at the front.
    std::memcpy(ramp.entries, kCandidateGlyphs, sizeof(kCandidateGlyphs));
    uint32_t width = 0, height = 0;
    const GlyphRasterizer rasterizer = glyphs.rasterizer();
    const uint32_t length =
        GlyphRamp::build(ramp.entries, kCandidateGlyphCount, &width, &height, &rasterizer);
    if (cellWidth) *cellWidth = width;
    if (cellHeight) *cellHeight = height;
    return std::u16string(ramp.entries, length);
}

TEST(GlyphRamp, NearestGlyphPerLevelWithHalfwayGoingBrighter) {
    SyntheticGlyphs glyphs;
    glyphs.brightness = {{u'@', 180}, {u'M', 182}, {u'.', 250}, {u' ', 255}};
    const std::u16string ramp = buildRamp(glyphs);
    // Levels run 180..255, 76 in all. 181 lies halfway between @ and M and goes to the brighter M.
    // M keeps 181..215, since 216 is halfway to '.'; '.' keeps 216..252 and the space keeps
    // 253..255.
    const std::u16string expected = std::u16string(1, u'@') + std::u16string(35, u'M') +
                                    std::u16string(37, u'.') + std::u16string(3, u' ');
    EXPECT_EQ(ramp, expected);
}

TEST(GlyphRamp, EqualBrightnessKeepsTheLowerCode) {
    SyntheticGlyphs glyphs;
    glyphs.brightness = {{u'b', 100}, {u'B', 100}, {u'a', 100}, {u' ', 255}};
    const std::u16string ramp = buildRamp(glyphs);
    // 156 entries are the levels 100..255; B, a and b tie at 100 and only B, the lowest code, is
    // kept.
    ASSERT_EQ(ramp.size(), 156u);
    EXPECT_EQ(ramp.front(), u'B');
    EXPECT_EQ(ramp.find(u'a'), std::u16string::npos);
    EXPECT_EQ(ramp.find(u'b'), std::u16string::npos);
    EXPECT_EQ(ramp.back(), u' ');
}

TEST(GlyphRamp, TheSpaceDefinesTheCell) {
    SyntheticGlyphs glyphs;
    glyphs.brightness = {{u' ', 255}, {u'#', 0}, {u'W', 0}};
    glyphs.extent[u' '] = {6, 12};
    glyphs.extent[u'W'] = {3, 12};  // half the ink area: measures 0 all the same
    uint32_t width = 0, height = 0;
    const std::u16string ramp = buildRamp(glyphs, &width, &height);
    // The cell is 6 x 12 from the space, not the 7 x 12 default. # and W both measure 0 and # wins
    // on its lower code, so the ramp spans all 256 levels.
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(height, 12u);
    EXPECT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp.front(), u'#');
}

TEST(GlyphRamp, AGlyphWiderThanTheCellNeverOverflowsTheRamp) {
    SyntheticGlyphs glyphs;
    glyphs.brightness = {{u' ', 255}, {u'#', 0}, {u'm', 255}};
    glyphs.extent[u'm'] = {30, 12};  // five cells of paper
    // m is as bright as the space but 30 wide; the ramp still has 256 entries, and its last level
    // goes to the space, the lower code.
    const std::u16string ramp = buildRamp(glyphs);
    EXPECT_EQ(ramp.size(), 256u);
    EXPECT_EQ(ramp.back(), u' ');
}

TEST(GlyphRamp, UndrawableGlyphsAreLeftOut) {
    SyntheticGlyphs none;
    EXPECT_TRUE(buildRamp(none).empty());

    SyntheticGlyphs spaceless;
    spaceless.brightness = {{u'#', 10}, {u'.', 200}};
    uint32_t width = 0, height = 0;
    const std::u16string ramp = buildRamp(spaceless, &width, &height);
    EXPECT_EQ(width, 7u) << "the first drawable glyph defines the cell";
    // 191 entries are the levels 10..200.
    EXPECT_EQ(ramp.size(), 191u);
}

}  // namespace
