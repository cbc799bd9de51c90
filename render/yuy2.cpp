#include "render/yuy2.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SORREL_YUY2_AVX2 1
#endif

namespace {

inline uint8_t clampToByte(float value) {
    // Truncate toward zero, then clamp.
    const int truncated = static_cast<int>(value);
    return static_cast<uint8_t>(truncated < 0 ? 0 : (truncated > 255 ? 255 : truncated));
}

inline void convertGroup(const uint8_t* source, uint8_t* out) {
    const float u = static_cast<float>(source[1]) - 128.0f;
    const float v = static_cast<float>(source[3]) - 128.0f;
    // Offsets in double precision, then rounded to single.
    const float b = static_cast<float>(1.732446 * u);
    const float g = static_cast<float>(0.337633 * u + 0.698001 * v);
    const float r = static_cast<float>(1.370705 * v);
    const float y0 = source[0];
    const float y1 = source[2];
    out[0] = clampToByte(y0 + b);
    out[1] = clampToByte(y0 - g);
    out[2] = clampToByte(y0 + r);
    out[3] = clampToByte(y1 + b);
    out[4] = clampToByte(y1 - g);
    out[5] = clampToByte(y1 + r);
}

// Converts the groups from byte offset `consumed` on, with `written` bytes
// of the destination already done; carries the row-end rule.
void convertRemainingGroups(const uint8_t* source, uint8_t* destination, uint32_t byteCount,
                            uint32_t destinationBytes, uint32_t consumed, uint32_t written) {
    for (uint32_t i = consumed; i < byteCount && written < destinationBytes; i += 4) {
        if (destinationBytes - written >= 6) {
            convertGroup(source + i, destination + written);
            written += 6;
        } else {
            uint8_t group[6];
            convertGroup(source + i, group);
            std::memcpy(destination + written, group, destinationBytes - written);
            written = destinationBytes;
        }
    }
}

void convertPortable(const uint8_t* source, uint8_t* destination, uint32_t byteCount,
                     uint32_t destinationBytes) {
    convertRemainingGroups(source, destination, byteCount, destinationBytes, 0, 0);
}

#ifdef SORREL_YUY2_AVX2

// Byte selectors that interleave one 128-bit lane of packed channels into
// pixels. In a lane, `planar` holds B0 G0 R0 B1 of four groups (4 bytes per
// channel) and `rest` holds G1 R1 of the same groups. Output byte k belongs
// to group k / 6, channel k % 6; `part` 0 gives output bytes 0..15 of the
// lane, part 1 bytes 16..23 (in the low half).
constexpr std::array<int8_t, 32> interleaveMask(bool fromPlanar, int part) {
    std::array<int8_t, 32> mask{};
    for (int lane = 0; lane < 2; ++lane) {
        for (int k = 0; k < 16; ++k) {
            const int out = part * 16 + k;
            int8_t pick = -128;  // zero the byte
            if (out < 24) {
                const int group = out / 6, channel = out % 6;
                if (fromPlanar && channel < 4) pick = static_cast<int8_t>(channel * 4 + group);
                if (!fromPlanar && channel >= 4) {
                    pick = static_cast<int8_t>((channel - 4) * 4 + group);
                }
            }
            mask[lane * 16 + k] = pick;
        }
    }
    return mask;
}

constexpr std::array<int8_t, 32> kPlanarHead = interleaveMask(true, 0);
constexpr std::array<int8_t, 32> kRestHead = interleaveMask(false, 0);
constexpr std::array<int8_t, 32> kPlanarTail = interleaveMask(true, 1);
constexpr std::array<int8_t, 32> kRestTail = interleaveMask(false, 1);

__attribute__((target("avx2"))) inline __m256i loadMask(const std::array<int8_t, 32>& mask) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask.data()));
}

// Eight groups per step, in single precision throughout. Its offsets can
// differ from the formula's (products rounded once from double) in the last
// bit, yet no (Y, U, V) triple yields a different byte: the sum is truncated
// to an integer and no offset lies that close to one. The exhaustive test
// holds this kernel to the formula for every triple.
__attribute__((target("avx2"))) void convertAvx2(const uint8_t* source, uint8_t* destination,
                                                 uint32_t byteCount, uint32_t destinationBytes) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i chromaBias = _mm256_set1_epi32(128);
    const __m256 blueFromU = _mm256_set1_ps(1.732446f);
    const __m256 greenFromU = _mm256_set1_ps(0.337633f);
    const __m256 greenFromV = _mm256_set1_ps(0.698001f);
    const __m256 redFromV = _mm256_set1_ps(1.370705f);
    const __m256i planarHead = loadMask(kPlanarHead), restHead = loadMask(kRestHead);
    const __m256i planarTail = loadMask(kPlanarTail), restTail = loadMask(kRestTail);

    uint32_t consumed = 0, written = 0;
    while (byteCount - consumed >= 32 && destinationBytes - written >= 48) {
        const __m256i groups =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + consumed));
        const __m256i y0 = _mm256_and_si256(groups, lowByte);
        const __m256i y1 = _mm256_and_si256(_mm256_srli_epi32(groups, 16), lowByte);
        const __m256 u = _mm256_cvtepi32_ps(
            _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(groups, 8), lowByte), chromaBias));
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_srli_epi32(groups, 24), chromaBias));
        const __m256 blue = _mm256_mul_ps(blueFromU, u);
        const __m256 green =
            _mm256_add_ps(_mm256_mul_ps(greenFromU, u), _mm256_mul_ps(greenFromV, v));
        const __m256 red = _mm256_mul_ps(redFromV, v);

        const __m256 luma0 = _mm256_cvtepi32_ps(y0);
        const __m256 luma1 = _mm256_cvtepi32_ps(y1);
        const __m256i b0 = _mm256_cvttps_epi32(_mm256_add_ps(luma0, blue));
        const __m256i g0 = _mm256_cvttps_epi32(_mm256_sub_ps(luma0, green));
        const __m256i r0 = _mm256_cvttps_epi32(_mm256_add_ps(luma0, red));
        const __m256i b1 = _mm256_cvttps_epi32(_mm256_add_ps(luma1, blue));
        const __m256i g1 = _mm256_cvttps_epi32(_mm256_sub_ps(luma1, green));
        const __m256i r1 = _mm256_cvttps_epi32(_mm256_add_ps(luma1, red));

        // Sums lie within -221..475, so the signed pack to 16 bits is exact
        // and the unsigned pack to bytes clamps.
        const __m256i planar =
            _mm256_packus_epi16(_mm256_packs_epi32(b0, g0), _mm256_packs_epi32(r0, b1));
        const __m256i rest =
            _mm256_packus_epi16(_mm256_packs_epi32(g1, r1), _mm256_setzero_si256());
        const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(planar, planarHead),
                                             _mm256_shuffle_epi8(rest, restHead));
        const __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(planar, planarTail),
                                             _mm256_shuffle_epi8(rest, restTail));

        uint8_t* out = destination + written;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(head));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(tail));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(head, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(tail, 1));
        consumed += 32;
        written += 48;
    }
    convertRemainingGroups(source, destination, byteCount, destinationBytes, consumed, written);
}

#endif  // SORREL_YUY2_AVX2

using Kernel = void (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t);

Kernel kernelFor(Yuy2Kernel kernel) {
#ifdef SORREL_YUY2_AVX2
    if (kernel == Yuy2Kernel::Avx2) return convertAvx2;
#endif
    (void)kernel;
    return convertPortable;
}

}  // namespace

bool yuy2KernelAvailable(Yuy2Kernel kernel) {
    if (kernel == Yuy2Kernel::Portable) return true;
#ifdef SORREL_YUY2_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void convertYuy2RowWith(Yuy2Kernel kernel, const uint8_t* source, uint8_t* destination,
                        uint32_t byteCount, uint32_t destinationBytes) {
    kernelFor(kernel)(source, destination, byteCount, destinationBytes);
}

void convertYuy2Row(const uint8_t* source, uint8_t* destination, uint32_t byteCount,
                    uint32_t destinationBytes) {
    static const Kernel best =
        kernelFor(yuy2KernelAvailable(Yuy2Kernel::Avx2) ? Yuy2Kernel::Avx2 : Yuy2Kernel::Portable);
    best(source, destination, byteCount, destinationBytes);
}
