// A small blocking TCP server on 127.0.0.1 and an ephemeral port, driven
// from the test thread: the real peer the stream client talks to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class TestServer {
  public:
    explicit TestServer(int receiveBuffer = 0) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        if (receiveBuffer > 0) {
            setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 4);
        socklen_t length = sizeof(address);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~TestServer() {
        closeClient();
        if (listener_ >= 0) close(listener_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/test/") const {
        return "127.0.0.1:" + std::to_string(port_) + path;
    }

    bool accept(int timeoutMs = 10000) {
        if (!waitReadable(listener_, timeoutMs)) return false;
        closeClient();
        client_ = ::accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }

    // Up to count bytes; fewer when the peer closes or time runs out.
    std::string read(size_t count, int timeoutMs = 10000) {
        std::string data;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (data.size() < count) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            if (left <= 0 || !waitReadable(client_, left)) break;
            char chunk[65536];
            const ssize_t got =
                recv(client_, chunk, std::min(sizeof(chunk), count - data.size()), 0);
            if (got <= 0) {
                peerClosed_ = got == 0;
                break;
            }
            data.append(chunk, static_cast<size_t>(got));
        }
        return data;
    }

    // One request framed by its Content-Length: the head and the body.
    bool readRequest(std::string* head, std::string* body, int timeoutMs = 10000) {
        head->clear();
        while (head->find("\r\n\r\n") == std::string::npos) {
            const std::string byte = read(1, timeoutMs);
            if (byte.empty()) return false;
            *head += byte;
        }
        const size_t at = head->find("Content-Length: ");
        if (at == std::string::npos) return false;
        const size_t length = std::stoul(head->substr(at + 16));
        *body = read(length, timeoutMs);
        return body->size() == length;
    }

    // Whatever arrives within waitMs; also notes a close by the peer.
    std::string readFor(int waitMs) {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < deadline && !peerClosed_) {
            data += read(65536, 20);
        }
        return data;
    }

    bool waitPeerClosed(int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!peerClosed_ && std::chrono::steady_clock::now() < deadline) read(65536, 50);
        return peerClosed_;
    }

    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    void closeClient() {
        if (client_ >= 0) close(client_);
        client_ = -1;
        peerClosed_ = false;
    }

    int clientSocket() const { return client_; }

  private:
    static bool waitReadable(int fd, int timeoutMs) {
        pollfd poller{fd, POLLIN, 0};
        return poll(&poller, 1, timeoutMs) > 0;
    }

    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    bool peerClosed_ = false;
};

// A listener on 127.0.0.1 whose accept queue is kept full: the kernel drops
// every further SYN, so a connect to it neither succeeds nor fails until the
// connecting side gives up. Nothing leaves the machine.
class SilentListener {
  public:
    SilentListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 0);  // room for one connection nobody accepts
        socklen_t length = sizeof(address);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        filler_ = socket(AF_INET, SOCK_STREAM, 0);
        filled_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~SilentListener() {
        close(filler_);
        close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // The one queued connection is in: from now on SYNs go unanswered.
    bool filled() const { return filled_; }
    std::string url(const std::string& path = "/test/") const {
        return "127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    int listener_ = -1;
    int filler_ = -1;
    uint16_t port_ = 0;
    bool filled_ = false;
};
