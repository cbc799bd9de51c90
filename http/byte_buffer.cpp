/*
 * Grows and releases ByteBuffer storage through the context allocator. reserve rounds the needed
 * size up to a multiple of step, copies the held bytes into a new block, and releases the old
 * block unless it is home. append relies on reserve and treats null data afterwards as failure.
 * drop returns the buffer to its home storage or to nothing.
 */
#include "http/byte_buffer.h"

#include <cassert>
#include <cstring>

#include "app/app_context.h"

ByteBuffer ByteBuffer::empty(uint32_t step) {
    return ByteBuffer{nullptr, nullptr, 0, 0, 0, step};
}

ByteBuffer ByteBuffer::onHome(uint8_t* home, uint32_t homeCapacity, uint32_t step) {
    return ByteBuffer{home, home, homeCapacity, homeCapacity, 0, step};
}

void ByteBuffer::reserve(AppContext* context, ByteBuffer* buffer, uint32_t count) {
    assert(buffer->length <= buffer->capacity);
    const uint64_t needed = static_cast<uint64_t>(buffer->length) + count;
    if (needed <= buffer->capacity) return;
    const uint64_t step = buffer->step ? buffer->step : 1;
    // Example: length 200, count 100 and step 256 give needed 300 and grown 512. A step of 0 is
    // treated as 1, so grown equals needed.
    const uint64_t grown = (needed + step - 1) / step * step;
    uint8_t* block = nullptr;
    // A size beyond 32 bits leaves block null and takes the failure path below.
    if (grown <= UINT32_MAX) {
        block = static_cast<uint8_t*>(context->allocate(context, 0, static_cast<uint32_t>(grown)));
        if (block && buffer->length > 0) std::memcpy(block, buffer->data, buffer->length);
    }
    // The old block is released even when no new one was obtained, so the buffer then ends null
    // and empty.
    if (buffer->data && buffer->data != buffer->home) context->release(context, 0, buffer->data);
    buffer->data = block;
    if (block) {
        buffer->capacity = static_cast<uint32_t>(grown);
    } else {
        buffer->length = 0;
        buffer->capacity = 0;
    }
}

uint32_t ByteBuffer::append(AppContext* context, ByteBuffer* buffer, const void* source,
                            uint32_t count) {
    reserve(context, buffer, count);
    if (!buffer->data || count == 0) return 0;
    std::memcpy(buffer->data + buffer->length, source, count);
    buffer->length += count;
    return count;
}

void ByteBuffer::drop(AppContext* context, ByteBuffer* buffer) {
    if (buffer->data && buffer->data != buffer->home) context->release(context, 0, buffer->data);
    buffer->data = buffer->home;
    buffer->capacity = buffer->home ? buffer->homeCapacity : 0;
    buffer->length = 0;
}
