// A plain blocking TCP connection to 127.0.0.1 for saying exactly the bytes
// a test wants, hostile ones included, and for reading what comes back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class RawConnection {
  public:
    explicit RawConnection(uint16_t port, int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // False once the peer has gone.
    bool send(std::string_view bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Up to count bytes; fewer when the peer closes or time runs out.
    std::string read(size_t count, int timeoutMs = 10000) {
        std::string data;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (data.size() < count && !peerClosed_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd poller{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&poller, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[65536];
            const size_t want =
                count - data.size() < sizeof(chunk) ? count - data.size() : sizeof(chunk);
            const ssize_t got = recv(fd_, chunk, want, 0);
            if (got <= 0) {
                peerClosed_ = true;
                break;
            }
            data.append(chunk, static_cast<size_t>(got));
        }
        return data;
    }

    // Reads until the peer closes; false when it has not closed in time.
    bool readUntilClosed(std::string* data = nullptr, int timeoutMs = 10000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string all;
        while (!peerClosed_ && std::chrono::steady_clock::now() < deadline)
            all += read(1 << 20, 50);
        if (data) *data = all;
        return peerClosed_;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool peerClosed_ = false;
};
