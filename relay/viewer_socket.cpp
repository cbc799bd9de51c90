/*
 * Carries one watching page's WebSocket: start accepts the upgrade request the HTTP session
 * already read, sets the hand-shake and idle timeouts with pings, and registers with the hub's
 * channel. Outgoing messages come through offer into one slot per kind, where a newer one replaces
 * any older one still waiting, and writeNext sends them one at a time in the order they were
 * offered. readLoop only drains what the page sends so that close and ping frames keep being
 * handled; its failure calls finish, which unregisters and decrements both counters once.
 */
#include "relay/viewer_socket.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/version.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "relay/hub.h"

namespace relay {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using boost::system::error_code;

namespace {
// A viewer sends nothing the relay needs; anything big is not a viewer.
constexpr size_t kLargestViewerMessage = 1024;
}  // namespace

ViewerSocket::ViewerSocket(Hub* hub, beast::tcp_stream stream, std::string channel,
                           std::string peer)
    : hub_(hub),
      socket_(std::move(stream)),
      channelName_(std::move(channel)),
      peer_(std::move(peer)) {}

void ViewerSocket::start(beast::http::request<beast::http::string_body> upgrade) {
    upgrade_ = std::move(upgrade);
    // The HTTP session's deadline is cleared on the stream; the WebSocket timeouts below take
    // over.
    beast::get_lowest_layer(socket_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = hub_->options.httpTimeout;
    // With pings on, a ping goes out at half this time, and the connection times out if nothing at
    // all arrives.
    timeouts.idle_timeout = hub_->options.viewerTimeout;
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
        response.set(beast::http::field::server, "sorrel-relay");
    }));
    // A larger message fails the read and finishes the viewer as dropped.
    socket_.read_message_max(kLargestViewerMessage);
    socket_.text(true);
    // upgrade_ is a member so the request outlives the asynchronous accept.
    socket_.async_accept(upgrade_, [self = shared_from_this()](error_code failure) {
        if (failure) return self->finish("hand-shake failed: " + failure.message());
        // The count logged here already includes this viewer.
        self->channel_ = self->hub_->addViewer(self->channelName_, self->shared_from_this());
        self->hub_->log("viewer " + self->peer_ + " watches channel '" + self->channelName_ +
                        "' (" + std::to_string(self->channel_->viewers.size()) + " watching)");
        self->readLoop();
    });
}

// Keeps the connection's close and ping handling going; what the page sends
// is thrown away.
void ViewerSocket::readLoop() {
    socket_.async_read(readBuffer_, [self = shared_from_this()](error_code failure, size_t) {
        if (failure) {
            // These are the ordinary ways a page leaves and are logged as "left"; any other error
            // is logged with its message.
            const bool closed = failure == websocket::error::closed ||
                                failure == beast::error::timeout ||
                                failure == boost::asio::error::eof ||
                                failure == boost::asio::error::connection_reset;
            return self->finish(closed ? "left" : "dropped: " + failure.message());
        }
        // Incoming data is discarded.
        self->readBuffer_.consume(self->readBuffer_.size());
        self->readLoop();
    });
}

void ViewerSocket::offer(ViewerMessage kind, const SharedText& text) {
    Waiting& slot = waiting_[static_cast<size_t>(kind)];
    // A camera or screen frame still waiting is replaced and counted: with one write in flight, a
    // second and third camera frame leave the third to be sent and skip 1.
    if (slot.text && (kind == ViewerMessage::Camera || kind == ViewerMessage::Screen)) {
        ++hub_->framesSkipped;
    }
    slot.text = text;
    // A replaced message takes a new order and moves behind the other kinds.
    slot.order = ++offers_;
    // A non-null writing_ means a write is pending, so only one async_write runs at a time.
    if (!writing_) writeNext();
}

// The oldest waiting message goes first, so kinds keep their order.
void ViewerSocket::writeNext() {
    Waiting* next = nullptr;
    for (Waiting& slot : waiting_) {
        if (slot.text && (!next || slot.order < next->order)) next = &slot;
    }
    if (!next || finished_) return;
    // writing_ keeps the shared text alive for the buffer while the write runs.
    writing_ = std::move(next->text);
    socket_.async_write(boost::asio::buffer(*writing_),
                        [self = shared_from_this()](error_code failure, size_t) {
                            self->writing_.reset();
                            if (failure) {
                                // The read loop fails next and finishes.
                                error_code ignored;
                                // The socket is closed here rather than finishing, leaving the
                                // cleanup to the read loop.
                                beast::get_lowest_layer(self->socket_).socket().close(ignored);
                                return;
                            }
                            self->writeNext();
                        });
}

void ViewerSocket::finish(const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    for (Waiting& slot : waiting_) slot.text.reset();
    if (channel_) {
        Channel* channel = channel_;
        channel_ = nullptr;
        // Minus one because removeViewer has not yet taken this viewer out.
        const size_t left = channel->viewers.size() - 1;
        hub_->log("viewer " + peer_ + " of channel '" + channelName_ + "' " + reason + " (" +
                  std::to_string(left) + " watching)");
        hub_->removeViewer(channel, this);
    } else {
        hub_->log("viewer " + peer_ + " " + reason);
    }
    // Both are taken back here: handle counted the viewer, and the connection count moved over
    // with the handover.
    --hub_->viewers;
    --hub_->viewerConnections;
    error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
}

}  // namespace relay
