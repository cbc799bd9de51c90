#include "capture/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>

bool JpegDecoder::init(JpegDecoder* decoder) {
    decoder->handle = tjInitDecompress();
    return decoder->handle != nullptr;
}

void JpegDecoder::destroy(JpegDecoder* decoder) {
    if (decoder->handle) tjDestroy(decoder->handle);
    decoder->handle = nullptr;
}

bool JpegDecoder::decode(JpegDecoder* decoder, const uint8_t* jpeg, size_t size, uint32_t width,
                         uint32_t height, uint8_t* frame, uint32_t stride) {
    if (!decoder->handle || size == 0 || size > ULONG_MAX) return false;
    if (width > INT_MAX || height > INT_MAX || stride > INT_MAX) return false;
    int jpegWidth = 0, jpegHeight = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder->handle, jpeg, static_cast<unsigned long>(size), &jpegWidth,
                            &jpegHeight, &subsampling, &colorspace) != 0) {
        return false;
    }
    // The frame buffer was prepared for the negotiated size; a picture of
    // any other size would not fit its rows.
    if (static_cast<uint32_t>(jpegWidth) != width || static_cast<uint32_t>(jpegHeight) != height) {
        return false;
    }
    const int result =
        tjDecompress2(decoder->handle, jpeg, static_cast<unsigned long>(size), frame, jpegWidth,
                      static_cast<int>(stride), jpegHeight, TJPF_BGR, TJFLAG_BOTTOMUP);
    // A warning (a truncated or slightly damaged frame) still decoded the
    // picture as far as the data went.
    return result == 0 || tjGetErrorCode(decoder->handle) == TJERR_WARNING;
}
