// JPEG pictures made with the library itself, as a motion-JPEG camera would
// send them.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <vector>

// A width x height picture whose top half is `top` and bottom half `bottom`
// (each blue, green, red), compressed at full quality without subsampling.
inline std::vector<uint8_t> makeTwoToneJpeg(uint32_t width, uint32_t height, const uint8_t top[3],
                                            const uint8_t bottom[3]) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* colour = y < height / 2 ? top : bottom;
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) pixels[(size_t(y) * width + x) * 3 + c] = colour[c];
        }
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> out;
    if (compressor && tjCompress2(compressor, pixels.data(), int(width), 0, int(height), TJPF_BGR,
                                  &jpeg, &size, TJSAMP_444, 100, 0) == 0) {
        out.assign(jpeg, jpeg + size);
    }
    tjFree(jpeg);
    if (compressor) tjDestroy(compressor);
    return out;
}

// The picture as the library decodes it, rows top-down, packed.
inline std::vector<uint8_t> decodeTopDown(const std::vector<uint8_t>& jpeg, uint32_t width,
                                          uint32_t height) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    tjhandle decompressor = tjInitDecompress();
    if (!decompressor || tjDecompress2(decompressor, jpeg.data(), jpeg.size(), pixels.data(),
                                       int(width), 0, int(height), TJPF_BGR, 0) != 0) {
        pixels.clear();
    }
    if (decompressor) tjDestroy(decompressor);
    return pixels;
}
