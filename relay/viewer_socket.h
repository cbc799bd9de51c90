// One watch page's WebSocket. A viewer only receives: the channel offers it
// every message, and it keeps at most the newest of each kind waiting behind
// the one being written, so a slow viewer skips stale frames and its memory
// stays bounded whatever the stream does.
#pragma once

#include <array>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "relay/channel.h"

namespace relay {

struct Hub;

class ViewerSocket : public std::enable_shared_from_this<ViewerSocket> {
  public:
    ViewerSocket(Hub* hub, boost::beast::tcp_stream stream, std::string channel, std::string peer);
    void start(boost::beast::http::request<boost::beast::http::string_body> upgrade);
    void offer(ViewerMessage kind, const SharedText& text);

  private:
    struct Waiting {
        SharedText text;
        uint64_t order = 0;
    };

    void readLoop();
    void writeNext();
    void finish(const std::string& reason);

    Hub* hub_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    boost::beast::http::request<boost::beast::http::string_body> upgrade_;
    boost::beast::flat_buffer readBuffer_;
    std::string channelName_;
    std::string peer_;
    Channel* channel_ = nullptr;
    std::array<Waiting, kViewerMessageKinds> waiting_;
    uint64_t offers_ = 0;
    SharedText writing_;
    bool finished_ = false;
};

}  // namespace relay
