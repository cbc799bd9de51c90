/*
 * Sets up and tears down an AppContext. init installs the allocator pair (plain heap by default),
 * clears the shared fields and allocates the two status-text buffers through that allocator. close
 * returns the buffers through the matching release function and expects the database to be closed
 * already. The server URL is copied in and out only under urlLock, so neither copy sees a
 * half-written text.
 */
#include "app/app_context.h"

#include <cassert>
#include <cstdlib>

namespace {

// Each buffer is twice its text's length in code units plus 48 bytes, so a
// status text always fits with room to spare.
constexpr uint32_t kStatusTextBytes[2] = {8 * 2 + 48, 9 * 2 + 48};

}  // namespace

// Ignores the context and flags, so the size goes straight to malloc.
void* heapAllocate(AppContext*, uint32_t, uint32_t size) {
    return std::malloc(size);
}

int heapRelease(AppContext*, uint32_t, void* memory) {
    std::free(memory);
    // Always reports success; init and close ignore the result.
    return 1;
}

int AppContext::init(AppContext* context, AllocateFn allocate, ReleaseFn release) {
    context->allocate = allocate ? allocate : heapAllocate;
    context->release = release ? release : heapRelease;
    context->statusTexts = nullptr;
    context->statusTextCount = 0;
    context->database = nullptr;
    // Until a window is stored here, the worker has no target and reports nothing.
    context->mainWindow.store(nullptr);
    context->serverUrl[0] = 0;
    context->cameraDemand.store(0);
    context->flags.store(0);

    // If the two-pointer table cannot be allocated, init fails before anything is held.
    auto** table = static_cast<char16_t**>(context->allocate(context, 0, sizeof(char16_t*) * 2));
    if (!table) return -1;
    for (uint32_t i = 0; i < 2; ++i) {
        table[i] = static_cast<char16_t*>(context->allocate(context, 0, kStatusTextBytes[i]));
        // Each buffer starts as an empty text.
        if (table[i]) table[i][0] = 0;
        if (!table[i]) {
            // Earlier buffers and the table are released, so a failed init leaves statusTexts null
            // and a later close does nothing.
            for (uint32_t j = 0; j < i; ++j) context->release(context, 0, table[j]);
            context->release(context, 0, table);
            return -1;
        }
    }
    context->statusTexts = table;
    context->statusTextCount = 2;
    return 0;
}

int AppContext::close(AppContext* context) {
    if (context->statusTexts) {
        for (uint32_t i = 0; i < context->statusTextCount; ++i) {
            context->release(context, 0, context->statusTexts[i]);
        }
        context->release(context, 0, context->statusTexts);
        context->statusTexts = nullptr;
        context->statusTextCount = 0;
    }
    // The database belongs to whoever opened it (the program's start-up),
    // and must be closed before the context goes.
    assert(context->database == nullptr);
    return 0;
}

void AppContext::setServerUrl(AppContext* context, const char16_t* url) {
    std::lock_guard<std::mutex> hold(context->urlLock);
    uint32_t i = 0;
    // Stops at the terminator or after 255 units. A 300-unit URL keeps its first 255 units, with
    // the terminator at index 255.
    for (; i + 1 < kServerUrlUnits && url[i] != 0; ++i) context->serverUrl[i] = url[i];
    context->serverUrl[i] = 0;
}

void AppContext::copyServerUrl(AppContext* context, char16_t* out) {
    std::lock_guard<std::mutex> hold(context->urlLock);
    for (uint32_t i = 0; i < kServerUrlUnits; ++i) {
        out[i] = context->serverUrl[i];
        if (out[i] == 0) return;
    }
    // Reached only when none of the 256 units is a terminator; the last unit is forced to zero.
    out[kServerUrlUnits - 1] = 0;
}
