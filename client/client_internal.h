// Declarations shared by the client's source files; not part of its contract.
#pragma once

#include "client/stream_client.h"

// The client a loop callback belongs to.
inline StreamClient* clientOf(uv_loop_t* loop) {
    return static_cast<StreamClient*>(loop->data);
}
inline StreamClient* clientOf(uv_handle_t* handle) {
    return clientOf(handle->loop);
}

// Connection life (connection.cpp).
void resetConnection(StreamConnection* connection);
void onConnectTimer(uv_timer_t* timer);
void finishResolve(StreamClient* client);  // a finished resolution, on the worker
void abandonResolve(StreamClient* client);
void onClosed(uv_handle_t* handle);
// What ends every connection or attempt: wants cleared, the close reported,
// buffers and parser reset, state Idle.
void endConnection(StreamClient* client);
// Closes tcp once; onClosed then reports and resets.
void closeConnection(StreamClient* client);
// Returns false when the opening request could not be built or written.
bool sendOpening(StreamClient* client);

// Send path (send_path.cpp).
void sendQueuedPayload(StreamClient* client);
// Returns false when a write had to be started and could not be; the
// collecting buffer is then dropped.
bool startWrite(StreamClient* client);
ByteBuffer* collectingBuffer(StreamConnection* connection);

// Receive path (receive_path.cpp).
void onAllocRead(uv_handle_t* handle, size_t suggestedSize, uv_buf_t* buffer);
void onRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer);
void attachHeaderBlock(StreamConnection* connection);

enum ReadOutcome : int {
    ReadConsumed = 0,
    ReadServerClose = -1,
    ReadProtocolError = -2,
};
int readMessages(StreamClient* client, const uint8_t* data, uint32_t length);
