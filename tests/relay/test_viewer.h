// The browser's side of the relay for tests: a WebSocket viewer and plain
// HTTP requests, on Boost.Beast. Every wait has a time limit, so a relay
// that stays silent fails the test instead of hanging it.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace test_relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using boost::system::error_code;

// Runs one asynchronous operation on io for at most timeoutMs; on time out
// the socket's operations are cancelled and false is returned.
template <typename Start>
bool runFor(asio::io_context* io, tcp::socket* socket, int timeoutMs, Start start,
            error_code* result = nullptr) {
    bool done = false;
    error_code outcome;
    start([&](error_code failure, auto&&...) {
        done = true;
        outcome = failure;
    });
    io->restart();
    io->run_for(std::chrono::milliseconds(timeoutMs));
    if (!done) {
        error_code ignored;
        socket->cancel(ignored);
        io->restart();
        io->run();
    }
    if (result) *result = outcome;
    return done && !outcome;
}

struct HttpReply {
    int status = 0;  // 0: no answer
    std::string body;
    std::string allow;
    std::string contentType;
    std::string policy;
};

inline HttpReply httpRequest(uint16_t port, http::verb method, const std::string& target,
                             const std::string& authorization = "", int timeoutMs = 10000) {
    asio::io_context io;
    tcp::socket socket(io);
    HttpReply reply;
    const tcp::endpoint relay(asio::ip::make_address("127.0.0.1"), port);
    if (!runFor(&io, &socket, timeoutMs,
                [&](auto handler) { socket.async_connect(relay, handler); })) {
        return reply;
    }
    http::request<http::empty_body> request{method, target, 11};
    request.set(http::field::host, "127.0.0.1");
    if (!authorization.empty()) request.set(http::field::authorization, authorization);
    if (!runFor(&io, &socket, timeoutMs,
                [&](auto handler) { http::async_write(socket, request, handler); })) {
        return reply;
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    if (!runFor(&io, &socket, timeoutMs,
                [&](auto handler) { http::async_read(socket, buffer, response, handler); })) {
        return reply;
    }
    reply.status = static_cast<int>(response.result_int());
    reply.body = response.body();
    reply.allow = std::string(response[http::field::allow]);
    reply.contentType = std::string(response[http::field::content_type]);
    reply.policy = std::string(response["Content-Security-Policy"]);
    return reply;
}

class TestViewer {
  public:
    // Connects to /live/<channel> and completes the hand-shake. A refused
    // hand-shake leaves its HTTP status in refusedStatus().
    bool open(uint16_t port, const std::string& channel, int receiveBuffer = 0,
              int timeoutMs = 10000) {
        return openPath(port, "/live/" + channel, receiveBuffer, timeoutMs);
    }

    // Any WebSocket on 127.0.0.1, by its path.
    bool openPath(uint16_t port, const std::string& path, int receiveBuffer = 0,
                  int timeoutMs = 10000) {
        tcp::socket& socket = ws_.next_layer();
        socket.open(tcp::v4());
        if (receiveBuffer > 0)
            socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        const tcp::endpoint relay(asio::ip::make_address("127.0.0.1"), port);
        if (!runFor(&io_, &socket, timeoutMs,
                    [&](auto handler) { socket.async_connect(relay, handler); })) {
            return false;
        }
        websocket::response_type response;
        const bool upgraded = runFor(&io_, &socket, timeoutMs, [&](auto handler) {
            ws_.async_handshake(response, "127.0.0.1", path, handler);
        });
        refusedStatus_ = upgraded ? 0 : static_cast<int>(response.result_int());
        return upgraded;
    }

    int refusedStatus() const { return refusedStatus_; }

    bool send(const std::string& text, int timeoutMs = 10000) {
        return runFor(&io_, &ws_.next_layer(), timeoutMs,
                      [&](auto handler) { ws_.async_write(asio::buffer(text), handler); });
    }

    // The next message, or nothing when none comes in time or the relay
    // closed the connection.
    std::optional<std::string> next(int timeoutMs = 10000) {
        buffer_.clear();
        if (!runFor(&io_, &ws_.next_layer(), timeoutMs,
                    [&](auto handler) { ws_.async_read(buffer_, handler); })) {
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer_.data());
    }

    // The content of the next message of that kind, skipping other kinds.
    std::optional<std::string> nextOf(char kind, int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            std::optional<std::string> message = next(static_cast<int>(left.count()));
            if (!message) return std::nullopt;
            if (!message->empty() && (*message)[0] == kind) return message->substr(1);
        }
    }

    // Skips messages until one of that kind with that content arrives.
    bool waitFor(char kind, std::string_view content, int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            std::optional<std::string> message = nextOf(kind, static_cast<int>(left.count()));
            if (!message) return false;
            if (*message == content) return true;
        }
    }

    // A polite close, answered by the relay.
    void close(int timeoutMs = 10000) {
        runFor(&io_, &ws_.next_layer(), timeoutMs,
               [&](auto handler) { ws_.async_close(websocket::close_code::normal, handler); });
    }

  private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_{io_};
    beast::flat_buffer buffer_;
    int refusedStatus_ = 0;
};

}  // namespace test_relay
