// Motion-JPEG frames decoded straight into the frame buffer's layout, so a
// camera that offers only compressed frames at its larger sizes still shows.
#pragma once

#include <cstddef>
#include <cstdint>

struct JpegDecoder {
    void* handle;  // the library's decompressor; null before init

    // Returns false when the library cannot make a decompressor.
    static bool init(JpegDecoder* decoder);
    static void destroy(JpegDecoder* decoder);

    // Decodes a JPEG of exactly width x height into 24-bit blue-green-red
    // rows of `stride` bytes, bottom-up (the picture's top row last). Only
    // the 3 x width pixel bytes of each row are written. Returns false when
    // the data is no JPEG of that size (nothing is written then) or fails
    // to decode; a frame with damaged data that still decodes, with the
    // library's warning, counts as written.
    static bool decode(JpegDecoder* decoder, const uint8_t* jpeg, size_t size, uint32_t width,
                       uint32_t height, uint8_t* frame, uint32_t stride);
};
