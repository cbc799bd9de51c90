/*
 * Builds 24-bit bitmap headers and allocates pixel blocks from the context allocator, with a copy
 * of the header at the start of each block and the pixels kPixelOffset bytes in. The returned
 * block pointer is the handle deleteDibSection later releases.
 */
#include "render/bitmap.h"

#include <cstring>

#include "app/app_context.h"

namespace {

// The header sits in front of the pixels; 64 bytes keeps the pixels on a
// cache-line boundary relative to the block.
constexpr uint32_t kPixelOffset = 64;

}  // namespace

struct DibSection {
    BitmapInfoHeader header;
};

BitmapInfoHeader makeRgbHeader(uint32_t width, uint32_t height) {
    BitmapInfoHeader header{};
    header.size = sizeof(BitmapInfoHeader);
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.planes = 1;
    header.bitCount = 24;
    header.compression = kBiRgb;
    header.sizeImage = rowStride(width, 24) * height;
    return header;
}

DibSection* createDibSection(AppContext* context, const BitmapInfoHeader* header,
                             uint8_t** pixels) {
    *pixels = nullptr;
    if (header->width <= 0 || header->height <= 0) return nullptr;
    // This is rowStride in 64 bits, so a large width cannot wrap; for example, width 5 gives (120
    // + 31) >> 3 = 18, masked to 16.
    uint64_t stride = ((static_cast<uint64_t>(header->width) * header->bitCount + 31) >> 3) & ~3ull;
    uint64_t bytes = stride * static_cast<uint64_t>(header->height) + kPixelOffset;
    // The allocator takes a 32-bit size, so a larger block is refused rather than truncated.
    if (bytes > UINT32_MAX) return nullptr;
    auto* block =
        static_cast<uint8_t*>(context->allocate(context, 0, static_cast<uint32_t>(bytes)));
    if (!block) return nullptr;
    auto* section = reinterpret_cast<DibSection*>(block);
    std::memcpy(&section->header, header, sizeof(BitmapInfoHeader));
    *pixels = block + kPixelOffset;
    return section;
}

void deleteDibSection(AppContext* context, DibSection* section) {
    if (section) context->release(context, 0, section);
}
