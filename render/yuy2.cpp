#include "render/yuy2.h"

#include <cstring>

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

}  // namespace

void convertYuy2Row(const uint8_t* source, uint8_t* destination, uint32_t byteCount,
                    uint32_t destinationBytes) {
    uint32_t written = 0;
    for (uint32_t i = 0; i < byteCount && written < destinationBytes; i += 4) {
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
