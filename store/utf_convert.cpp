/*
 * Converts between UTF-16 and UTF-8 one unit at a time. Each function walks to the source's zero
 * terminator and either only counts or also writes. Both can be called first without a destination
 * to learn the size, then again with a buffer of that size, as the record store does.
 */
#include "store/utf_convert.h"

uint32_t utf16ToUtf8(uint8_t* destination, uint32_t capacity, const char16_t* source,
                     uint32_t* unitsRead) {
    uint32_t position = 0;
    uint32_t units = 0;
    bool writing = destination != nullptr;
    for (; source[units] != 0; ++units) {
        const uint32_t u = source[units];
        // Example: u'é' (0xE9) takes two bytes, 0xC3 0xA9, while any unit from 0x800 up, surrogate
        // halves included, takes three.
        const uint32_t count = u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
        // Written only with room to spare for the terminator; once a unit
        // is left out, every later one is too.
        writing = writing && position + count < capacity;
        if (writing) {
            if (count == 1) {
                destination[position] = static_cast<uint8_t>(u);
            } else if (count == 2) {
                destination[position] = static_cast<uint8_t>(0xC0 | (u >> 6));
                destination[position + 1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            } else {
                destination[position] = static_cast<uint8_t>(0xE0 | (u >> 12));
                destination[position + 1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
                destination[position + 2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            }
        }
        position += count;
    }
    if (destination && position < capacity) destination[position] = 0;
    if (unitsRead) *unitsRead = units;
    // The result counts every unit's bytes, even after writing stopped, plus one for the zero, so
    // it is the size a retry needs.
    return position + 1;
}

void utf8ToUtf16(char16_t* destination, uint32_t* unitCount, uint32_t capacity,
                 const uint8_t* source) {
    uint32_t index = 0;
    auto store = [&](char16_t unit) {
        if (destination && index < capacity) destination[index] = unit;
        ++index;
    };
    for (const uint8_t* p = source; *p != 0;) {
        const uint32_t b0 = p[0];
        if (b0 < 0x80) {
            store(static_cast<char16_t>(b0));
            p += 1;
        } else if (b0 < 0xE0) {
            if (p[1] == 0) break;
            store(static_cast<char16_t>(((b0 & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else {
            if (p[1] == 0 || p[2] == 0) break;
            store(
                static_cast<char16_t>(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)));
            p += 3;
        }
    }
    // The terminator also goes through store, so index, and with it unitCount, includes it.
    store(0);
    if (unitCount) *unitCount = index;
}
