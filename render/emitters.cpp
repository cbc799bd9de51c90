/*
 * Turns an intensity plane into text by mapping each cell to a ramp glyph. writeHtml emits bytes
 * with "&nbsp;" and "<br/>", while both preview writers share emitPreview for UTF-16LE with CR LF.
 * Room is checked before each cell or row break, so text is cut only at whole units and is
 * terminated whenever the capacity allows.
 */
#include "render/emitters.h"

#include <cstring>

namespace {

inline char16_t glyphFor(const char16_t* entries, uint32_t length, uint8_t value) {
    // This scales 0..255 onto 0..length-1; with length 70, value 255 gives 17850 >> 8 = 69, the
    // last entry.
    return entries[(length * value) >> 8];
}

// The preview writer with the glyph choice passed in, so the blank preview
// shares every bound with the real one.
template <typename GlyphOf>
uint32_t emitPreview(uint8_t* destination, uint32_t capacity, uint32_t rows, uint32_t columns,
                     GlyphOf glyphOf) {
    // With fewer than two bytes not even the terminator fits, so nothing is written.
    if (capacity < 2) return 0;
    uint32_t p = 0;
    // Each write leaves room for the two-byte terminator behind it.
    for (uint32_t r = 0; r < rows; ++r) {
        if (r != 0) {
            if (p + 4 + 2 > capacity) goto done;
            std::memcpy(destination + p, "\r\0\n\0", 4);
            p += 4;
        }
        for (uint32_t c = 0; c < columns; ++c) {
            if (p + 2 + 2 > capacity) goto done;
            const char16_t glyph = glyphOf(r, c);
            // The low byte is written first, which makes the output UTF-16LE.
            destination[p] = static_cast<uint8_t>(glyph & 0xFF);
            destination[p + 1] = static_cast<uint8_t>(glyph >> 8);
            p += 2;
        }
    }
done:
    destination[p] = 0;
    destination[p + 1] = 0;
    // The terminator sits at p and p + 1, and the return counts its first byte.
    return p + 1;
}

}  // namespace

uint32_t writeHtml(uint8_t* destination, uint32_t capacity, const char16_t* entries,
                   uint32_t length, const uint8_t* const* plane, uint32_t rows, uint32_t columns) {
    if (capacity == 0) return 0;
    // An empty ramp has no glyph to index, so no rows are written and only the terminator remains.
    if (length == 0) rows = 0;
    uint32_t p = 0;
    // Each write leaves room for the terminator behind it.
    for (uint32_t r = 0; r < rows; ++r) {
        if (r != 0) {
            // Using >= keeps a byte for the zero; with capacity 10 and p 4, 9 < 10, so the break
            // fits and byte 9 takes the terminator.
            if (p + 5 >= capacity) goto done;
            std::memcpy(destination + p, "<br/>", 5);
            p += 5;
        }
        const uint8_t* values = plane[r];
        for (uint32_t c = 0; c < columns; ++c) {
            // Room is reserved for the six-byte "&nbsp;" even when the glyph takes one byte.
            if (p + 6 >= capacity) goto done;
            const char16_t glyph = glyphFor(entries, length, values[c]);
            if (glyph == u' ') {
                std::memcpy(destination + p, "&nbsp;", 6);
                p += 6;
            } else {
                // Any glyph other than a space is written as its low byte alone.
                destination[p++] = static_cast<uint8_t>(glyph);
            }
        }
    }
done:
    destination[p] = 0;
    return p;
}

uint32_t writePreview(uint8_t* destination, uint32_t capacity, const char16_t* entries,
                      uint32_t length, const uint8_t* const* plane, uint32_t rows,
                      uint32_t columns) {
    if (length == 0) rows = 0;
    return emitPreview(destination, capacity, rows, columns, [&](uint32_t r, uint32_t c) {
        return glyphFor(entries, length, plane[r][c]);
    });
}

void writeBlankPreview(uint8_t* destination, uint32_t capacity, uint32_t rows, uint32_t columns) {
    // This shares every bound with writePreview, so the blank text has the same shape; the length
    // is discarded.
    emitPreview(destination, capacity, rows, columns, [](uint32_t, uint32_t) { return u' '; });
}
