// A renderer with a 7 x 12 glyph cell and no font, enough for the frame
// sources to fill its frame buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "app/app_context.h"
#include "render/text_art_renderer.h"

class RendererFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AppContext::init(&context), 0);
        std::memset(&renderer, 0, sizeof(renderer));
        renderer.cellWidth = 7;
        renderer.cellHeight = 12;
    }
    void TearDown() override {
        TextArtRenderer::destroy(&renderer, &context);
        AppContext::close(&context);
    }

    // Row `row` of the frame buffer in memory order (0 is the picture's
    // bottom row), at the stride of the current frame width.
    const uint8_t* frameRow(uint32_t row) const {
        return renderer.framePixels + size_t(row) * rowStride(renderer.frameWidth, 24);
    }

    AppContext context;
    TextArtRenderer renderer;
};
