#include "render/yuy2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The conversion formula as first written, one group at a time: every
// faster kernel must give exactly these bytes.
uint8_t referenceClamp(float value) {
    const int truncated = static_cast<int>(value);
    return static_cast<uint8_t>(truncated < 0 ? 0 : (truncated > 255 ? 255 : truncated));
}

void referenceGroup(const uint8_t* source, uint8_t* out) {
    const float u = static_cast<float>(source[1]) - 128.0f;
    const float v = static_cast<float>(source[3]) - 128.0f;
    const float b = static_cast<float>(1.732446 * u);
    const float g = static_cast<float>(0.337633 * u + 0.698001 * v);
    const float r = static_cast<float>(1.370705 * v);
    const float y0 = source[0];
    const float y1 = source[2];
    out[0] = referenceClamp(y0 + b);
    out[1] = referenceClamp(y0 - g);
    out[2] = referenceClamp(y0 + r);
    out[3] = referenceClamp(y1 + b);
    out[4] = referenceClamp(y1 - g);
    out[5] = referenceClamp(y1 + r);
}

std::vector<Yuy2Kernel> availableKernels() {
    std::vector<Yuy2Kernel> kernels;
    for (Yuy2Kernel kernel : {Yuy2Kernel::Portable, Yuy2Kernel::Avx2}) {
        if (yuy2KernelAvailable(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

const char* kernelName(Yuy2Kernel kernel) {
    return kernel == Yuy2Kernel::Avx2 ? "avx2" : "portable";
}

struct Yuy2Case {
    std::array<uint8_t, 4> group;
    std::array<uint8_t, 6> pixels;
};

TEST(ConvertYuy2Row, SampleGroups) {
    const Yuy2Case cases[] = {
        {{200, 128, 50, 228}, {200, 130, 255, 50, 0, 187}},
        {{100, 200, 100, 60}, {224, 123, 6, 224, 123, 6}},
        {{128, 128, 128, 128}, {128, 128, 128, 128, 128, 128}},
        {{0, 0, 255, 255}, {0, 0, 174, 33, 209, 255}},
    };
    for (const Yuy2Case& c : cases) {
        std::array<uint8_t, 6> out{};
        convertYuy2Row(c.group.data(), out.data(), 4, 6);
        EXPECT_EQ(out, c.pixels) << int(c.group[0]) << "," << int(c.group[1]) << ","
                                 << int(c.group[2]) << "," << int(c.group[3]);
    }
}

// Every (Y, U, V) triple in both pixel positions of a group: one row per
// (U, V) pair whose 256 groups carry Y0 = k and Y1 = 255 - k.
TEST(ConvertYuy2Row, EveryTripleMatchesTheFormulaInEachKernel) {
    std::vector<uint8_t> row(256 * 4);
    std::vector<uint8_t> out(256 * 6), expected(256 * 6);
    for (Yuy2Kernel kernel : availableKernels()) {
        uint64_t mismatches = 0;
        for (uint32_t u = 0; u < 256; ++u) {
            for (uint32_t v = 0; v < 256; ++v) {
                for (uint32_t k = 0; k < 256; ++k) {
                    const uint8_t group[4] = {uint8_t(k), uint8_t(u), uint8_t(255 - k), uint8_t(v)};
                    std::memcpy(&row[4 * k], group, 4);
                    referenceGroup(group, &expected[6 * k]);
                }
                convertYuy2RowWith(kernel, row.data(), out.data(), uint32_t(row.size()),
                                   uint32_t(out.size()));
                if (out != expected && mismatches++ == 0) {
                    ADD_FAILURE() << kernelName(kernel) << " differs first at U=" << u
                                  << " V=" << v;
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << kernelName(kernel);
    }
    EXPECT_TRUE(yuy2KernelAvailable(Yuy2Kernel::Portable));
}

// Rows of every length from 0 to 40 groups, whole or ending in half a group,
// cut at every destination size up to what they convert to: each kernel
// writes exactly the reference bytes and nothing at or past the cut.
TEST(ConvertYuy2Row, RowEndsInEachKernel) {
    std::vector<uint8_t> source(40 * 4 + 4);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 97 + 13);
    for (Yuy2Kernel kernel : availableKernels()) {
        for (uint32_t byteCount = 0; byteCount <= 160; byteCount += 2) {
            const uint32_t groups = (byteCount + 3) / 4;
            for (uint32_t destinationBytes = 0; destinationBytes <= 6 * groups;
                 ++destinationBytes) {
                std::vector<uint8_t> out(destinationBytes + 16, 0xEE);
                std::vector<uint8_t> expected(destinationBytes + 16, 0xEE);
                for (uint32_t i = 0; i < groups && 6 * i < destinationBytes; ++i) {
                    uint8_t group[6];
                    referenceGroup(&source[4 * i], group);
                    std::memcpy(&expected[6 * i], group,
                                std::min<uint32_t>(6, destinationBytes - 6 * i));
                }
                convertYuy2RowWith(kernel, source.data(), out.data(), byteCount, destinationBytes);
                ASSERT_EQ(out, expected) << kernelName(kernel) << ", " << byteCount
                                         << " source bytes into " << destinationBytes;
            }
        }
    }
}

// A camera row of odd width: 3 pixels are 8 source bytes (two groups, the
// last one half padding) but the 24-bit row holds 9 bytes plus 3 of padding.
TEST(ConvertYuy2Row, OddWidthStaysInsideTheDestinationRow) {
    const uint8_t row[8] = {10, 128, 20, 128, 30, 128, 40, 128};
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof(out));
    convertYuy2Row(row, out, 8, 9);
    const uint8_t expected[9] = {10, 10, 10, 20, 20, 20, 30, 30, 30};
    EXPECT_EQ(0, std::memcmp(out, expected, 9));
    for (int i = 9; i < 16; ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the row at " << i;
}

}  // namespace
