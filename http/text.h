// Byte-text helpers shared by the request writer and the parser.
#pragma once

#include <cstdint>

// Copies a NUL-terminated text with its terminator (unbounded: the caller
// sizes the destination). Returns the bytes before the terminator.
uint32_t copyText(char* destination, const char* source);

// Reads an optionally negative decimal at the start of text; maxLength 0
// means up to the first non-digit. 32-bit arithmetic, wrapping. consumed
// (may be null) receives the bytes taken, sign included; a lone "-" takes 0.
int32_t parseDecimal(const uint8_t* text, uint32_t maxLength, uint32_t* consumed);

// Writes value in decimal, zero-padded to minimumWidth. A size that is not 0
// bounds every write; what does not fit is skipped, keeping leading digits.
// Returns the full length of the number text, terminator not counted.
int32_t writeDecimal(int32_t value, char* out, uint32_t size, uint32_t minimumWidth);

// Index of the first case-insensitive match of needle in the first
// haystackLength bytes, or haystackLength when none. needleLength 0 means
// the needle's own NUL-terminated length.
int32_t findNoCase(const uint8_t* haystack, int32_t haystackLength, const char* needle,
                   int32_t needleLength);

inline uint8_t foldCase(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte + 32) : byte;
}
