// The network side: one worker thread running a libuv loop with a
// connection timer and a cross-thread wake-up, a one-slot payload queue
// guarded by the client's only lock, and exactly one TCP connection to the
// streaming server. Every payload travels as the body of an HTTP/1.0
// keep-alive request; the server's replies are control messages that pause,
// resume or close the stream.
//
// The user-interface thread only calls init, queuePayload and stop; all the
// rest runs in loop callbacks on the worker. The policy is to drop rather
// than wait: one payload in the queue, one request behind the write in
// flight, and whatever does not fit is thrown away.
#pragma once

#include <netinet/in.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "client/server_url.h"
#include "http/byte_buffer.h"
#include "http/parser.h"

struct AppContext;

enum PayloadKind : uint8_t {
    CameraFrame = 0,
    ScreenFrame = 1,
    AwayMessage = 2,
    Disconnect = 3,
};

enum ServerCommand : uint8_t {
    ServerPause = 0,
    ServerResume = 1,
    ServerClose = 2,
};

enum ConnectionState : uint8_t {
    ConnectionIdle = 0,
    ConnectionResolving = 1,  // resolving or connecting
    ConnectionOpen = 2,
};

enum SendFlag : uint8_t {
    Writing = 0x01,
    CloseAfterWrite = 0x04,
};

// Where connection status goes: called on the worker thread with the
// context's mainWindow (never null: nothing is reported once it is cleared),
// the connected flag, and one of the context's status texts.
struct StatusSink {
    void (*post)(void* window, bool connected, const char16_t* text);
};

// Resolves an IPv4 address for host; returns 0 on success. Runs on a
// helper thread and may block for as long as the name service takes.
using ResolveFn = int (*)(const char* host, sockaddr_in* address);
int resolveIpv4(const char* host, sockaddr_in* address);

// An attempt (name resolution and connect) that has not succeeded or failed
// by then is given up and reported as failed, rather than left to the
// kernel's own give-up of about two minutes.
inline constexpr uint32_t kConnectDeadlineMs = 10000;

struct StreamClientConfig {
    uint32_t connectPeriodMs;        // 3000
    ResolveFn resolve;               // null: resolveIpv4
    uint32_t connectDeadlineMs = 0;  // 0: kConnectDeadlineMs
};
StreamClientConfig defaultStreamClientConfig();

inline constexpr uint32_t kReadBlockSize = 65536;
inline constexpr uint32_t kHeaderBlockCapacity = 8192;
// No body or frame from the server is collected beyond this: the client
// never reserves memory because a server said so.
inline constexpr uint32_t kMaxServerMessage = 65536;
// The kernel may hold this much of our stream not yet sent; more would let a
// slow link build a backlog of stale frames behind the one being written.
inline constexpr int kUnsentBytesLimit = 4096;

struct ResolveJob;

struct StreamConnection {
    uv_tcp_t tcp;
    uv_connect_t connectRequest;
    uv_write_t writeRequest;
    HttpParseState parseState;
    FrameState frameState;
    ByteBuffer sendBuffers[2];
    ByteBuffer body;
    char host[kHostCapacity];
    char path[kPathCapacity];
    int32_t port;
    uint8_t state;
    uint8_t sendFlags;
    uint8_t fillIndex;
    bool tcpOpen;          // tcp is initialised and not yet closed
    uint8_t* headerBlock;  // copy-mode buffer for the server's header blocks
};

struct StreamClient {
    AppContext* context;
    HttpCodec codec;
    uv_loop_t loop;
    StreamConnection connection;
    ByteBuffer outbox;
    std::mutex outboxLock;
    uv_timer_t connectTimer;
    uv_timer_t attemptTimer;  // the deadline of the attempt under way
    uv_async_t wakeup;
    ResolveJob* resolveJob;  // the attempt's name resolution, while pending
    uv_thread_t thread;
    uint8_t* readBlock;
    uint32_t readBlockSize;
    uint8_t readBlockBusy;
    StatusSink sink;
    StreamClientConfig config;
    std::atomic<bool> stopRequested;
    bool running;

    // Starts the worker thread. Returns 0, or -1 when the client could not
    // start (it then never connects and refuses every payload).
    static int init(AppContext* context, StreamClient* client, StatusSink sink,
                    StreamClientConfig config = defaultStreamClientConfig());
    // Copies the payload into the queue and wakes the worker. Returns 1 when
    // taken, 0 when refused (a payload is already waiting).
    static int queuePayload(AppContext* context, StreamClient* client, const uint8_t* payload,
                            uint32_t length);
    // Stops the worker at once, also during a connection attempt: every
    // handle is closed, the loop closed, and everything init obtained given
    // back. No status is posted while stopping. Returns 0.
    static int stop(AppContext* context, StreamClient* client);
};

// printf-style diagnostics on standard output.
void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
