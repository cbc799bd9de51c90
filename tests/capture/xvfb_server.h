// A private X server for tests and benchmarks: Xvfb on a display number it
// picks itself (-displayfd), so runs in parallel never collide. Stopped and
// reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/stop_child.h"

extern char** environ;

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts a server with one screen of `geometry` ("1366x200x24"). Returns
    // false, with the reason in *error, when it does not come up.
    bool start(const char* geometry, std::string* error) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            *error = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string screen = geometry;
        char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),         const_cast<char*>("-screen"),
                        const_cast<char*>("0"),         screen.data(),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                        const_cast<char*>("-noreset"),  nullptr};
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        if (spawned != 0) {
            ::close(pipeFds[0]);
            pid_ = -1;
            *error = std::string("cannot run Xvfb: ") + std::strerror(spawned);
            return false;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd readable{pipeFds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&readable, 1, 20000) > 0) {
            char chunk[16];
            const ssize_t got = ::read(pipeFds[0], chunk, sizeof(chunk));
            if (got <= 0) break;
            number.append(chunk, size_t(got));
        }
        ::close(pipeFds[0]);
        const size_t end = number.find('\n');
        if (end == std::string::npos || end == 0) {
            *error = std::string("Xvfb did not report a display number");
            stop();
            return false;
        }
        display_ = std::string(1, ':').append(number, 0, end);
        return true;
    }

    const std::string& display() const { return display_; }

    void stop() {
        if (pid_ <= 0) return;
        stopChild(pid_);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};
