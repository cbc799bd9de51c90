/*
 * Sizes and owns the renderer's buffers and runs the per-frame pipeline. setFrameFormat derives a
 * 24-bit frame header from cameraFormat and calls setFrameSize, which grows the frame bitmap, the
 * column sums, the grid bitmap, the three planes and the two text buffers to fit the grid for that
 * frame. render then scales the frame into the grid, takes its luma, stretches contrast, sharpens,
 * and writes the HTML and, on request, the preview from the sharpened plane through the ramp. init
 * must run first: it zeroes the record and sets the cell size that the row count depends on.
 * render returns 0 until setFrameSize has left every buffer in place.
 */
#include "render/text_art_renderer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "app/app_context.h"
#include "render/emitters.h"
#include "render/intensity.h"

namespace {

// One growth-only pixel buffer. The capacity is recorded even when creation
// fails, so the same or a smaller size is not retried and a larger one is.
void ensureBitmap(AppContext* context, DibSection** bitmap, uint8_t** pixels,
                  uint32_t* capacityWidth, uint32_t* capacityHeight, uint32_t width,
                  uint32_t height) {
    // Growth is per dimension. With a capacity of 640x480, a request for 800x360 rebuilds at
    // 800x480.
    const uint32_t newWidth = std::max(*capacityWidth, width);
    const uint32_t newHeight = std::max(*capacityHeight, height);
    // A request of 0x0 never returns here, so it falls through and frees the bitmap.
    if ((width != 0 || height != 0) && width <= *capacityWidth && height <= *capacityHeight) return;
    deleteDibSection(context, *bitmap);
    *bitmap = nullptr;
    *pixels = nullptr;
    // A zero width frees the buffer and forgets the capacity, so the next nonzero size allocates
    // afresh.
    if (width == 0) {
        *capacityWidth = 0;
        *capacityHeight = 0;
        return;
    }
    const BitmapInfoHeader header = makeRgbHeader(newWidth, newHeight);
    *bitmap = createDibSection(context, &header, pixels);
    *capacityWidth = newWidth;
    *capacityHeight = newHeight;
}

// Only the first rowsHeld row pointers of each plane are read. A plane that is null is skipped,
// which lets a partly built set be released.
void releasePlanes(TextArtRenderer* renderer, AppContext* context, uint32_t rowsHeld) {
    uint8_t** planes[3] = {renderer->lumaPlane, renderer->blurPlane, renderer->sharpPlane};
    for (uint8_t** plane : planes) {
        if (!plane) continue;
        for (uint32_t r = 0; r < rowsHeld; ++r) context->release(context, 0, plane[r]);
        context->release(context, 0, plane);
    }
    renderer->lumaPlane = renderer->blurPlane = renderer->sharpPlane = nullptr;
    renderer->planeRowCapacity = 0;
    renderer->planeColumnCapacity = 0;
}

// Allocates the three planes of rows x columns. On any failure everything is
// given back and the planes stay absent, which makes render() produce nothing
// until a later size succeeds.
bool allocatePlanes(TextArtRenderer* renderer, AppContext* context, uint32_t rows,
                    uint32_t columns) {
    // The allocator takes a 32-bit byte count, so a pointer array that cannot be expressed in one
    // is refused before any allocation.
    const uint64_t arrayBytes = sizeof(uint8_t*) * static_cast<uint64_t>(rows);
    if (arrayBytes > UINT32_MAX) return false;
    uint8_t*** planes[3] = {&renderer->lumaPlane, &renderer->blurPlane, &renderer->sharpPlane};
    for (uint8_t*** plane : planes) {
        *plane = static_cast<uint8_t**>(
            context->allocate(context, 0, static_cast<uint32_t>(arrayBytes)));
        if (!*plane) {
            // No row has been allocated yet and the arrays' contents are uninitialised, so zero
            // rows are released. Planes not reached are still null from the release in
            // ensurePlanes.
            releasePlanes(renderer, context, 0);
            return false;
        }
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint8_t*** plane : planes) {
            (*plane)[r] = static_cast<uint8_t*>(context->allocate(context, 0, columns));
            if ((*plane)[r]) continue;
            // Rows 0..r-1 are complete in all three planes; row r only in
            // the planes before this one.
            for (uint8_t*** done : planes) {
                if (done == plane) break;
                context->release(context, 0, (*done)[r]);
            }
            // Example: with 3 rows, a failure at row 1 of blurPlane first frees lumaPlane[1] in
            // the loop above, then row 0 of all three planes and the arrays here.
            releasePlanes(renderer, context, r);
            return false;
        }
    }
    renderer->planeRowCapacity = rows;
    renderer->planeColumnCapacity = columns;
    return true;
}

bool ensurePlanes(TextArtRenderer* renderer, AppContext* context, uint32_t columns, uint32_t rows) {
    const uint32_t newRows = std::max(renderer->planeRowCapacity, rows);
    const uint32_t newColumns = std::max(renderer->planeColumnCapacity, columns);
    // The grid size is recorded even if allocation fails below. render still refuses, because it
    // checks lumaPlane.
    renderer->gridColumns = columns;
    renderer->gridRows = rows;
    if ((columns != 0 || rows != 0) && columns <= renderer->planeColumnCapacity &&
        rows <= renderer->planeRowCapacity && renderer->lumaPlane) {
        return true;
    }
    // Rows are released up to the old capacity, since every one of those rows was allocated.
    releasePlanes(renderer, context, renderer->planeRowCapacity);
    // A zero column count leaves no planes, yet still succeeds. render then returns 0 on the empty
    // grid.
    if (columns == 0) return true;
    return allocatePlanes(renderer, context, newRows, newColumns);
}

void releaseTexts(TextArtRenderer* renderer, AppContext* context) {
    if (renderer->htmlText) context->release(context, 0, renderer->htmlText);
    if (renderer->previewText) context->release(context, 0, renderer->previewText);
    renderer->htmlText = nullptr;
    renderer->previewText = nullptr;
}

// Both text buffers regrow when either falls short: a steep fall in columns
// with a rise in rows can outgrow the preview while the HTML still fits.
void ensureTexts(TextArtRenderer* renderer, AppContext* context, uint32_t htmlBytes,
                 uint32_t previewBytes) {
    if (htmlBytes <= renderer->htmlCapacity && previewBytes <= renderer->previewCapacity &&
        renderer->htmlText && renderer->previewText) {
        return;
    }
    // The buffers are rebuilt at the larger of old and new, like the bitmaps. A failed allocation
    // leaves a null pointer, so the next call retries.
    htmlBytes = std::max(htmlBytes, renderer->htmlCapacity);
    previewBytes = std::max(previewBytes, renderer->previewCapacity);
    releaseTexts(renderer, context);
    renderer->htmlText = static_cast<uint8_t*>(context->allocate(context, 0, htmlBytes));
    if (renderer->htmlText) renderer->htmlCapacity = htmlBytes;
    renderer->previewText = static_cast<char16_t*>(context->allocate(context, 0, previewBytes));
    if (renderer->previewText) renderer->previewCapacity = previewBytes;
}

void ensureColumnSums(TextArtRenderer* renderer, AppContext* context) {
    // The buffer is sized from the frame's capacity width rather than its current width, so it
    // tracks the growth-only frame bitmap.
    const uint64_t needed = 3ull * renderer->frameCapacityWidth;
    if (needed <= renderer->columnSumsCapacity && renderer->columnSums) return;
    if (renderer->columnSums) context->release(context, 0, renderer->columnSums);
    renderer->columnSums = nullptr;
    renderer->columnSumsCapacity = 0;
    // With no buffer, render returns 0.
    if (needed == 0 || needed * sizeof(uint32_t) > UINT32_MAX) return;
    renderer->columnSums = static_cast<uint32_t*>(
        context->allocate(context, 0, static_cast<uint32_t>(needed * sizeof(uint32_t))));
    if (renderer->columnSums) renderer->columnSumsCapacity = static_cast<uint32_t>(needed);
}

}  // namespace

uint32_t gridRowsFor(uint32_t columns, uint32_t width, uint32_t height, uint32_t cellWidth,
                     uint32_t cellHeight) {
    if (width == 0 || height == 0 || cellWidth == 0 || cellHeight == 0) return 0;
    // 64-bit, so that no frame size can wrap into a grid too small for it.
    const uint64_t denominator = static_cast<uint64_t>(cellHeight) * width;
    // Rounds half up. With 180 columns, a 640x480 frame and a 7x12 cell: (604800 + 3840) / 7680 =
    // 79 rows.
    const uint64_t rows =
        (static_cast<uint64_t>(columns) * cellWidth * height + denominator / 2) / denominator;
    return rows > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rows);
}

void TextArtRenderer::init(TextArtRenderer* renderer, const GlyphRasterizer* rasterizer) {
    // Zeroing sets every pointer to null and every capacity to 0, which the ensure helpers read as
    // nothing held.
    std::memset(renderer, 0, sizeof(*renderer));
    std::memcpy(renderer->ramp.entries, kCandidateGlyphs, sizeof(kCandidateGlyphs));
    renderer->ramp.length =
        GlyphRamp::build(renderer->ramp.entries, kCandidateGlyphCount, &renderer->cellWidth,
                         &renderer->cellHeight, rasterizer);
    // Zero-terminates the ramp after its length entries.
    renderer->ramp.entries[renderer->ramp.length] = 0;
}

void TextArtRenderer::destroy(TextArtRenderer* renderer, AppContext* context) {
    deleteDibSection(context, renderer->frameBitmap);
    deleteDibSection(context, renderer->gridBitmap);
    renderer->frameBitmap = renderer->gridBitmap = nullptr;
    renderer->framePixels = renderer->gridPixels = nullptr;
    renderer->frameCapacityWidth = renderer->frameCapacityHeight = 0;
    renderer->gridCapacityWidth = renderer->gridCapacityHeight = 0;
    releasePlanes(renderer, context, renderer->planeRowCapacity);
    releaseTexts(renderer, context);
    renderer->htmlCapacity = renderer->previewCapacity = 0;
    if (renderer->columnSums) context->release(context, 0, renderer->columnSums);
    renderer->columnSums = nullptr;
    renderer->columnSumsCapacity = 0;
}

uint32_t TextArtRenderer::setFrameSize(TextArtRenderer* renderer, AppContext* context,
                                       uint32_t width, uint32_t height) {
    ensureBitmap(context, &renderer->frameBitmap, &renderer->framePixels,
                 &renderer->frameCapacityWidth, &renderer->frameCapacityHeight, width, height);
    renderer->frameWidth = width;
    renderer->frameHeight = height;
    // This must follow the frame bitmap, because it reads the capacity width that ensureBitmap
    // just set.
    ensureColumnSums(renderer, context);

    // A 640-pixel frame gives 160 + 20 = 180 columns. Any width of 720 or more gives 200 columns.
    const uint32_t columns = gridColumnsFor(width);
    const uint32_t rows =
        gridRowsFor(columns, width, height, renderer->cellWidth, renderer->cellHeight);
    // Each row takes 6 bytes per column plus 5, and the whole text takes 2 header bytes. With
    // 180x79 that comes to 79 x 1085 + 2 = 85717 bytes.
    const uint64_t htmlBytes = static_cast<uint64_t>(rows) * (6 * columns + 5) + 2;
    if (htmlBytes > UINT32_MAX) return 0;  // no grid for such a frame
    // This fits in 32 bits because 2(N + 2) is below 6N + 5, so it is bounded by htmlBytes, which
    // has already passed the check. With 180x79 it is 28758.
    const uint32_t previewBytes = 2 * (columns + 2) * rows + 2;

    ensureBitmap(context, &renderer->gridBitmap, &renderer->gridPixels,
                 &renderer->gridCapacityWidth, &renderer->gridCapacityHeight, columns, rows);
    if (!renderer->gridBitmap) return 0;
    if (!ensurePlanes(renderer, context, columns, rows)) return 0;
    // A failed text allocation is not reported here. render sees the null htmlText and returns 0.
    ensureTexts(renderer, context, static_cast<uint32_t>(htmlBytes), previewBytes);
    // The returned size leaves out the preview's leading unit, so 180x79 returns 28756.
    return previewBytes - 2;
}

uint32_t TextArtRenderer::setFrameFormat(TextArtRenderer* renderer, AppContext* context) {
    const BitmapInfoHeader& camera = renderer->cameraFormat.header;
    renderer->frameHeader = camera;
    // A zero or negative width or height becomes 0, which gives 0 grid rows, so setFrameSize
    // returns 0 and render produces nothing.
    const uint32_t width = camera.width > 0 ? static_cast<uint32_t>(camera.width) : 0;
    const uint32_t height = camera.height > 0 ? static_cast<uint32_t>(camera.height) : 0;
    // The camera stride follows the camera's own bit depth, while the frame is always 24-bit.
    renderer->cameraStride = static_cast<int32_t>(rowStride(width, camera.bitCount));
    renderer->frameHeader.bitCount = 24;
    renderer->frameStride = static_cast<int32_t>(rowStride(width, 24));
    renderer->frameHeader.compression = kBiRgb;
    renderer->frameHeader.sizeImage = height * static_cast<uint32_t>(renderer->frameStride);
    return setFrameSize(renderer, context, width, height);
}

uint32_t TextArtRenderer::render(TextArtRenderer* renderer, uint32_t* previewLength) {
    const uint32_t rows = renderer->gridRows;
    const uint32_t columns = renderer->gridColumns;
    if (!renderer->gridBitmap || !renderer->framePixels || !renderer->htmlText ||
        !renderer->lumaPlane || !renderer->columnSums || rows == 0 || columns == 0) {
        return 0;
    }
    assert(rows <= renderer->planeRowCapacity && columns <= renderer->planeColumnCapacity);
    // The headers use the recorded frame and grid sizes rather than the buffer capacities, so
    // larger reused buffers are read at the current size.
    const BitmapInfoHeader frame = makeRgbHeader(renderer->frameWidth, renderer->frameHeight);
    const BitmapInfoHeader grid = makeRgbHeader(columns, rows);
    // columnSums is scratch space for the reduction; it holds 3 values per frame column.
    scaleFrame(&frame, renderer->framePixels, &grid, renderer->gridPixels, renderer->columnSums);
    const PlaneShape shape = extractLuma(renderer->lumaPlane, &grid, renderer->gridPixels);
    stretchContrast(renderer->lumaPlane, shape.rows, shape.columns);
    sharpen(renderer->sharpPlane, renderer->blurPlane, renderer->lumaPlane, shape.rows,
            shape.columns);

    // Both writers skip their buffer's first 2 bytes, the header bytes of the HTML and the leading
    // unit of the preview, and are given the remaining capacity.
    const uint32_t htmlLength =
        writeHtml(renderer->htmlText + 2, renderer->htmlCapacity - 2, renderer->ramp.entries,
                  renderer->ramp.length, renderer->sharpPlane, shape.rows, shape.columns);
    // Without a previewLength, the preview text is not written at all.
    if (previewLength) {
        *previewLength = 0;
        if (renderer->previewText) {
            *previewLength = writePreview(reinterpret_cast<uint8_t*>(renderer->previewText) + 2,
                                          renderer->previewCapacity - 2, renderer->ramp.entries,
                                          renderer->ramp.length, renderer->sharpPlane, shape.rows,
                                          shape.columns);
        }
    }
    return htmlLength;
}
