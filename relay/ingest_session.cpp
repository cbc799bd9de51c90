/*
 * Runs one streamer connection as a loop of HTTP requests: the opening body names the channel,
 * each later body is a payload of two kind bytes and content, and control responses go back on the
 * same socket whenever the hub changes the demand. The phase moves from Opening to Streaming to
 * Draining, where Close has been sent and only the hang-up is awaited. One timer serves every
 * deadline; a timeout or write failure only closes the socket, and the failed read that follows
 * calls finish, which leaves the channel and logs the first recorded reason.
 */
#include "relay/ingest_session.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cassert>

#include "relay/away_text.h"
#include "relay/channel_name.h"
#include "relay/fragment.h"
#include "relay/hub.h"
#include "relay/log_text.h"

namespace relay {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

// The timer shares the socket's executor, so its handlers run where the socket's do.
IngestSession::IngestSession(Hub* hub, asio::ip::tcp::socket socket, std::string peer)
    : hub_(hub),
      socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      peer_(std::move(peer)) {}

void IngestSession::log(const std::string& text) const {
    hub_->log("ingest " + peer_ + " " + text);
}

void IngestSession::start() {
    ++hub_->ingestConnections;
    log("connected");
    armDeadline(hub_->options.openingTimeout, "no opening request in time");
    awaitRequest();
}

// Between requests a streamer may stay silent as long as it likes (a paused
// one sends nothing), so the wait for the next request's first byte has no
// deadline; the request itself then must arrive whole in time.
void IngestSession::awaitRequest() {
    // In Opening and Draining a deadline (opening or linger) is already armed, so the read starts
    // at once.
    if (phase_ != Phase::Streaming) {
        readRequest();
        return;
    }
    // Bytes left in the buffer are the start of a request already received, so its timeout starts
    // now.
    if (buffer_.size() != 0) {
        armDeadline(hub_->options.requestTimeout, "request not finished in time");
        readRequest();
        return;
    }
    socket_.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](
                                                             error_code failure) {
        if (failure) return self->finish("read failed: " + failure.message());
        // A close told meanwhile keeps its own deadline.
        if (self->phase_ == Phase::Streaming) {
            self->armDeadline(self->hub_->options.requestTimeout, "request not finished in time");
        }
        self->readRequest();
    });
}

void IngestSession::readRequest() {
    // A Beast parser serves one message, so each request gets a fresh one with the configured
    // limits.
    parser_.emplace();
    parser_->header_limit(hub_->options.maxHeadBytes);
    parser_->body_limit(hub_->options.maxBodyBytes);
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code failure, size_t) { self->onRequest(failure); });
}

void IngestSession::onRequest(error_code failure) {
    if (failure) {
        if (failure == http::error::end_of_stream || failure == asio::error::eof ||
            failure == asio::error::connection_reset || failure == http::error::partial_message) {
            // got_some or leftover bytes mean the peer vanished inside a request, not between
            // requests.
            if (parser_->got_some() || buffer_.size() != 0) {
                return finish("hung up in the middle of a request");
            }
            return finish(phase_ == Phase::Opening ? "hung up before the opening request"
                                                   : "hung up");
        }
        if (failure == http::error::header_limit) {
            return finish("request head over " + std::to_string(hub_->options.maxHeadBytes) +
                          " bytes");
        }
        if (failure == http::error::body_limit) {
            return finish("request body over " + std::to_string(hub_->options.maxBodyBytes) +
                          " bytes");
        }
        // A socket closed by a timeout or failed write also fails the read into one of these
        // branches; finish then logs closeReason_ instead.
        return finish("bad request: " + failure.message());
    }
    // The body is moved out because the parser is replaced before the next read.
    const std::string body = std::move(parser_->get().body());
    switch (phase_) {
        case Phase::Opening:
            disarmDeadline();
            onOpening(body);
            break;
        case Phase::Streaming:
            disarmDeadline();
            onPayload(body);
            break;
        case Phase::Draining:
            break;  // what a refused or closed streamer still sends is ignored
    }
    if (!finished_) awaitRequest();
}

void IngestSession::onOpening(std::string_view name) {
    if (!isChannelName(name)) {
        return refuse("bad channel name \"" + printable(name) +
                      "\" (1 to 64 letters, digits, \"-\" and \"_\")");
    }
    // The limit is checked before findOrCreate, so a refused opening creates no channel.
    if (hub_->streamers >= hub_->options.maxStreamers) {
        return refuse("the streamer limit (" + std::to_string(hub_->options.maxStreamers) +
                      ") is reached");
    }
    Channel* channel = hub_->findOrCreate(name);
    if (channel->streamer) {
        return refuse("channel '" + std::string(name) + "' already has a streamer");
    }
    // channelName_ outlives channel_, which leaveChannel clears, so later log lines still name the
    // channel.
    channel_ = channel;
    channelName_ = std::string(name);
    // The phase changes first because attachStreamer's demand refresh already starts the first
    // control write through setDemand.
    phase_ = Phase::Streaming;
    log("streams on channel '" + channelName_ + "'");
    hub_->attachStreamer(channel, shared_from_this());
}

void IngestSession::onPayload(std::string_view payload) {
    assert(channel_);
    // payload[0] is the kind and payload[1] must be zero; a malformed payload is dropped, the
    // connection kept.
    if (payload.size() < kPayloadHeaderBytes || payload[1] != 0) {
        return dropPayload("a payload without its two kind bytes");
    }
    const std::string_view content = payload.substr(kPayloadHeaderBytes);
    switch (static_cast<PayloadKind>(payload[0])) {
        case PayloadKind::CameraFrame:
        case PayloadKind::ScreenFrame:
            if (!isTextArtFragment(content)) {
                // A rejected frame is counted on the channel as well as among the connection's
                // dropped payloads.
                ++channel_->rejectedFrames;
                return dropPayload("a frame that is not a text-art fragment");
            }
            hub_->publishFrame(channel_, static_cast<PayloadKind>(payload[0]), content);
            return;
        case PayloadKind::AwayMessage:
            hub_->publishAway(channel_, awayText(content));
            return;
        case PayloadKind::Disconnect:
            log("ended the stream on channel '" + channelName_ + "'");
            // Leaving first lets viewers see the state change while the relay waits for the
            // hang-up.
            leaveChannel();
            drain();
            return;
    }
    // Kinds the switch does not name end here, with the byte printed as a number, e.g. 7.
    dropPayload("a payload of unknown kind " +
                std::to_string(static_cast<unsigned char>(payload[0])));
}

// One line for the first dropped payload of a connection; the count comes
// with the close.
void IngestSession::dropPayload(const std::string& why) {
    // Post-increment: only the call finding the count at zero logs.
    if (droppedPayloads_++ == 0) log("dropped " + why + " (later ones are counted)");
}

void IngestSession::refuse(const std::string& why) {
    log("refused: " + why);
    drain();
}

// Tells the streamer to close and gives it a while to do so.
void IngestSession::drain() {
    // Requests read from now on are ignored, and the linger deadline replaces whatever was armed.
    phase_ = Phase::Draining;
    armDeadline(hub_->options.lingerTimeout, "did not hang up after being closed");
    closeWanted_ = true;
    // If a write is in flight, pumpControl returns and that write's completion sends the Close.
    pumpControl();
}

void IngestSession::leaveChannel() {
    if (!channel_) return;
    Channel* channel = channel_;
    // channel_ is cleared before detaching, so a second call, as from finish after a Disconnect,
    // does nothing.
    channel_ = nullptr;
    hub_->detachStreamer(channel);
}

void IngestSession::setDemand(Demand demand) {
    wanted_ = demand;
    pumpControl();
}

void IngestSession::closeByOperator() {
    log("closed by the operator");
    leaveChannel();
    drain();
}

// One control message at a time; while one is written, only the newest
// demand is kept, so a burst of audience changes ends in one message.
void IngestSession::pumpControl() {
    if (writing_ || finished_) return;
    // Close wins over any demand not yet sent, and nothing is written after it.
    if (closeWanted_) {
        if (closeSent_) return;
        closeSent_ = true;
        outgoing_ = controlResponse(ServerCommand::Close);
    } else if (!sent_ || !(*sent_ == wanted_)) {
        sent_ = wanted_;
        outgoing_ = wanted_.paused ? controlResponse(ServerCommand::Pause)
                                   : controlResponse(ServerCommand::Resume, wanted_.camera);
    } else {
        return;
    }
    writing_ = true;
    // outgoing_ is a member so the message outlives the asynchronous write.
    http::async_write(socket_, outgoing_, [self = shared_from_this()](error_code failure, size_t) {
        self->writing_ = false;
        if (failure) return self->closeSocket("could not write to the streamer");
        if (self->closeSent_) {
            error_code ignored;
            // Shutting the send side lets the streamer see the end; reading goes on until it hangs
            // up or the linger deadline fires.
            self->socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            return;
        }
        self->pumpControl();
    });
}

void IngestSession::armDeadline(std::chrono::milliseconds limit, const char* reason) {
    deadlineReason_ = reason;
    // Moving the expiry cancels the pending wait, whose handler then gets an error and returns.
    deadline_.expires_after(limit);
    deadline_.async_wait([self = shared_from_this()](error_code failure) {
        // A wait that was already due when the deadline moved is stale.
        if (failure || self->deadline_.expiry() > asio::steady_timer::clock_type::now()) return;
        self->closeSocket(self->deadlineReason_);
    });
}

void IngestSession::disarmDeadline() {
    // The far-future expiry cancels the pending wait and makes one already queued look stale.
    deadline_.expires_at(asio::steady_timer::time_point::max());
}

// The read loop then fails and finishes with this reason.
void IngestSession::closeSocket(const std::string& reason) {
    // The first reason wins.
    if (closeReason_.empty()) closeReason_ = reason;
    error_code ignored;
    socket_.close(ignored);
}

void IngestSession::finish(const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    leaveChannel();
    --hub_->ingestConnections;
    disarmDeadline();
    error_code ignored;
    socket_.close(ignored);
    // A reason set by closeSocket replaces the read error, e.g. closed: hung up (3 payloads
    // dropped).
    std::string line = "closed: " + (closeReason_.empty() ? reason : closeReason_);
    if (droppedPayloads_ != 0)
        line += " (" + std::to_string(droppedPayloads_) + " payloads dropped)";
    log(line);
}

}  // namespace relay
