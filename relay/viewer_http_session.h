// One connection on the viewer port until it becomes a WebSocket: the pages
// and their files, the list of live channels, and the operator's commands.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>

namespace relay {

struct Hub;

class ViewerHttpSession : public std::enable_shared_from_this<ViewerHttpSession> {
  public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    ViewerHttpSession(Hub* hub, boost::asio::ip::tcp::socket socket, std::string peer);
    void start();

  private:
    void readRequest();
    void onRequest(boost::system::error_code failure);
    void handle(Request request);
    void handleControl(const Request& request);
    void respond(Response response);
    void finish(const std::string& reason);

    Hub* hub_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    Response response_;
    std::string peer_;
    bool handedOver_ = false;
    bool finished_ = false;
};

}  // namespace relay
