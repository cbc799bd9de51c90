#include <gtest/gtest.h>

#include <cstring>

#include "app/app_context.h"
#include "render/text_art_renderer.h"
#include "tests/support/counting_allocator.h"

namespace {

class Geometry : public ::testing::Test {
  protected:
    void SetUp() override {
        CountingAllocator::reset();
        ASSERT_EQ(
            AppContext::init(&context, CountingAllocator::allocate, CountingAllocator::release), 0);
        baseline = CountingAllocator::live;
        std::memset(&renderer, 0, sizeof(renderer));
        renderer.cellWidth = 7;
        renderer.cellHeight = 12;
    }
    void TearDown() override {
        TextArtRenderer::destroy(&renderer, &context);
        EXPECT_EQ(CountingAllocator::live, baseline) << "renderer leaked";
        AppContext::close(&context);
        EXPECT_EQ(CountingAllocator::live, 0);
    }
    AppContext context;
    TextArtRenderer renderer;
    int64_t baseline = 0;
};

struct GeometryCase {
    uint32_t width, height, columns, rows, htmlBytes, result;
};

TEST_F(Geometry, FrameSizesGiveTheirGrids) {
    const GeometryCase cases[] = {
        {640, 480, 180, 79, 85717, 28756},
        {1920, 1080, 200, 66, 79532, 26664},
        {320, 240, 100, 44, 44 * 605 + 2, 8976},
        {720, 480, 200, 0, 0, 0},  // rows checked below
        {100, 100, 45, 26, 26 * 275 + 2, 2 * 47 * 26},
    };
    for (const GeometryCase& c : cases) {
        if (c.rows == 0) continue;
        TextArtRenderer fresh{};
        fresh.cellWidth = 7;
        fresh.cellHeight = 12;
        EXPECT_EQ(TextArtRenderer::setFrameSize(&fresh, &context, c.width, c.height), c.result)
            << c.width << "x" << c.height;
        EXPECT_EQ(fresh.gridColumns, c.columns);
        EXPECT_EQ(fresh.gridRows, c.rows);
        EXPECT_EQ(fresh.htmlCapacity, c.htmlBytes);
        EXPECT_EQ(fresh.previewCapacity, c.result + 2);
        TextArtRenderer::destroy(&fresh, &context);
    }
}

TEST(GridColumns, CapAtTwoHundred) {
    const uint32_t table[][2] = {{720, 200}, {723, 200}, {724, 200}, {1920, 200},
                                 {100, 45},  {0, 20},    {716, 199}, {3, 20}};
    for (const auto& row : table) EXPECT_EQ(gridColumnsFor(row[0]), row[1]) << row[0];
}

TEST(RowStride, PadsToFourBytes) {
    EXPECT_EQ(rowStride(7, 24), 24u);
    EXPECT_EQ(rowStride(640, 24), 1920u);
    EXPECT_EQ(rowStride(641, 16), 1284u);
    EXPECT_EQ(rowStride(1, 24), 4u);
}

TEST_F(Geometry, ZeroWidthGivesNoRowsAndRendersNothing) {
    EXPECT_EQ(gridRowsFor(gridColumnsFor(0), 0, 480, 7, 12), 0u);
    EXPECT_EQ(TextArtRenderer::setFrameSize(&renderer, &context, 0, 480), 0u);
    EXPECT_EQ(renderer.gridRows, 0u);
    EXPECT_EQ(TextArtRenderer::render(&renderer, nullptr), 0u);
    // Also after buffers exist.
    TextArtRenderer::setFrameSize(&renderer, &context, 640, 480);
    EXPECT_EQ(TextArtRenderer::setFrameSize(&renderer, &context, 0, 0), 0u);
    EXPECT_EQ(TextArtRenderer::render(&renderer, nullptr), 0u);
}

TEST_F(Geometry, BuffersOnlyGrow) {
    TextArtRenderer::setFrameSize(&renderer, &context, 1920, 1080);
    TextArtRenderer::setFrameSize(&renderer, &context, 640, 480);
    EXPECT_EQ(renderer.frameCapacityWidth, 1920u);
    EXPECT_EQ(renderer.frameCapacityHeight, 1080u);
    EXPECT_EQ(renderer.gridCapacityWidth, 200u);
    EXPECT_EQ(renderer.gridCapacityHeight, 79u);
    EXPECT_EQ(renderer.planeRowCapacity, 79u);
    EXPECT_EQ(renderer.planeColumnCapacity, 200u);
    EXPECT_EQ(renderer.htmlCapacity, 85717u);

    const int64_t callsBefore = CountingAllocator::calls;
    EXPECT_EQ(TextArtRenderer::setFrameSize(&renderer, &context, 320, 240), 8976u);
    EXPECT_EQ(TextArtRenderer::setFrameSize(&renderer, &context, 1920, 1080), 26664u);
    EXPECT_EQ(CountingAllocator::calls, callsBefore) << "a smaller frame reallocated";
}

TEST_F(Geometry, PreviewRegrowsWhenOnlyItFallsShort) {
    // Few tall rows, then a narrow frame with many more rows: the HTML
    // buffer still fits, the preview does not.
    renderer.cellWidth = 1;
    renderer.cellHeight = 1;
    TextArtRenderer::setFrameSize(&renderer, &context, 800, 4);  // 200 x 1
    const uint32_t htmlBefore = renderer.htmlCapacity;
    TextArtRenderer::setFrameSize(&renderer, &context, 4, 5);  // 21 x 26
    ASSERT_EQ(renderer.gridColumns, 21u);
    ASSERT_EQ(renderer.gridRows, 26u);
    EXPECT_GE(renderer.htmlCapacity, htmlBefore);
    EXPECT_GE(renderer.previewCapacity, 2u * (21 + 2) * 26 + 2);
    uint32_t previewLength = 0;
    TextArtRenderer::render(&renderer, &previewLength);
}

TEST_F(Geometry, FrameFormatDerivesTheFrameHeader) {
    renderer.cameraFormat.header = makeRgbHeader(641, 480);
    renderer.cameraFormat.header.bitCount = 16;
    renderer.cameraFormat.header.compression = 0x32595559;  // YUY2
    EXPECT_EQ(TextArtRenderer::setFrameFormat(&renderer, &context), 28756u);
    EXPECT_EQ(renderer.cameraStride, 1284);
    EXPECT_EQ(renderer.frameStride, 1924);
    EXPECT_EQ(renderer.frameHeader.bitCount, 24);
    EXPECT_EQ(renderer.frameHeader.compression, kBiRgb);
    EXPECT_EQ(renderer.frameHeader.sizeImage, 1924u * 480);
    EXPECT_EQ(renderer.frameWidth, 641u);
}

// Every allocation of a frame size can fail: the renderer then renders
// nothing or a whole frame, never crashes, and gives everything back.
TEST_F(Geometry, AnyFailedAllocationRendersNothingAndLeaksNothing) {
    for (int64_t failing = 0; failing < 40; ++failing) {
        TextArtRenderer local{};
        local.cellWidth = 7;
        local.cellHeight = 12;
        std::memcpy(local.ramp.entries, u"#x. ", 10);
        local.ramp.length = 4;
        CountingAllocator::calls = 0;
        CountingAllocator::failAt = failing;
        TextArtRenderer::setFrameSize(&local, &context, 64, 48);
        if (local.framePixels) std::memset(local.framePixels, 0x80, rowStride(64, 24) * 48);
        uint32_t previewLength = 0;
        const uint32_t html = TextArtRenderer::render(&local, &previewLength);
        if (html != 0) {
            EXPECT_EQ(html, 36u * 16 + 5 * 15) << "call " << failing;
        }
        CountingAllocator::failAt = -1;
        // A failed pixel buffer is retried only for a larger size; every
        // other buffer on the next frame.
        TextArtRenderer::setFrameSize(&local, &context, 200, 150);
        EXPECT_GT(TextArtRenderer::render(&local, &previewLength), 0u) << "call " << failing;
        TextArtRenderer::destroy(&local, &context);
        EXPECT_EQ(CountingAllocator::live, baseline) << "call " << failing;
    }
}

}  // namespace
