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

// The implementations behind convertYuy2Row, which picks the fastest one the
// processor runs once at load time. They give byte-identical results; tests
// hold each one against the formula.
enum class Yuy2Kernel { Portable, Avx2 };

bool yuy2KernelAvailable(Yuy2Kernel kernel);
void convertYuy2RowWith(Yuy2Kernel kernel, const uint8_t* source, uint8_t* destination,
                        uint32_t byteCount, uint32_t destinationBytes);
