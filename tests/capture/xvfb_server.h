// A private X server for tests and benchmarks: Xvfb on a display number it
// picks itself (-displayfd), so runs in parallel never collide. Stopped and
// reaped when the object goes.
#pragma once

#include <string>

#include "tests/support/ready_child.h"

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts a server with one screen of `geometry` ("1366x200x24"). Returns
    // false, with the reason in *error, when it does not come up.
    bool start(const char* geometry, std::string* error) {
        std::string screen = geometry;
        char* argv[] = {const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),         const_cast<char*>("-screen"),
                        const_cast<char*>("0"),         screen.data(),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                        const_cast<char*>("-noreset"),  nullptr};
        // The server writes its display number once it accepts connections.
        std::string number;
        if (!startReadyChild(argv, &pid_, &number, error)) return false;
        display_ = ":" + number;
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
