/*
 * Converts 32-bit screen pixels into the frame buffer's 24-bit rows and flips the picture top to
 * bottom on the way. Each public entry hands copyPicture a row routine that is chosen once at
 * static initialisation: an AVX2 one when the processor has it, a portable one otherwise.
 * copyPicture walks the source rows forward and the frame rows backward. Each row routine writes
 * exactly three bytes per pixel.
 */
#include "capture/bgrx_copy.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SORREL_BGRX_AVX2 1
#endif

// The 64-bit word packing below takes pixel bytes from the low end of each word, which holds only
// in little-endian order.
static_assert(std::endian::native == std::endian::little,
              "the pixel packing assumes little-endian");

namespace {

// Four pixels per step through two 64-bit words.
void copyRowPortable(const uint8_t* source, uint8_t* destination, uint32_t width) {
    uint32_t x = 0;
    // Each step reads 16 bytes and writes 12. head holds pixel 0's three colour bytes in bytes
    // 0-2, pixel 1's in bytes 3-5 (bytes 4-6 of first, moved down one byte) and pixel 2's first
    // two bytes from second in bytes 6-7. tail holds pixel 2's last colour byte and pixel 3's
    // three; every fourth byte is dropped.
    for (; x + 4 <= width; x += 4) {
        uint64_t first, second;  // pixels 0 and 1, pixels 2 and 3
        std::memcpy(&first, source + 4 * x, 8);
        std::memcpy(&second, source + 4 * x + 8, 8);
        const uint64_t head = (first & 0xFFFFFF) | ((first >> 8) & 0xFFFFFF000000) | (second << 48);
        const uint32_t tail =
            static_cast<uint32_t>(((second >> 16) & 0xFF) | ((second >> 24) & 0xFFFFFF00));
        std::memcpy(destination + 3 * x, &head, 8);
        std::memcpy(destination + 3 * x + 8, &tail, 4);
    }
    // Widths that are not a multiple of four finish one pixel at a time; width 6 leaves pixels 4
    // and 5 for this loop, and width 0 writes nothing.
    for (; x < width; ++x) std::memcpy(destination + 3 * x, source + 4 * x, 3);
}

// Red-first pixels (PipeWire's RGBx and RGBA) trade bytes 0 and 2 on the way.
void copyRowRedFirstPortable(const uint8_t* source, uint8_t* destination, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x) {
        destination[3 * x] = source[4 * x + 2];
        destination[3 * x + 1] = source[4 * x + 1];
        destination[3 * x + 2] = source[4 * x];
    }
}

#ifdef SORREL_BGRX_AVX2

// Eight pixels per step: pick each pixel's three colour bytes (in the order
// the mask gives) within each 128-bit lane, close the gap between the lanes,
// store 24 bytes; the rest of the row goes the portable way.
template <bool RedFirst>
__attribute__((target("avx2"))) void copyRowAvx2(const uint8_t* source, uint8_t* destination,
                                                 uint32_t width) {
    const __m256i pick = RedFirst ? _mm256_setr_epi8(  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                                  : _mm256_setr_epi8(  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Output dwords 0-2 are lane 0's twelve packed bytes and dwords 3-5 are lane 1's, so the first
    // 24 bytes are contiguous; the last two dwords are never stored.
    const __m256i closeGap = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    uint32_t x = 0;
    // A step loads 32 bytes (eight pixels) only while all eight lie inside the row, and it stores
    // 16 plus 8 bytes, so nothing past 3 x width is written.
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * x));
        const __m256i packed =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pick), closeGap);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 3 * x),
                         _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + 3 * x + 16),
                         _mm256_extracti128_si256(packed, 1));
    }
    if (RedFirst)
        copyRowRedFirstPortable(source + 4 * x, destination + 3 * x, width - x);
    else
        copyRowPortable(source + 4 * x, destination + 3 * x, width - x);
}

#endif

using RowCopy = void (*)(const uint8_t*, uint8_t*, uint32_t);

template <bool RedFirst>
RowCopy bestRowCopy() {
#ifdef SORREL_BGRX_AVX2
    // These calls run from static initialisers, where the processor may not have been probed yet,
    // so the probe is made explicitly.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return copyRowAvx2<RedFirst>;
#endif
    return RedFirst ? copyRowRedFirstPortable : copyRowPortable;
}

// Chosen once at load time; every later picture reuses the pointer.
const RowCopy blueFirstRowCopy = bestRowCopy<false>();
const RowCopy redFirstRowCopy = bestRowCopy<true>();

// The first source row becomes the last frame row.
void copyPicture(RowCopy rowCopy, const uint8_t* source, uint32_t sourceStride, uint32_t width,
                 uint32_t height, uint8_t* frame, uint32_t frameStride) {
    // Starts one past the last frame row and steps back before each copy. With height 2, source
    // row 0 goes to offset stride and row 1 to offset 0; height 0 copies nothing.
    uint8_t* row = frame + static_cast<size_t>(height) * frameStride;
    for (uint32_t y = 0; y < height; ++y) {
        row -= frameStride;
        rowCopy(source, row, width);
        source += sourceStride;
    }
}

}  // namespace

void copyBgrxPicture(const uint8_t* source, uint32_t sourceStride, uint32_t width, uint32_t height,
                     uint8_t* frame, uint32_t frameStride) {
    copyPicture(blueFirstRowCopy, source, sourceStride, width, height, frame, frameStride);
}

void copyRgbxPicture(const uint8_t* source, uint32_t sourceStride, uint32_t width, uint32_t height,
                     uint8_t* frame, uint32_t frameStride) {
    copyPicture(redFirstRowCopy, source, sourceStride, width, height, frame, frameStride);
}
