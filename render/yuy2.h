#pragma once

#include <cstdint>

// Converts one row of YUY2 (groups Y0 U Y1 V, two pixels each) into 24-bit
// blue-green-red pixels. A group whose first byte lies inside byteCount is
// read whole (the row's padding covers a partial last group). Nothing is
// written at or past destinationBytes, so a row of odd pixel width, whose
// last group carries one pixel more than the destination row holds, stays
// inside its row.
void convertYuy2Row(const uint8_t* source, uint8_t* destination, uint32_t byteCount,
                    uint32_t destinationBytes);
