/*
 * Tests TextArtRenderer::render on a renderer set up by hand with a four-glyph ramp and a 7 x 12
 * cell, with the app context allocating through CountingAllocator. setFrameSize must come before
 * render: it sizes the grid and the buffers, framePixels among them, that the test then fills.
 * render writes an HTML fragment into htmlText and, when given a length pointer, a plain-text
 * preview into previewText. TearDown checks that every allocation is returned.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/app_context.h"
#include "render/text_art_renderer.h"
#include "tests/support/counting_allocator.h"

namespace {

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class Render : public ::testing::Test {
  protected:
    void SetUp() override {
        // Counting restarts at zero in every test, so TearDown's live check covers only this
        // test's allocations.
        CountingAllocator::reset();
        AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release);
        // Zeroing leaves the renderer with no frame size and no buffers until setFrameSize is
        // called.
        std::memset(&renderer, 0, sizeof(renderer));
        renderer.cellWidth = 7;
        renderer.cellHeight = 12;
        // The 10 bytes copy the four char16_t entries and their terminating zero.
        std::memcpy(renderer.ramp.entries, u"#x. ", 10);
        renderer.ramp.length = 4;
    }
    void TearDown() override {
        TextArtRenderer::destroy(&renderer, &context);
        AppContext::close(&context);
        // Every allocation made through the context must have been released by destroy and close.
        EXPECT_EQ(CountingAllocator::live, 0);
    }
    AppContext context;
    TextArtRenderer renderer;
};

TEST_F(Render, NothingBeforeAFrameSize) {
    uint32_t previewLength = 99;
    EXPECT_EQ(TextArtRenderer::render(&renderer, &previewLength), 0u);
    EXPECT_EQ(previewLength, 99u) << "the preview is not touched";
}

// An 80 x 60 frame: left half black, right half white, and the top third
// white across. The grid is 40 x 18 with boxes on exact pixel boundaries,
// so the picture survives the stretch and the sharpening unchanged.
TEST_F(Render, FrameToExactFragmentAndPreview) {
    // For this frame the call returns 2 * 42 * 18 = 1512 and sets a 40 x 18 grid.
    ASSERT_EQ(TextArtRenderer::setFrameSize(&renderer, &context, 80, 60), 2u * 42 * 18);
    ASSERT_EQ(renderer.gridColumns, 40u);
    ASSERT_EQ(renderer.gridRows, 18u);
    const uint32_t stride = rowStride(80, 24);
    for (uint32_t row = 0; row < 60; ++row) {  // memory rows: 40..59 are the top
        for (uint32_t x = 0; x < 80; ++x) {
            // Box edges fall on pixel edges: column 40 starts grid column 40 * 40 / 80 = 20, and
            // memory row 40 starts grid row 40 * 18 / 60 = 12 from the bottom, so the top 6 grid
            // rows are white.
            std::memset(renderer.framePixels + row * stride + 3 * x,
                        (row >= 40 || x >= 40) ? 255 : 0, 3);
        }
    }
    // Bytes 0 and 1 are a header left to the caller; the fragment is written from byte 2.
    renderer.htmlText[0] = 1;
    renderer.htmlText[1] = 0;

    uint32_t previewLength = 0;
    const uint32_t length = TextArtRenderer::render(&renderer, &previewLength);

    std::string expected;
    for (int r = 0; r < 18; ++r) {
        if (r) expected += "<br/>";
        // Black cells take the darkest ramp glyph #, and white cells take the space, written as
        // &nbsp;, with <br/> between rows.
        expected += r < 6 ? repeat("&nbsp;", 40) : repeat("#", 20) + repeat("&nbsp;", 20);
    }
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(renderer.htmlText + 2), length), expected);
    EXPECT_EQ(renderer.htmlText[2 + length], 0);
    EXPECT_EQ(renderer.htmlText[0], 1) << "the payload header bytes belong to the caller";

    std::u16string preview;
    for (int r = 0; r < 18; ++r) {
        if (r) preview += u"\r\n";
        preview +=
            r < 6 ? std::u16string(40, u' ') : std::u16string(20, u'#') + std::u16string(20, u' ');
    }
    // The preview has 754 characters (720 cells and 17 CRLF pairs), giving a length of 2 * 754 + 1
    // = 1509.
    EXPECT_EQ(previewLength, 2 * preview.size() + 1);
    // The preview text starts at index 1 and ends in a zero.
    EXPECT_EQ(std::u16string(renderer.previewText + 1, preview.size()), preview);
    EXPECT_EQ(renderer.previewText[1 + preview.size()], 0);

    // Without a place for it the preview stays as it was.
    renderer.previewText[1] = u'?';
    // Without a preview pointer, render still returns the HTML length.
    EXPECT_EQ(TextArtRenderer::render(&renderer, nullptr), length);
    EXPECT_EQ(renderer.previewText[1], u'?');
}

}  // namespace
