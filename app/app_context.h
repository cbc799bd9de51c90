// The one record every subsystem leans on: the allocator, the database
// handle, the window that receives status reports, and the few fields the
// user-interface thread shares with the stream client's worker thread.
//
// Sharing rules (no other lock exists for these fields):
//   - flags:        one atomic read-modify-write per change, atomic loads.
//   - cameraDemand: whole 32-bit atomic load/store.
//   - serverUrl:    copied in and out under urlLock, never read half-written.
//   - mainWindow:   written by the UI thread only; the worker loads it before
//                   every report and reports nothing once it is null.
//   - statusTexts:  written by the worker before their address is reported;
//                   they never move until AppContext::close.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

struct sqlite3;
struct AppContext;

using AllocateFn = void* (*)(AppContext* context, uint32_t flags, uint32_t size);
using ReleaseFn = int (*)(AppContext* context, uint32_t flags, void* memory);

enum AppFlag : uint8_t {
    ConnectWanted = 0x01,
    Connected = 0x02,
    ServerPaused = 0x08,
    UrlHistoryChanged = 0x10,
    MessagesChanged = 0x20,
};

enum StatusTextIndex : uint32_t {
    StatusConnected = 0,  // "成功连接到服务器"
    StatusFailed = 1,     // "服务器返回错误信息"
};

constexpr uint32_t kServerUrlUnits = 256;

struct AppContext {
    AllocateFn allocate;
    ReleaseFn release;
    char16_t** statusTexts;
    uint32_t statusTextCount;
    sqlite3* database;
    // Opaque target of status reports (the main window object); null when no
    // window exists, which silences every report.
    std::atomic<void*> mainWindow;
    char16_t serverUrl[kServerUrlUnits];
    std::mutex urlLock;
    std::atomic<int32_t> cameraDemand;
    std::atomic<uint8_t> flags;

    // Returns 0, or -1 when the status texts cannot be allocated (nothing is
    // then held). allocate/release default to malloc/free; tests pass their
    // own pair to inject failures. The database is left closed: the store
    // opens it (openAppDatabase), so this floor links nothing of ours.
    static int init(AppContext* context, AllocateFn allocate = nullptr,
                    ReleaseFn release = nullptr);
    // Releases the status texts; the database must already be closed.
    static int close(AppContext* context);

    static void setFlags(AppContext* context, uint8_t bits) {
        context->flags.fetch_or(bits, std::memory_order_acq_rel);
    }
    static void clearFlags(AppContext* context, uint8_t bits) {
        context->flags.fetch_and(static_cast<uint8_t>(~bits), std::memory_order_acq_rel);
    }
    static bool testFlags(const AppContext* context, uint8_t bits) {
        return (context->flags.load(std::memory_order_acquire) & bits) != 0;
    }

    // Copies at most kServerUrlUnits - 1 units of a NUL-terminated text.
    static void setServerUrl(AppContext* context, const char16_t* url);
    // Fills out (kServerUrlUnits units) with a complete, terminated copy.
    static void copyServerUrl(AppContext* context, char16_t* out);
};

// The plain heap pair that AppContext::init installs by default.
void* heapAllocate(AppContext* context, uint32_t flags, uint32_t size);
int heapRelease(AppContext* context, uint32_t flags, void* memory);
