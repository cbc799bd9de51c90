#include "render/intensity.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Exact division by a small count through one multiplication: with
// m = ceil(2^40 / d), (x * m) >> 40 equals x / d whenever x * (d - 1) < 2^40,
// which holds for every rounded mean of bytes (x < 256 d) while d < 2^16.
struct Reciprocal {
    uint64_t multiplier;
    uint32_t divisor;

    static Reciprocal of(uint32_t divisor) {
        Reciprocal r{0, divisor};
        if (divisor < (1u << 16)) r.multiplier = ((uint64_t{1} << 40) + divisor - 1) / divisor;
        return r;
    }
    uint32_t divide(uint32_t x) const {
        if (multiplier == 0) return x / divisor;
        return static_cast<uint32_t>((x * multiplier) >> 40);
    }
};

inline void writeMean(uint8_t* cell, uint32_t b, uint32_t g, uint32_t r, const Reciprocal& count) {
    const uint32_t half = count.divisor / 2;
    cell[0] = static_cast<uint8_t>(count.divide(b + half));
    cell[1] = static_cast<uint8_t>(count.divide(g + half));
    cell[2] = static_cast<uint8_t>(count.divide(r + half));
}

// Grids as wide or as high as the frame: a frame pixel may cover several
// cells, so each cell samples the pixel at its own position.
void sampleNearest(uint32_t frameWidth, uint32_t frameHeight, const uint8_t* framePixels,
                   uint32_t columns, uint32_t rows, uint8_t* gridPixels) {
    const uint32_t frameStride = rowStride(frameWidth, 24);
    const uint32_t gridStride = rowStride(columns, 24);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint32_t fy = static_cast<uint32_t>(static_cast<uint64_t>(y) * frameHeight / rows);
        const uint8_t* source = framePixels + static_cast<uint64_t>(fy) * frameStride;
        uint8_t* target = gridPixels + static_cast<uint64_t>(y) * gridStride;
        for (uint32_t x = 0; x < columns; ++x) {
            const uint32_t fx =
                static_cast<uint32_t>(static_cast<uint64_t>(x) * frameWidth / columns);
            std::memcpy(target + 3 * x, source + 3 * fx, 3);
        }
    }
}

// The two hot loops get a wider-vector clone, picked once at load time on
// machines that have it; the baseline build stays runnable everywhere.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SORREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SORREL_VECTOR_CLONES
#endif

template <typename Sum>
void startColumnSums(Sum* __restrict sums, const uint8_t* __restrict row, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) sums[i] = row[i];
}

template <typename Sum>
void addToColumnSums(Sum* __restrict sums, const uint8_t* __restrict row, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) sums[i] = static_cast<Sum>(sums[i] + row[i]);
}

SORREL_VECTOR_CLONES void startSums16(uint16_t* sums, const uint8_t* row, uint32_t count) {
    startColumnSums(sums, row, count);
}
SORREL_VECTOR_CLONES void addSums16(uint16_t* sums, const uint8_t* row, uint32_t count) {
    addToColumnSums(sums, row, count);
}
void startSums(uint16_t* sums, const uint8_t* row, uint32_t count) {
    startSums16(sums, row, count);
}
void addSums(uint16_t* sums, const uint8_t* row, uint32_t count) {
    addSums16(sums, row, count);
}
void startSums(uint32_t* sums, const uint8_t* row, uint32_t count) {
    startColumnSums(sums, row, count);
}
void addSums(uint32_t* sums, const uint8_t* row, uint32_t count) {
    addToColumnSums(sums, row, count);
}

// Rows of a band are summed column by column first (a straight,
// vectorisable pass over memory); each span is then summed across columns
// once per band. Span widths and band heights differ by at most one, so the
// few distinct box sizes get their reciprocals once per band.
template <typename Sum>
void reduceBoxes(uint32_t W, uint32_t H, uint32_t N, uint32_t M, const uint8_t* framePixels,
                 uint8_t* gridPixels, const uint32_t* spanEnd, Sum* columnSums) {
    const uint32_t frameStride = rowStride(W, 24);
    const uint32_t gridStride = rowStride(N, 24);
    const uint32_t rowBytes = 3 * W;
    const uint32_t narrowSpan = W / N;
    uint32_t verticalError = 0;
    uint32_t bandRows = 0;
    uint32_t band = 0;
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t* row = framePixels + static_cast<uint64_t>(y) * frameStride;
        if (bandRows == 0) {
            startSums(columnSums, row, rowBytes);
        } else {
            addSums(columnSums, row, rowBytes);
        }
        ++bandRows;
        // The row ends a band when the vertical error plus M reaches H.
        const bool endsBand = verticalError + M >= H;
        verticalError = endsBand ? verticalError + M - H : verticalError + M;
        if (!endsBand) continue;

        const Reciprocal narrow = Reciprocal::of(narrowSpan * bandRows);
        const Reciprocal wide = Reciprocal::of((narrowSpan + 1) * bandRows);
        uint8_t* cell = gridPixels + static_cast<uint64_t>(band) * gridStride;
        uint32_t x = 0;
        for (uint32_t span = 0; span < N; ++span, cell += 3) {
            uint32_t b = 0, g = 0, r = 0;
            const uint32_t first = x;
            for (; x < spanEnd[span]; ++x) {
                b += columnSums[3 * x];
                g += columnSums[3 * x + 1];
                r += columnSums[3 * x + 2];
            }
            writeMean(cell, b, g, r, x - first == narrowSpan ? narrow : wide);
        }
        bandRows = 0;
        ++band;
    }
    assert(band == M);
}

}  // namespace

void scaleFrame(const BitmapInfoHeader* frameHeader, const uint8_t* framePixels,
                const BitmapInfoHeader* gridHeader, uint8_t* gridPixels, uint32_t* columnSums) {
    const uint32_t W = static_cast<uint32_t>(frameHeader->width);
    const uint32_t H = static_cast<uint32_t>(frameHeader->height);
    const uint32_t N = static_cast<uint32_t>(gridHeader->width);
    const uint32_t M = static_cast<uint32_t>(gridHeader->height);
    if (W == 0 || H == 0 || N == 0 || M == 0) return;
    assert(N <= kMaxGridColumns);
    if (N > kMaxGridColumns) return;
    if (N >= W || M >= H) {
        sampleNearest(W, H, framePixels, N, M, gridPixels);
        return;
    }

    // Span ends by the horizontal error term: a pixel ends its span when the
    // error, grown by N per pixel, reaches W.
    uint32_t spanEnd[kMaxGridColumns];
    {
        uint32_t error = 0, span = 0;
        for (uint32_t x = 0; x < W; ++x) {
            error += N;
            if (error >= W) {
                error -= W;
                spanEnd[span++] = x + 1;
            }
        }
        assert(span == N);
    }

    // Bands are at most ceil(H / M) rows high; 16-bit sums hold 257 rows of
    // bytes and halve the memory the column pass walks over.
    const uint32_t tallestBand = (H + M - 1) / M;
    if (tallestBand <= 257) {
        reduceBoxes(W, H, N, M, framePixels, gridPixels, spanEnd,
                    reinterpret_cast<uint16_t*>(columnSums));
    } else {
        reduceBoxes(W, H, N, M, framePixels, gridPixels, spanEnd, columnSums);
    }
}

PlaneShape extractLuma(uint8_t* const* plane, const BitmapInfoHeader* gridHeader,
                       const uint8_t* gridPixels) {
    const uint32_t N = static_cast<uint32_t>(gridHeader->width);
    const uint32_t M = static_cast<uint32_t>(gridHeader->height);
    const uint32_t stride = rowStride(N, 24);
    for (uint32_t i = 0; i < M; ++i) {
        const uint8_t* p = gridPixels + static_cast<uint64_t>(M - 1 - i) * stride;
        uint8_t* out = plane[i];
        for (uint32_t c = 0; c < N; ++c, p += 3) {
            out[c] = static_cast<uint8_t>((306u * p[2] + 601u * p[1] + 117u * p[0]) >> 10);
        }
    }
    return PlaneShape{M, N};
}

void stretchContrast(uint8_t* const* plane, uint32_t rows, uint32_t columns) {
    uint32_t minimum = 255, maximum = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            minimum = std::min<uint32_t>(minimum, plane[r][c]);
            maximum = std::max<uint32_t>(maximum, plane[r][c]);
        }
    }
    if (minimum >= maximum) return;
    const uint32_t range = maximum - minimum;
    uint8_t table[256];
    for (uint32_t v = minimum; v <= maximum; ++v) {
        table[v] = static_cast<uint8_t>(
            std::min<uint32_t>(((v - minimum) * 256 + range / 2) / range, 255));
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) plane[r][c] = table[plane[r][c]];
    }
}

void setKernel(Kernel3x3* kernel, const int32_t coefficients[9]) {
    std::memcpy(kernel->k, coefficients, sizeof(kernel->k));
    kernel->divisor = 16;
}

namespace {

// The divisor as the convolution applies it: a power of two (the renderer's
// 16) divides by a shift. For a negative sum the shift rounds down where the
// division truncates, but both clamp to the same 0.
struct Divisor {
    int32_t value;
    int32_t shift;  // -1 when not a power of two

    explicit Divisor(uint32_t divisor) : value(static_cast<int32_t>(divisor)), shift(-1) {
        if (divisor != 0 && (divisor & (divisor - 1)) == 0) shift = __builtin_ctz(divisor);
    }
    uint8_t finish(int32_t sum) const {
        const int32_t rounded = sum + value / 2;
        const int32_t quotient = shift >= 0 ? rounded >> shift : rounded / value;
        return static_cast<uint8_t>(quotient > 255 ? 255 : (quotient < 0 ? 0 : quotient));
    }
};

uint8_t clampedCell(const Kernel3x3* kernel, const Divisor& divisor, const uint8_t* const* source,
                    uint32_t rows, uint32_t columns, uint32_t r, uint32_t c) {
    int32_t sum = 0;
    for (int dr = -1; dr <= 1; ++dr) {
        const int64_t rr = std::clamp<int64_t>(static_cast<int64_t>(r) + dr, 0, rows - 1);
        for (int dc = -1; dc <= 1; ++dc) {
            const int64_t cc = std::clamp<int64_t>(static_cast<int64_t>(c) + dc, 0, columns - 1);
            sum += kernel->k[3 * (dr + 1) + (dc + 1)] * source[rr][cc];
        }
    }
    return divisor.finish(sum);
}

// One interior row with a power-of-two divisor: no bounds tests, and a
// shift the compiler can vectorise.
SORREL_VECTOR_CLONES void convolveRowByShift(const int32_t* k, int32_t half, int32_t shift,
                                             uint8_t* __restrict out,
                                             const uint8_t* __restrict above,
                                             const uint8_t* __restrict own,
                                             const uint8_t* __restrict below, uint32_t columns) {
    for (uint32_t c = 1; c + 1 < columns; ++c) {
        const int32_t sum = k[0] * above[c - 1] + k[1] * above[c] + k[2] * above[c + 1] +
                            k[3] * own[c - 1] + k[4] * own[c] + k[5] * own[c + 1] +
                            k[6] * below[c - 1] + k[7] * below[c] + k[8] * below[c + 1];
        const int32_t quotient = (sum + half) >> shift;
        out[c] = static_cast<uint8_t>(quotient > 255 ? 255 : (quotient < 0 ? 0 : quotient));
    }
}

}  // namespace

void convolve3x3(const Kernel3x3* kernel, uint8_t* const* destination, const uint8_t* const* source,
                 uint32_t rows, uint32_t columns) {
    if (rows == 0 || columns == 0 || kernel->divisor == 0) return;
    const int32_t* k = kernel->k;
    const Divisor divisor(kernel->divisor);
    for (uint32_t r = 1; r + 1 < rows; ++r) {
        if (divisor.shift >= 0) {
            convolveRowByShift(k, divisor.value / 2, divisor.shift, destination[r], source[r - 1],
                               source[r], source[r + 1], columns);
            continue;
        }
        const uint8_t* above = source[r - 1];
        const uint8_t* own = source[r];
        const uint8_t* below = source[r + 1];
        for (uint32_t c = 1; c + 1 < columns; ++c) {
            const int32_t sum = k[0] * above[c - 1] + k[1] * above[c] + k[2] * above[c + 1] +
                                k[3] * own[c - 1] + k[4] * own[c] + k[5] * own[c + 1] +
                                k[6] * below[c - 1] + k[7] * below[c] + k[8] * below[c + 1];
            destination[r][c] = divisor.finish(sum);
        }
    }
    // Border cells, each once: the first and last rows, then the first and
    // last columns of the rows between.
    const uint32_t lastRow = rows - 1;
    for (uint32_t c = 0; c < columns; ++c) {
        destination[0][c] = clampedCell(kernel, divisor, source, rows, columns, 0, c);
        if (lastRow != 0)
            destination[lastRow][c] =
                clampedCell(kernel, divisor, source, rows, columns, lastRow, c);
    }
    for (uint32_t r = 1; r < lastRow; ++r) {
        destination[r][0] = clampedCell(kernel, divisor, source, rows, columns, r, 0);
        if (columns > 1) {
            destination[r][columns - 1] =
                clampedCell(kernel, divisor, source, rows, columns, r, columns - 1);
        }
    }
}

void sharpen(uint8_t* const* sharpPlane, uint8_t* const* blurPlane, uint8_t* const* lumaPlane,
             uint32_t rows, uint32_t columns) {
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(sharpPlane[r], lumaPlane[r], columns);
    static constexpr int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    Kernel3x3 kernel;
    setKernel(&kernel, kBinomial);
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t r = 0; r < rows; ++r) std::memcpy(blurPlane[r], sharpPlane[r], columns);
        convolve3x3(&kernel, sharpPlane, blurPlane, rows, columns);
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            const int32_t v = 2 * lumaPlane[r][c] - sharpPlane[r][c];
            sharpPlane[r][c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
}
