// A private D-Bus bus for tests: dbus-daemon with a configuration of our
// own (a socket in a temporary folder, no service activation, everything
// allowed), so that no desktop portal of the machine can answer. Stopped,
// reaped and its folder removed when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/ready_child.h"

class PrivateBus {
  public:
    PrivateBus() = default;
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Returns false, with the reason in *error, when the bus does not come up.
    bool start(std::string* error) {
        char pattern[] = "/tmp/sorrel-bus-XXXXXX";
        if (!mkdtemp(pattern)) {
            *error = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        folder_ = pattern;
        const std::string config = folder_ + "/bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC "
               "\"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
            << "<listen>unix:dir=" << folder_ << "</listen>"
            << "<auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        const std::string configArgument = "--config-file=" + config;
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=3"),
                        nullptr};
        // The daemon prints its address once it accepts connections.
        return startReadyChild(argv, &pid_, &address_, error);
    }

    const std::string& address() const { return address_; }

    void stop() {
        if (pid_ > 0) {
            stopChild(pid_);
            pid_ = -1;
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            folder_.clear();
        }
    }

  private:
    pid_t pid_ = -1;
    std::string folder_;
    std::string address_;
};
