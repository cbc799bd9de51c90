// A growable byte buffer over the context allocator. Allocated capacities
// are multiples of step. Storage only grows; emptying keeps it for reuse.
// Invariants: length <= capacity; data is home, an allocated block, or null;
// a null data has length and capacity 0.
#pragma once

#include <cstdint>

struct AppContext;

struct ByteBuffer {
    uint8_t* home;  // owner-supplied storage, never released here
    uint8_t* data;
    uint32_t homeCapacity;
    uint32_t capacity;
    uint32_t length;
    uint32_t step;

    static ByteBuffer empty(uint32_t step);
    static ByteBuffer onHome(uint8_t* home, uint32_t homeCapacity, uint32_t step);

    // Returns count, or 0 when no storage could be had (the buffer is then
    // empty: an allocation failure loses what it held).
    static uint32_t append(AppContext* context, ByteBuffer* buffer, const void* source,
                           uint32_t count);
    // Makes room for count more bytes beyond length.
    static void reserve(AppContext* context, ByteBuffer* buffer, uint32_t count);
    // Gives back an allocated block and returns to home (or to nothing).
    static void drop(AppContext* context, ByteBuffer* buffer);
};
