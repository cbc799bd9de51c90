// One connection on the ingest port: the streaming client's requests in,
// control messages out. The opening request names the channel; every later
// request carries one payload. The read loop is always running and is the
// only way a session ends, so every close goes through finish once.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "relay/control_message.h"

namespace relay {

struct Hub;
struct Channel;

class IngestSession : public std::enable_shared_from_this<IngestSession> {
  public:
    IngestSession(Hub* hub, boost::asio::ip::tcp::socket socket, std::string peer);
    void start();

    // Tells the streamer when the demand changes (and always the first time).
    void setDemand(Demand demand);
    // Sends ServerClose and waits for the streamer to hang up; the channel
    // is left at once.
    void closeByOperator();

  private:
    enum class Phase { Opening, Streaming, Draining };

    void awaitRequest();
    void readRequest();
    void onRequest(boost::system::error_code failure);
    void onOpening(std::string_view name);
    void onPayload(std::string_view payload);
    void dropPayload(const std::string& why);
    void refuse(const std::string& why);
    void drain();
    void leaveChannel();
    void pumpControl();
    void armDeadline(std::chrono::milliseconds limit, const char* reason);
    void disarmDeadline();
    void closeSocket(const std::string& reason);
    void finish(const std::string& reason);
    void log(const std::string& text) const;

    Hub* hub_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer deadline_;
    const char* deadlineReason_ = "";
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::string peer_;
    Phase phase_ = Phase::Opening;
    Channel* channel_ = nullptr;
    std::string channelName_;
    Demand wanted_{true, 0};
    std::optional<Demand> sent_;
    bool closeWanted_ = false;
    bool closeSent_ = false;
    bool writing_ = false;
    bool finished_ = false;
    std::string closeReason_;  // set by whoever closed the socket
    ControlResponse outgoing_;
    uint64_t droppedPayloads_ = 0;
};

}  // namespace relay
