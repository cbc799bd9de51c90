/*
 * Runs the streaming client's libuv loop on a worker thread and drives its lifecycle from the
 * calling thread. init fills the buffers, starts the connect timer and the wake-up handle, and
 * only then spawns the worker. queuePayload copies at most one payload into the outbox under
 * outboxLock and signals the worker. stop sets stopRequested, signals, joins the thread, then
 * closes the loop and releases the buffers. On the worker, onWakeup either closes every handle or
 * finishes a pending resolve and sends the queued payload. Closing all handles is what lets uv_run
 * return, so the join in stop can complete.
 */
#include "client/stream_client.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/app_context.h"
#include "client/client_internal.h"

namespace {

// uv_run in default mode returns only once no active handles remain, which here means after
// shutDown has closed them all.
void runWorker(void* argument) {
    auto* client = static_cast<StreamClient*>(argument);
    uv_run(&client->loop, UV_RUN_DEFAULT);
}

// Closes every handle the loop holds so that it runs dry and the worker
// ends; the pending name resolution is abandoned, not waited for.
void shutDown(StreamClient* client) {
    abandonResolve(client);
    closeConnection(client);
    // uv_close must not be called twice on one handle. The uv_is_closing checks let shutDown pass
    // over a handle that is already closing.
    for (uv_timer_t* timer : {&client->connectTimer, &client->attemptTimer}) {
        auto* handle = reinterpret_cast<uv_handle_t*>(timer);
        if (!uv_is_closing(handle)) uv_close(handle, nullptr);
    }
    if (!uv_is_closing(reinterpret_cast<uv_handle_t*>(&client->wakeup))) {
        uv_close(reinterpret_cast<uv_handle_t*>(&client->wakeup), nullptr);
    }
}

// One wake-up stands for any number of sends from other threads: a stop
// request, a finished name resolution, or a queued payload.
void onWakeup(uv_async_t* handle) {
    StreamClient* client = clientOf(reinterpret_cast<uv_handle_t*>(handle));
    // The acquire load pairs with the release store in stop. Testing the flag first means that
    // once stopping, no resolve is finished and no payload is sent.
    if (client->stopRequested.load(std::memory_order_acquire)) {
        shutDown(client);
        return;
    }
    // Both steps run on every wake-up, because several uv_async_send calls can merge into one
    // callback that does not record which sender fired.
    finishResolve(client);
    sendQueuedPayload(client);
}

// Returns every block init obtained. Pointers are nulled, and drop leaves each buffer empty, so a
// second call releases nothing twice.
void releaseBuffers(AppContext* context, StreamClient* client) {
    StreamConnection* connection = &client->connection;
    ByteBuffer::drop(context, &client->outbox);
    ByteBuffer::drop(context, &connection->sendBuffers[0]);
    ByteBuffer::drop(context, &connection->sendBuffers[1]);
    ByteBuffer::drop(context, &connection->body);
    if (client->readBlock) context->release(context, 0, client->readBlock);
    if (connection->headerBlock) context->release(context, 0, connection->headerBlock);
    client->readBlock = nullptr;
    connection->headerBlock = nullptr;
}

}  // namespace

void logLine(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    // The flush makes each line appear at once, even when stdout is a pipe or file and therefore
    // fully buffered.
    std::fflush(stdout);
}

StreamClientConfig defaultStreamClientConfig() {
    return StreamClientConfig{3000, resolveIpv4, kConnectDeadlineMs};
}

int StreamClient::init(AppContext* context, StreamClient* client, StatusSink sink,
                       StreamClientConfig config) {
    client->context = context;
    client->sink = sink;
    client->config = config;
    // A null resolver and a zero deadline fall back to the defaults. A zero connectPeriodMs is
    // kept: in libuv that timer then fires once on the first loop pass and never repeats.
    if (!client->config.resolve) client->config.resolve = resolveIpv4;
    if (!client->config.connectDeadlineMs) client->config.connectDeadlineMs = kConnectDeadlineMs;
    client->stopRequested.store(false);
    client->running = false;
    client->resolveJob = nullptr;
    HttpCodec::init(&client->codec);

    client->readBlockSize = kReadBlockSize;
    client->readBlock = static_cast<uint8_t*>(context->allocate(context, 0, kReadBlockSize));
    client->readBlockBusy = 0;
    // Zeroing leaves the send buffers and body with null data and zero length and capacity, which
    // matches ByteBuffer's invariant. The header block set next is the only allocated pointer.
    std::memset(&client->connection, 0, sizeof(client->connection));
    client->connection.headerBlock =
        static_cast<uint8_t*>(context->allocate(context, 0, kHeaderBlockCapacity));
    resetConnection(&client->connection);
    // The outbox grows in multiples of 256 bytes. Nothing is allocated until the first payload
    // arrives.
    client->outbox = ByteBuffer::empty(256);

    if (uv_loop_init(&client->loop) != 0) {
        releaseBuffers(context, client);
        return -1;
    }
    // Lets callbacks reach the client from any handle on this loop.
    client->loop.data = client;
    uv_timer_init(&client->loop, &client->connectTimer);
    uv_timer_start(&client->connectTimer, onConnectTimer, config.connectPeriodMs,
                   config.connectPeriodMs);
    uv_timer_init(&client->loop, &client->attemptTimer);
    uv_async_init(&client->loop, &client->wakeup, onWakeup);
    // The worker starts running the loop at once, so every handle must be initialised before the
    // thread exists.
    if (uv_thread_create(&client->thread, runWorker, client) != 0) {
        // Without a worker nothing will ever run the loop: close it here.
        uv_close(reinterpret_cast<uv_handle_t*>(&client->connectTimer), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&client->attemptTimer), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&client->wakeup), nullptr);
        // This run only delivers the pending close callbacks. uv_loop_close fails while handles
        // are still open or closing.
        uv_run(&client->loop, UV_RUN_DEFAULT);
        uv_loop_close(&client->loop);
        releaseBuffers(context, client);
        return -1;
    }
    client->running = true;
    return 0;
}

// One-slot queue: a payload is taken only when the outbox is empty. Example: a 1000-byte payload
// into an empty outbox reserves 1024 bytes (step 256) and returns 1. A zero-length payload is
// always refused.
int StreamClient::queuePayload(AppContext* context, StreamClient* client, const uint8_t* payload,
                               uint32_t length) {
    if (!client->running) return 0;
    bool taken = false;
    {
        std::lock_guard<std::mutex> hold(client->outboxLock);
        if (client->outbox.length == 0) {
            taken = ByteBuffer::append(context, &client->outbox, payload, length) == length &&
                    length > 0;
            if (!taken) client->outbox.length = 0;
        }
    }
    // Also when refused: a payload stuck after a failed copy-out gets another
    // chance to leave the queue.
    uv_async_send(&client->wakeup);
    return taken ? 1 : 0;
}

int StreamClient::stop(AppContext* context, StreamClient* client) {
    if (!client->running) return 0;
    // The flag is stored before the send so that the worker's acquire load in onWakeup already
    // sees it.
    client->stopRequested.store(true, std::memory_order_release);
    uv_async_send(&client->wakeup);
    // join returns only after shutDown's closes have finished and uv_run has returned. Only then
    // may the loop be closed and the buffers freed without the worker touching them.
    uv_thread_join(&client->thread);
    const int closed = uv_loop_close(&client->loop);
    (void)closed;
    assert(closed == 0 && "a handle outlived the worker");
    releaseBuffers(context, client);
    client->running = false;
    return 0;
}
