// An allocator pair for AppContext that counts live blocks and can be told
// to fail on the Nth call, so tests reach the failure handling and show that
// nothing leaks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "app/app_context.h"

struct CountingAllocator {
    static inline std::atomic<int64_t> live{0};
    static inline std::atomic<int64_t> calls{0};
    static inline std::atomic<int64_t> failAt{-1};  // call number that fails, -1: never
    static inline std::atomic<bool> failFromThenOn{false};

    static void reset(int64_t failingCall = -1, bool sticky = false) {
        live = 0;
        calls = 0;
        failAt = failingCall;
        failFromThenOn = sticky;
    }

    static void* allocate(AppContext*, uint32_t, uint32_t size) {
        const int64_t call = calls.fetch_add(1);
        const int64_t fail = failAt.load();
        if (fail >= 0 && (call == fail || (failFromThenOn && call > fail))) return nullptr;
        void* block = std::malloc(size ? size : 1);
        if (block) live.fetch_add(1);
        return block;
    }

    static int release(AppContext*, uint32_t, void* memory) {
        if (memory) live.fetch_sub(1);
        std::free(memory);
        return 1;
    }
};
