/*
 * Tests the intensity stages: scaleFrame averaging a 24-bit frame into a smaller colour grid,
 * extractLuma turning that grid into a top-down luma plane, stretchContrast, sharpen, and the 3x3
 * convolution beneath them. Frames and grids hold bottom-up rows padded to rowStride, so
 * comparisons cover only the 3 * width colour bytes of each row. referenceScale and the loop in
 * the convolution test restate the intended results directly, and the stages are checked against
 * them on random data from fixed seeds. Planes reach the stages as arrays of row pointers built by
 * TestPlane.
 */
#include "render/intensity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/render/plane.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Owns a 24-bit frame in memory-row order; at returns the first of a pixel's three bytes.
struct Frame {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    Frame(uint32_t w, uint32_t h) : width(w), height(h), pixels(rowStride(w, 24) * h) {}
    uint8_t* at(uint32_t x, uint32_t memoryRow) {
        return pixels.data() + memoryRow * rowStride(width, 24) + 3 * x;
    }
};

// The reduction's meaning, written the slow way: each cell is the rounded
// mean of the frame pixels of its box, boxes from floor(x * N / W).
std::vector<uint8_t> referenceScale(Frame& frame, uint32_t N, uint32_t M) {
    std::vector<uint8_t> grid(rowStride(N, 24) * M, 0);
    for (uint32_t Y = 0; Y < M; ++Y) {
        for (uint32_t X = 0; X < N; ++X) {
            uint32_t sums[3] = {}, count = 0;
            for (uint32_t y = 0; y < frame.height; ++y) {
                // A pixel belongs to box floor(y * M / H) and floor(x * N / W), with the products
                // taken in 64 bits.
                if (uint64_t(y) * M / frame.height != Y) continue;
                for (uint32_t x = 0; x < frame.width; ++x) {
                    if (uint64_t(x) * N / frame.width != X) continue;
                    for (int c = 0; c < 3; ++c) sums[c] += frame.at(x, y)[c];
                    ++count;
                }
            }
            for (int c = 0; c < 3; ++c) {
                // Adding count / 2 rounds halves up: a sum of 7 over 2 pixels gives 4.
                grid[Y * rowStride(N, 24) + 3 * X + c] = uint8_t((sums[c] + count / 2) / count);
            }
        }
    }
    return grid;
}

struct ScaleCase {
    uint32_t width, height, columns, rows;
};

TEST(ScaleFrame, EachCellIsTheRoundedMeanOfItsBox) {
    const ScaleCase cases[] = {
        {640, 480, 180, 79}, {97, 61, 44, 23}, {1000, 9, 200, 2}, {41, 300, 30, 299}};
    std::mt19937 random(7);
    for (const ScaleCase& c : cases) {
        Frame frame(c.width, c.height);
        // The fixed seed makes any failing frame the same on every run.
        for (auto& byte : frame.pixels) byte = uint8_t(random());
        const BitmapInfoHeader frameHeader = makeRgbHeader(c.width, c.height);
        const BitmapInfoHeader gridHeader = makeRgbHeader(c.columns, c.rows);
        // The 0xCD fill exposes any cell that scaleFrame leaves unwritten.
        std::vector<uint8_t> grid(rowStride(c.columns, 24) * c.rows, 0xCD);
        // sums is caller-owned scratch of three uint32 per frame column.
        std::vector<uint32_t> sums(3 * c.width);
        scaleFrame(&frameHeader, frame.pixels.data(), &gridHeader, grid.data(), sums.data());
        const std::vector<uint8_t> expected = referenceScale(frame, c.columns, c.rows);
        for (uint32_t y = 0; y < c.rows; ++y) {
            const size_t row = y * rowStride(c.columns, 24);
            // Row padding is left out of the comparison.
            ASSERT_EQ(0, std::memcmp(grid.data() + row, expected.data() + row, 3 * c.columns))
                << c.width << "x" << c.height << " grid row " << y;
        }
    }
}

TEST(ScaleFrame, SpansAndBandsOfAVgaFrame) {
    // Mark frame column 10 and frame row 12 (memory order): span 2 is
    // columns 8..10, band 1 rows 7..12.
    Frame frame(640, 480);
    // floor(x * 180 / 640) is 1 at x = 7, 2 for x = 8..10 and 3 at x = 11, so every band's span 2
    // holds this one bright column among three.
    for (uint32_t y = 0; y < 480; ++y) frame.at(10, y)[0] = 255;
    // floor(y * 79 / 480) is 0 at y = 6 and 2 at y = 13, so band 1 has six rows and its cell gets
    // (255 + 3) / 6 = 43.
    for (uint32_t x = 0; x < 640; ++x) frame.at(x, 12)[1] = 255;
    const BitmapInfoHeader frameHeader = makeRgbHeader(640, 480);
    const BitmapInfoHeader gridHeader = makeRgbHeader(180, 79);
    std::vector<uint8_t> grid(rowStride(180, 24) * 79);
    std::vector<uint32_t> sums(3 * 640);
    scaleFrame(&frameHeader, frame.pixels.data(), &gridHeader, grid.data(), sums.data());
    auto cell = [&](uint32_t X, uint32_t Y) {
        return grid.data() + Y * rowStride(180, 24) + 3 * X;
    };
    EXPECT_EQ(cell(2, 0)[0], 85);  // one of three columns
    EXPECT_EQ(cell(1, 0)[0], 0);
    EXPECT_EQ(cell(3, 0)[0], 0);
    EXPECT_EQ(cell(0, 1)[1], 43);  // one of six rows: 255 / 6 rounded
    EXPECT_EQ(cell(0, 0)[1], 0);
    EXPECT_EQ(cell(0, 2)[1], 0);
}

// Grids as wide or as high as the frame still give every cell a value
// taken from the frame.
TEST(ScaleFrame, GridsNotSmallerThanTheFrameSampleTheNearestPixel) {
    // One case widens only, one heightens only, and one spreads a single pixel across 20 columns.
    const ScaleCase cases[] = {{10, 40, 22, 5}, {40, 3, 30, 7}, {1, 1, 20, 1}};
    for (const ScaleCase& c : cases) {
        Frame frame(c.width, c.height);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                // Each pixel's colour encodes its column and row, wrapping mod 256 like the
                // expectations; blue stays 7 to show that channels never mix.
                frame.at(x, y)[0] = uint8_t(x * 20 + 5);
                frame.at(x, y)[1] = uint8_t(y * 20 + 5);
                frame.at(x, y)[2] = 7;
            }
        }
        const BitmapInfoHeader frameHeader = makeRgbHeader(c.width, c.height);
        const BitmapInfoHeader gridHeader = makeRgbHeader(c.columns, c.rows);
        std::vector<uint8_t> grid(rowStride(c.columns, 24) * c.rows, 0);
        std::vector<uint32_t> sums(3 * c.width);
        scaleFrame(&frameHeader, frame.pixels.data(), &gridHeader, grid.data(), sums.data());
        for (uint32_t Y = 0; Y < c.rows; ++Y) {
            for (uint32_t X = 0; X < c.columns; ++X) {
                const uint8_t* p = grid.data() + Y * rowStride(c.columns, 24) + 3 * X;
                // Each cell reads the pixel at column floor(X * W / N) and row floor(Y * H / M) in
                // both directions, even the one that shrinks. For example, 10 x 40 into 22 x 5
                // gives cell (3, 1) column 1 and row 8, so 25 and 165, not a mean of rows 8..15.
                EXPECT_EQ(p[0], uint8_t(X * c.width / c.columns * 20 + 5));
                EXPECT_EQ(p[1], uint8_t(Y * c.height / c.rows * 20 + 5));
                EXPECT_EQ(p[2], 7);
            }
        }
    }
}

TEST(ExtractLuma, WeightsAndTopDownRows) {
    // Memory row 0 is the bottom of the picture.
    const uint8_t grid[2][4 * 3] = {
        {255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0},  // white, red, green, blue
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 128, 128, 128},
    };
    std::vector<uint8_t> pixels(rowStride(4, 24) * 2);
    // grid[0] goes to memory row 0, the bottom of the picture, so it must come out as plane row 1.
    std::memcpy(pixels.data(), grid[0], 12);
    std::memcpy(pixels.data() + rowStride(4, 24), grid[1], 12);
    TestPlane plane(2, 4);
    const BitmapInfoHeader header = makeRgbHeader(4, 2);
    const PlaneShape shape = extractLuma(plane.get(), &header, pixels.data());
    EXPECT_EQ(shape.rows, 2u);
    EXPECT_EQ(shape.columns, 4u);
    // Pure red, green and blue give 76, 149 and 29, green weighing most; white stays 255 and greys
    // keep their value.
    EXPECT_EQ(plane.rows[1], (std::vector<uint8_t>{255, 76, 149, 29}));
    EXPECT_EQ(plane.rows[0], (std::vector<uint8_t>{0, 1, 2, 128}));
}

TEST(StretchContrast, MapsMinimumToZeroAndMaximumToFull) {
    TestPlane plane(Rows{{10, 60, 109, 110}});
    // The range 10..110 is stretched to 0..255, which puts 60 on 128.
    stretchContrast(plane.get(), 1, 4);
    EXPECT_EQ(plane.rows[0], (std::vector<uint8_t>{0, 128, 253, 255}));

    // A flat plane has no range to stretch and nothing to sharpen, so it passes both stages
    // unchanged.
    TestPlane flat(3, 3, 77);
    stretchContrast(flat.get(), 3, 3);
    sharpen(flat.get(), TestPlane(3, 3).get(), TestPlane(3, 3, 77).get(), 3, 3);
    for (auto& row : flat.rows) EXPECT_EQ(row, std::vector<uint8_t>(3, 77));
}

TEST(Sharpen, ThreeBlurPassesOfAPointAndTheMask) {
    TestPlane luma(Rows{{0, 0, 0}, {0, 255, 0}, {0, 0, 0}});
    TestPlane blur(3, 3), sharp(3, 3);
    // The blurred point, observed through the work plane's last source.
    sharpen(sharp.get(), blur.get(), luma.get(), 3, 3);
    // Sharpening a single bright point gives back the same point.
    EXPECT_EQ(sharp.rows, luma.rows);

    TestPlane point(Rows{{0, 0, 0}, {0, 255, 0}, {0, 0, 0}});
    TestPlane work(3, 3);
    static constexpr int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    Kernel3x3 kernel;
    setKernel(&kernel, kBinomial);
    // The divisor is the sum of the weights.
    EXPECT_EQ(kernel.divisor, 16u);
    for (int pass = 0; pass < 3; ++pass) {
        // convolve3x3 reads work and writes point, so point is copied into work before each pass,
        // making each pass blur the previous result.
        for (int r = 0; r < 3; ++r) work.rows[r] = point.rows[r];
        convolve3x3(&kernel, point.get(), work.get(), 3, 3);
    }
    // After one pass the point becomes corners 16, edges 32 and centre (255 * 4 + 8) / 16 = 64.
    // The clamped border keeps the ink inside the plane, and three passes nearly flatten it.
    EXPECT_EQ(point.rows, (Rows{{28, 29, 28}, {29, 30, 29}, {28, 29, 28}}));
}

TEST(Sharpen, SingleRowGrid) {
    TestPlane luma(Rows{{10, 20, 30, 40}});
    stretchContrast(luma.get(), 1, 4);
    // The range 10..40 is stretched to 0, 85, 171 and 255.
    EXPECT_EQ(luma.rows[0], (std::vector<uint8_t>{0, 85, 171, 255}));
    TestPlane blur(1, 4), sharp(1, 4);
    sharpen(sharp.get(), blur.get(), luma.get(), 1, 4);
    // Sharpening pushes the middle values away from their neighbours, 85 down to 74 and 171 up to
    // 182, while the ends stay at 0 and 255.
    EXPECT_EQ(sharp.rows[0], (std::vector<uint8_t>{0, 74, 182, 255}));
}

// The fast interior and the clamped border agree with a plain clamped
// convolution for every shape, thin grids included.
TEST(Convolve3x3, MatchesTheClampedDefinitionOnEveryShape) {
    // Shapes are rows by columns, including single rows, single columns and grids thinner than the
    // kernel.
    const uint32_t shapes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 7}, {9, 4}};
    static constexpr int32_t kWeights[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    Kernel3x3 kernel;
    setKernel(&kernel, kWeights);
    std::mt19937 random(3);
    for (const auto& shape : shapes) {
        const uint32_t M = shape[0], N = shape[1];
        // The 0xAB fill exposes any output cell left unwritten.
        TestPlane source(M, N), out(M, N, 0xAB);
        for (auto& row : source.rows)
            for (auto& v : row) v = uint8_t(random());
        convolve3x3(&kernel, out.get(), source.get(), M, N);
        for (uint32_t r = 0; r < M; ++r) {
            for (uint32_t c = 0; c < N; ++c) {
                int sum = 0;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        // Neighbours outside the plane repeat the nearest edge cell.
                        const int rr = std::clamp<int>(r + dr, 0, M - 1);
                        const int cc = std::clamp<int>(c + dc, 0, N - 1);
                        sum += kWeights[3 * (dr + 1) + dc + 1] * source.rows[rr][cc];
                    }
                }
                // Adding 8 rounds the division by 16; the weights are non-negative, so only the
                // top needs a cap.
                EXPECT_EQ(out.rows[r][c], std::min((sum + 8) / 16, 255)) << M << "x" << N;
            }
        }
    }
}

}  // namespace
