// The text emitters: the HTML text-art fragment streamed to the server, and
// the same picture as UTF-16 text for the preview pane. A cell of intensity v
// takes ramp entry (length x v) >> 8, so 0 is the darkest glyph and 255 the
// last entry, the space.
//
// HTML: rows top to bottom, a space cell as "&nbsp;", any other glyph as its
// byte, "<br/>" between rows, then one zero byte.
// Preview: UTF-16LE, one unit per cell, CR LF between rows, a zero unit.
//
// Every write stays below capacity. A text that does not fit stops at the
// last whole cell that does, still terminated; an empty ramp gives an empty
// text.
#pragma once

#include <cstdint>

// Returns the text length in bytes, terminator not counted.
uint32_t writeHtml(uint8_t* destination, uint32_t capacity, const char16_t* entries,
                   uint32_t length, const uint8_t* const* plane, uint32_t rows, uint32_t columns);

// Returns the text length in bytes plus one (the first terminator byte).
uint32_t writePreview(uint8_t* destination, uint32_t capacity, const char16_t* entries,
                      uint32_t length, const uint8_t* const* plane, uint32_t rows,
                      uint32_t columns);

// A preview of spaces with the exact shape of a rendered one.
void writeBlankPreview(uint8_t* destination, uint32_t capacity, uint32_t rows, uint32_t columns);
