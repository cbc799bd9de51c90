// From hand-over to socket: the one-slot queue, the wrapping of a payload
// into one request, and two alternating send buffers so that one request
// collects while the other is written.
#include <cstring>

#include "app/app_context.h"
#include "client/client_internal.h"
#include "http/request_writer.h"

namespace {

constexpr uint32_t kStackPayloadBytes = 2048;

void onWritten(uv_write_t* request, int status);

// Hands the collecting buffer to the socket and flips to the other one.
// Returns false when the write could not be started.
bool writeCollecting(StreamClient* client) {
    StreamConnection* connection = &client->connection;
    ByteBuffer* buffer = collectingBuffer(connection);
    connection->sendFlags |= Writing;
    connection->fillIndex ^= 1;
    connection->writeRequest.data = buffer;
    const uv_buf_t piece = uv_buf_init(reinterpret_cast<char*>(buffer->data), buffer->length);
    if (uv_write(&connection->writeRequest, reinterpret_cast<uv_stream_t*>(&connection->tcp),
                 &piece, 1, onWritten) != 0) {
        // Never started, so no completion will come: the request is dropped
        // and the read side notices what broke the socket.
        buffer->length = 0;
        connection->sendFlags &= static_cast<uint8_t>(~Writing);
        return false;
    }
    return true;
}

void onWritten(uv_write_t* request, int) {
    StreamClient* client = clientOf(request->handle->loop);
    StreamConnection* connection = &client->connection;
    static_cast<ByteBuffer*>(request->data)->length = 0;
    connection->sendFlags &= static_cast<uint8_t>(~Writing);
    // A failed write counts as done: the read side reports the broken link.
    if (uv_is_closing(reinterpret_cast<uv_handle_t*>(&connection->tcp))) return;
    // Once a disconnect was handed over, the collecting buffer holds nothing
    // but its request: that goes out first, and the close follows its write.
    if (collectingBuffer(connection)->length != 0 && writeCollecting(client)) return;
    if (connection->sendFlags & CloseAfterWrite) closeConnection(client);
}

}  // namespace

ByteBuffer* collectingBuffer(StreamConnection* connection) {
    return &connection->sendBuffers[connection->fillIndex & 1];
}

bool startWrite(StreamClient* client) {
    StreamConnection* connection = &client->connection;
    if (collectingBuffer(connection)->length == 0 || (connection->sendFlags & Writing)) return true;
    return writeCollecting(client);
}

void sendQueuedPayload(StreamClient* client) {
    AppContext* context = client->context;
    StreamConnection* connection = &client->connection;
    uint8_t stackBytes[kStackPayloadBytes];
    ByteBuffer payload = ByteBuffer::onHome(stackBytes, sizeof(stackBytes), 4096);
    {
        std::lock_guard<std::mutex> hold(client->outboxLock);
        const uint32_t queued = client->outbox.length;
        if (queued != 0 &&
            ByteBuffer::append(context, &payload, client->outbox.data, queued) == queued) {
            client->outbox.length = 0;
        }
    }
    // After a disconnect nothing more is sent: the connection is ending.
    if (payload.length != 0 && connection->state == ConnectionOpen &&
        !(connection->sendFlags & CloseAfterWrite) &&
        !uv_is_closing(reinterpret_cast<uv_handle_t*>(&connection->tcp))) {
        const bool disconnect = payload.data[0] == Disconnect;
        if (disconnect) connection->sendFlags |= CloseAfterWrite;
        char head[kRequestHeadCapacity];
        const uint32_t headLength = buildRequest(&client->codec, connection->host,
                                                 static_cast<int32_t>(payload.length), head);
        ByteBuffer* collecting = collectingBuffer(connection);
        // A full collecting buffer means a request already waits: drop this
        // one. A failed append empties the buffer, so a head never goes out
        // without its body.
        if (collecting->length == 0) {
            if (ByteBuffer::append(context, collecting, head, headLength) == headLength &&
                ByteBuffer::append(context, collecting, payload.data, payload.length) ==
                    payload.length) {
                startWrite(client);
            }
        } else if (disconnect) {
            // The disconnect found a frame waiting: both are dropped, and the
            // connection closes once the write in flight is done.
            collecting->length = 0;
        }
        // A disconnect whose request could not be built still disconnects.
        if ((connection->sendFlags & CloseAfterWrite) && !(connection->sendFlags & Writing)) {
            closeConnection(client);
        }
    }
    ByteBuffer::drop(context, &payload);
}
