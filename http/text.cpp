#include "http/text.h"

#include <cstring>

uint32_t copyText(char* destination, const char* source) {
    uint32_t i = 0;
    while ((destination[i] = source[i]) != 0) ++i;
    return i;
}

int32_t parseDecimal(const uint8_t* text, uint32_t maxLength, uint32_t* consumed) {
    uint32_t index = 0;
    const bool negative = text[0] == '-';
    if (negative) index = 1;
    uint32_t value = 0;  // unsigned, so overflow wraps as 32-bit arithmetic does
    const uint32_t firstDigit = index;
    while ((maxLength == 0 || index < maxLength) && text[index] >= '0' && text[index] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[index] - '0');
        ++index;
    }
    if (negative) {
        if (index == firstDigit) {
            index = 0;
            value = 0;
        } else {
            value = 0u - value;
        }
    }
    if (consumed) *consumed = index;
    return static_cast<int32_t>(value);
}

int32_t writeDecimal(int32_t value, char* out, uint32_t size, uint32_t minimumWidth) {
    const bool sign = value < 0 && minimumWidth == 0;
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[10];
    uint32_t digitCount = 0;
    do {
        digits[digitCount++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    uint32_t length = digitCount + (sign ? 1 : 0);
    const uint32_t zeros = length < minimumWidth ? minimumWidth - length : 0;
    length += zeros;
    if (!out) return static_cast<int32_t>(length);

    auto fits = [&](uint32_t position) { return size == 0 || position < size; };
    uint32_t position = 0;
    if (sign) {
        if (fits(position)) out[position] = '-';
        ++position;
    }
    if (zeros != 0) {
        // The padding goes in whole or not at all.
        if (fits(position + zeros - 1)) std::memset(out + position, '0', zeros);
        position += zeros;
    }
    for (uint32_t i = digitCount; i-- > 0; ++position) {
        if (fits(position)) out[position] = digits[i];
    }
    if (fits(position)) out[position] = 0;
    return static_cast<int32_t>(length);
}

int32_t findNoCase(const uint8_t* haystack, int32_t haystackLength, const char* needle,
                   int32_t needleLength) {
    if (needleLength == 0) needleLength = static_cast<int32_t>(std::strlen(needle));
    if (haystackLength <= 0 || needleLength > haystackLength) return haystackLength;
    if (needleLength == 0) return 0;
    const auto* pattern = reinterpret_cast<const uint8_t*>(needle);
    const uint8_t first = foldCase(pattern[0]);
    for (int32_t p = 0; p <= haystackLength - needleLength; ++p) {
        if (foldCase(haystack[p]) != first) continue;
        int32_t i = 1;
        while (i < needleLength && foldCase(haystack[p + i]) == foldCase(pattern[i])) ++i;
        if (i == needleLength) return p;
    }
    return haystackLength;
}
