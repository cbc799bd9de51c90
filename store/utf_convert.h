// Conversions between the user interface's UTF-16 and the UTF-8 the store
// and the wire hold. Each UTF-16 unit is encoded on its own, so a character
// outside the Basic Multilingual Plane becomes two three-byte sequences (the
// CESU-8 form); every text written this way reads back unchanged.
#pragma once

#include <cstdint>

// Returns the size of the complete output with its terminating zero. The
// output is complete and terminated exactly when that is at most capacity;
// a null destination with capacity 0 only measures. unitsRead (may be null)
// receives the units read, terminator excluded.
uint32_t utf16ToUtf8(uint8_t* destination, uint32_t capacity, const char16_t* source,
                     uint32_t* unitsRead);

// Decodes one-, two- and three-byte sequences without validating
// continuation bytes; a zero byte ends the text wherever it stands. Units
// (the terminator included) are stored while their index is below capacity;
// unitCount receives how many there are.
void utf8ToUtf16(char16_t* destination, uint32_t* unitCount, uint32_t capacity,
                 const uint8_t* source);
