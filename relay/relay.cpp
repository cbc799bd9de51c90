/*
 * Runs the whole relay on one io_context driven by a single thread: start draws the operator
 * token, binds both acceptors, queues their first accepts and only then starts the thread. Each
 * accepted socket gets no-delay and keepalive probes, is checked against its port's connection
 * cap, and is handed to an IngestSession or ViewerHttpSession that shares the Hub. Every accept,
 * timer and session handler runs on that thread. stop halts the context, joins the thread, then
 * shuts the hub down before the core is destroyed. stats posts its copy onto the io thread and
 * blocks until it is done.
 */
#include "relay/relay.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <future>
#include <thread>

#include "relay/hub.h"
#include "relay/ingest_session.h"
#include "relay/token.h"
#include "relay/viewer_http_session.h"

namespace relay {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Connections that have not yet said what they are (an opening request, a
// page request) are allowed beyond the limits on streamers and viewers, up
// to this many on each port.
constexpr uint32_t kUnsettledConnections = 64;

std::string describe(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    const std::string host = endpoint.address().is_v6() ? "[" + address + "]" : address;
    return host + ":" + std::to_string(endpoint.port());
}

// A paused streamer or an idle viewer may be silent for hours, so silence
// is no reason to close; a peer that vanished without a word (a laptop that
// went to sleep) is found by the kernel's probes instead, within about a
// minute and a half, and frees its channel.
void keepProbing(tcp::socket* socket) {
    error_code ignored;
    socket->set_option(asio::socket_base::keep_alive(true), ignored);
    // 60 s of silence, then 3 probes 10 s apart: 60 + 3 × 10 = 90 s before the kernel gives up on
    // the peer.
    const int idleSeconds = 60;
    const int intervalSeconds = 10;
    const int probes = 3;
    // The return values of these setsockopt calls are not checked, so a failure here goes
    // unreported.
    const int fd = socket->native_handle();
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof(idleSeconds));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof(intervalSeconds));
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof(probes));
}

}  // namespace

// A linear search by name; the pointer refers into channels and is nullptr when no channel has
// that name.
const RelayStats::ChannelStats* RelayStats::channel(const std::string& name) const {
    for (const ChannelStats& each : channels) {
        if (each.name == name) return &each;
    }
    return nullptr;
}

// Destroyed in reverse order: the acceptors, then the hub (which lets go of
// the sessions it holds), then the io context with the handlers that own
// every other session.
struct Relay::Core {
    // The concurrency hint of 1 matches the single thread that runs this context.
    asio::io_context io{1};
    Hub hub;
    tcp::acceptor ingestAcceptor{io};
    tcp::acceptor viewerAcceptor{io};
    // Delays re-arming an acceptor after a failed accept.
    asio::steady_timer retryTimer{io};
    std::thread thread;
    // The ports actually bound, which differ from the options when port 0 was asked for.
    uint16_t ingestPort = 0;
    uint16_t viewerPort = 0;

    bool listen(tcp::acceptor* acceptor, const std::string& address, uint16_t port, uint16_t* bound,
                std::string* error);
    void accept(tcp::acceptor* acceptor, bool ingest);
    void onAccepted(tcp::socket socket, bool ingest);
};

bool Relay::Core::listen(tcp::acceptor* acceptor, const std::string& address, uint16_t port,
                         uint16_t* bound, std::string* error) {
    error_code failure;
    // Each step runs only if every earlier one succeeded, so the message names the first failure,
    // with the port as requested.
    const auto ip = asio::ip::make_address(address, failure);
    const tcp::endpoint endpoint{ip, port};
    if (!failure) acceptor->open(endpoint.protocol(), failure);
    // Lets a restarted relay bind the port while connections from an earlier run are still in
    // TIME_WAIT.
    if (!failure) acceptor->set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure) acceptor->bind(endpoint, failure);
    if (!failure) acceptor->listen(asio::socket_base::max_listen_connections, failure);
    if (failure) {
        *error =
            "cannot listen on " + address + ":" + std::to_string(port) + ": " + failure.message();
        return false;
    }
    *bound = acceptor->local_endpoint().port();
    return true;
}

void Relay::Core::accept(tcp::acceptor* acceptor, bool ingest) {
    // Each completion re-arms the accept itself, so each acceptor has one accept outstanding at a
    // time.
    acceptor->async_accept([this, acceptor, ingest](error_code failure, tcp::socket socket) {
        // The acceptor was closed or the context is shutting down: the accept chain ends here.
        if (failure == asio::error::operation_aborted) return;
        if (failure) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            hub.log(std::string("accept failed: ") + failure.message());
            retryTimer.expires_after(std::chrono::milliseconds(100));
            retryTimer.async_wait([this, acceptor, ingest](error_code waited) {
                // A cancelled wait ends the chain instead of accepting again.
                if (!waited) accept(acceptor, ingest);
            });
            return;
        }
        onAccepted(std::move(socket), ingest);
        accept(acceptor, ingest);
    });
}

void Relay::Core::onAccepted(tcp::socket socket, bool ingest) {
    error_code failure;
    const tcp::endpoint remote = socket.remote_endpoint(failure);
    // The peer may already have reset the connection before its address could be read.
    if (failure) return;  // already gone
    const std::string peer = describe(remote);
    // Frames go out without Nagle's delay; an error here is overwritten and ignored.
    socket.set_option(tcp::no_delay(true), failure);
    keepProbing(&socket);
    if (ingest) {
        // With the defaults, 16 + 64 = 80 ingest connections; the next one is refused, and its
        // socket is closed when it goes out of scope on return.
        if (hub.ingestConnections >= hub.options.maxStreamers + kUnsettledConnections) {
            hub.log("ingest " + peer + " refused: too many connections");
            return;
        }
        // The session keeps itself alive through the shared pointer its pending handlers hold; the
        // temporary made here is dropped.
        std::make_shared<IngestSession>(&hub, std::move(socket), peer)->start();
    } else {
        if (hub.viewerConnections >= hub.options.maxViewers + kUnsettledConnections) {
            hub.log("viewer " + peer + " refused: too many connections");
            return;
        }
        std::make_shared<ViewerHttpSession>(&hub, std::move(socket), peer)->start();
    }
}

Relay::Relay() = default;
Relay::~Relay() {
    stop();
}

bool Relay::start(const RelayOptions& options, std::string* error) {
    // A second start first tears down any running core.
    stop();
    auto core = std::make_unique<Core>();
    core->hub.options = options;
    core->hub.token = makeOperatorToken();
    // On this or any later failure, core_ is never assigned, so the half-built core is destroyed
    // and nothing is left running.
    if (core->hub.token.empty()) {
        *error = "the kernel gave no random bytes for the operator token";
        return false;
    }
    if (!core->listen(&core->ingestAcceptor, options.ingestAddress, options.ingestPort,
                      &core->ingestPort, error) ||
        !core->listen(&core->viewerAcceptor, options.viewerAddress, options.viewerPort,
                      &core->viewerPort, error)) {
        return false;
    }
    // The accepts are queued before the thread starts, so run() has work and does not return at
    // once.
    core->accept(&core->ingestAcceptor, true);
    core->accept(&core->viewerAcceptor, false);
    Core* raw = core.get();
    // The raw pointer stays valid because stop joins this thread before core_ is reset.
    core->thread = std::thread([raw] { raw->io.run(); });
    core_ = std::move(core);
    return true;
}

void Relay::stop() {
    if (!core_) return;
    // run() returns and handlers not yet run are dropped; the hub is shut down only after the
    // thread is joined, so that happens on this thread alone.
    core_->io.stop();
    core_->thread.join();
    core_->hub.shutdown();
    core_.reset();
}

uint16_t Relay::ingestPort() const {
    return core_ ? core_->ingestPort : 0;
}
uint16_t Relay::viewerPort() const {
    return core_ ? core_->viewerPort : 0;
}
const std::string& Relay::token() const {
    // A static empty string keeps the returned reference valid while no core exists.
    static const std::string none;
    return core_ ? core_->hub.token : none;
}

RelayStats Relay::stats() const {
    RelayStats stats;
    if (!core_) return stats;
    std::promise<void> done;
    Hub* hub = &core_->hub;
    // The lambda captures stats and done by reference; the wait below keeps both alive until it
    // has run.
    asio::post(core_->io, [&] {
        for (const auto& [name, channel] : hub->channels) {
            RelayStats::ChannelStats each;
            each.name = name;
            // Copied into an owned string so the snapshot holds no view into the hub.
            each.state = std::string(stateWord(*channel));
            each.streaming = channel->streamer != nullptr;
            each.viewers = static_cast<uint32_t>(channel->viewers.size());
            each.frames = channel->frames;
            each.rejectedFrames = channel->rejectedFrames;
            stats.channels.push_back(std::move(each));
        }
        stats.streamers = hub->streamers;
        stats.viewers = hub->viewers;
        stats.ingestConnections = hub->ingestConnections;
        stats.viewerConnections = hub->viewerConnections;
        stats.framesSkipped = hub->framesSkipped;
        done.set_value();
    });
    done.get_future().wait();
    return stats;
}

}  // namespace relay
