/*
 * Serves one viewer-port connection as a loop of HTTP requests: readRequest arms a fresh parser
 * with limits and a deadline, onRequest sorts out read failures, handle routes the request, and
 * respond writes the answer and then reads again or closes. A WebSocket upgrade to a live channel
 * moves the stream into a ViewerSocket and sets handedOver_, after which finish does nothing and
 * the connection count travels with the new owner. Each pending handler holds shared_from_this, so
 * the session lives exactly as long as an operation on it is pending.
 */
#include "relay/viewer_http_session.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "relay/hub.h"
#include "relay/log_text.h"
#include "relay/routes.h"
#include "relay/token.h"
#include "relay/viewer_socket.h"
#include "relay/web_assets.h"

namespace relay {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

namespace {

// Nothing a page asks for carries a body worth more.
constexpr uint32_t kLargestPageRequestBody = 4096;

// Pages load only their own files and talk only to their own relay; even a
// fragment that slipped into markup could run no script.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Every response gets the same headers and mirrors the request's keep-alive, which respond's
// completion uses to choose between the next read and a close.
ViewerHttpSession::Response makeResponse(http::status status,
                                         const ViewerHttpSession::Request& request,
                                         std::string body, std::string_view contentType) {
    ViewerHttpSession::Response response{status, request.version()};
    response.set(http::field::server, "sorrel-relay");
    response.set(http::field::content_type, contentType);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    // The first 9 characters match both "text/html" and "text/html; charset=utf-8", so only pages
    // get the policy.
    if (contentType.substr(0, 9) == "text/html") {
        response.set("Content-Security-Policy", kPagePolicy);
    }
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    return response;
}

ViewerHttpSession::Response textResponse(http::status status,
                                         const ViewerHttpSession::Request& request,
                                         std::string text) {
    return makeResponse(status, request, std::move(text), "text/plain; charset=utf-8");
}

const char* commandWord(OperatorCommand command) {
    switch (command) {
        case OperatorCommand::Pause:
            return "paused";
        case OperatorCommand::Resume:
            return "resumed";
        case OperatorCommand::Close:
            return "closed";
    }
    // Reached only for a value outside the enum.
    return "";
}

}  // namespace

ViewerHttpSession::ViewerHttpSession(Hub* hub, boost::asio::ip::tcp::socket socket,
                                     std::string peer)
    : hub_(hub), stream_(std::move(socket)), peer_(std::move(peer)) {}

void ViewerHttpSession::start() {
    // Undone once, either by finish here or, after a handover, by the ViewerSocket's finish.
    ++hub_->viewerConnections;
    readRequest();
}

void ViewerHttpSession::readRequest() {
    // A new parser is emplaced for each request because one parser reads a single message; the
    // limits are set again on each one.
    parser_.emplace();
    parser_->header_limit(hub_->options.maxHeadBytes);
    parser_->body_limit(kLargestPageRequestBody);
    // The deadline runs from the start of the read, so it also covers idle time between keep-alive
    // requests.
    stream_.expires_after(hub_->options.httpTimeout);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](error_code failure, size_t) { self->onRequest(failure); });
}

void ViewerHttpSession::onRequest(error_code failure) {
    if (failure == http::error::header_limit) {
        return finish("request head over " + std::to_string(hub_->options.maxHeadBytes) + " bytes");
    }
    if (failure == http::error::body_limit) return finish("request body too large");
    // A timeout with bytes already buffered is a half-sent request and is logged; with nothing
    // buffered it is an idle connection, closed silently below.
    if (failure == beast::error::timeout && buffer_.size() != 0) {
        return finish("request not finished in time");
    }
    if (failure) return finish("");  // hung up, or idle too long between requests
    // release moves the finished message out of the parser.
    handle(parser_->release());
}

void ViewerHttpSession::handle(Request request) {
    const RouteMatch match = matchRoute(request.target());
    // Upgrades are checked before the method and route, so an upgrade to any other path gets 404.
    if (beast::websocket::is_upgrade(request)) {
        if (match.route != Route::LiveSocket) {
            return respond(textResponse(http::status::not_found, request, "no such channel\n"));
        }
        // This caps watching sockets, apart from the cap on connections at accept; at the default
        // 1000, the 1001st upgrade gets 503 and its connection stays open for the next request.
        if (hub_->viewers >= hub_->options.maxViewers) {
            const std::string why =
                "the viewer limit (" + std::to_string(hub_->options.maxViewers) + ") is reached";
            hub_->log("viewer " + peer_ + " refused: " + why);
            return respond(textResponse(http::status::service_unavailable, request, why + "\n"));
        }
        // Counted before the hand-shake; the ViewerSocket's finish takes it back even if the
        // hand-shake fails.
        ++hub_->viewers;
        // Set before stream_ is moved away, so any later finish on this session leaves the
        // counters and socket to the new owner.
        handedOver_ = true;
        std::make_shared<ViewerSocket>(hub_, std::move(stream_), match.channel, peer_)
            ->start(std::move(request));
        return;
    }
    // Control routes are sent on before the GET check because they take POST.
    if (match.route == Route::Control || match.route == Route::BadRequest) {
        return handleControl(request);
    }
    if (request.method() != http::verb::get) {
        Response response = textResponse(http::status::method_not_allowed, request, "use GET\n");
        response.set(http::field::allow, "GET");
        return respond(std::move(response));
    }
    WebAsset asset;
    switch (match.route) {
        case Route::IndexPage:
            findWebAsset("index.html", &asset);
            break;
        case Route::WatchPage:
            findWebAsset("watch.html", &asset);
            break;
        case Route::Asset:
            if (!findWebAsset(match.asset, &asset)) {
                return respond(textResponse(http::status::not_found, request, "not found\n"));
            }
            break;
        case Route::ChannelList:
            return respond(makeResponse(http::status::ok, request, hub_->liveChannelsJson(),
                                        "application/json"));
        case Route::LiveSocket:
            return respond(textResponse(http::status::upgrade_required, request,
                                        "this address is a WebSocket\n"));
        default:
            return respond(textResponse(http::status::not_found, request, "not found\n"));
    }
    // The file's body is copied into each response.
    respond(makeResponse(http::status::ok, request, std::string(asset.body), asset.contentType));
}

void ViewerHttpSession::handleControl(const Request& request) {
    // The checks go method, then token, then query, then channel, so a caller without the token
    // learns nothing about the query or whether the channel exists.
    if (request.method() != http::verb::post) {
        Response response = textResponse(http::status::method_not_allowed, request, "use POST\n");
        response.set(http::field::allow, "POST");
        return respond(std::move(response));
    }
    // The target is matched again because only the request is passed in.
    const RouteMatch match = matchRoute(request.target());
    if (!bearerMatches(request[http::field::authorization], hub_->token)) {
        hub_->log("operator " + peer_ + " refused: missing or wrong token for " +
                  printable(request.target()));
        Response response =
            textResponse(http::status::unauthorized, request, "the operator token is needed\n");
        response.set(http::field::www_authenticate, "Bearer");
        return respond(std::move(response));
    }
    if (match.route == Route::BadRequest) {
        return respond(
            textResponse(http::status::bad_request, request,
                         "resume takes ?camera=N (a 32-bit number); the others no query\n"));
    }
    // A false result from the hub is reported as 404 with the channel named.
    if (!hub_->command(match.channel, match.command, match.camera)) {
        return respond(textResponse(http::status::not_found, request,
                                    "nobody streams on channel '" + match.channel + "'\n"));
    }
    std::string done = std::string(commandWord(match.command)) + " channel '" + match.channel + "'";
    if (match.command == OperatorCommand::Resume)
        done += " with camera demand " + std::to_string(match.camera);
    hub_->log("operator " + peer_ + " " + done);
    respond(textResponse(http::status::ok, request, done + "\n"));
}

void ViewerHttpSession::respond(Response response) {
    response_ = std::move(response);
    // Sets Content-Length from the body.
    response_.prepare_payload();
    stream_.expires_after(hub_->options.httpTimeout);
    http::async_write(stream_, response_, [self = shared_from_this()](error_code failure, size_t) {
        if (failure) return self->finish("");
        if (!self->response_.keep_alive()) {
            error_code ignored;
            // Shutting down the sending side first lets the client read the whole body and then
            // see the end of the stream before the close.
            self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
            return self->finish("");
        }
        self->readRequest();
    });
}

void ViewerHttpSession::finish(const std::string& reason) {
    // A repeated call, or one after the handover, leaves the counters alone.
    if (finished_ || handedOver_) return;
    finished_ = true;
    --hub_->viewerConnections;
    if (!reason.empty()) hub_->log("page " + peer_ + " closed: " + reason);
    error_code ignored;
    stream_.socket().close(ignored);
}

}  // namespace relay
