// A private PipeWire daemon for tests and benchmarks: its runtime folder
// (socket and lock) and its configuration home live in a temporary folder,
// so it never meets the desktop's daemon. Stopped, reaped and its folder
// removed when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/stop_child.h"

// The class owns the spawned process and the temporary folder. stop(), which the destructor also
// runs, clears both.
class PipeWireDaemon {
  public:
    PipeWireDaemon() = default;
    ~PipeWireDaemon() { stop(); }
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // Returns false, with the reason in *error, when the daemon does not
    // come up within 20 s.
    bool start(std::string* error) {
        // mkdtemp fills in the XXXXXX part in place. folder_ is set only once the folder exists.
        char pattern[] = "/tmp/sorrel-pipewire-XXXXXX";
        if (!mkdtemp(pattern)) {
            *error = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        folder_ = pattern;
        const std::string runtime = "XDG_RUNTIME_DIR=" + folder_;
        const std::string pipewireRuntime = "PIPEWIRE_RUNTIME_DIR=" + folder_;
        const std::string config = "XDG_CONFIG_HOME=" + folder_ + "/config";
        // The child gets only PATH and the three folder variables, so no inherited variable can
        // lead it to the desktop's runtime folder.
        char* environment[] = {const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"),
                               const_cast<char*>(runtime.c_str()),
                               const_cast<char*>(pipewireRuntime.c_str()),
                               const_cast<char*>(config.c_str()), nullptr};
        char* argv[] = {const_cast<char*>("pipewire"), nullptr};
        const std::string log = folder_ + "/daemon.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdin reads from /dev/null. stdout goes to the log in the folder, and stderr is
        // duplicated onto it so both streams end up in daemonLog().
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawnp returns its error number instead of setting errno, which is why strerror
        // takes spawned.
        const int spawned = posix_spawnp(&pid_, "pipewire", &actions, nullptr, argv, environment);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            *error = std::string("cannot run pipewire: ") + std::strerror(spawned);
            return false;
        }
        // The daemon counts as up once its socket accepts a connection. It is probed every 20 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = connectSocket();
            if (fd >= 0) {
                ::close(fd);
                return true;
            }
            // WNOHANG reaps a daemon that has already exited without blocking. Resetting pid_
            // keeps stop() from signalling a reaped process.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                *error = "pipewire exited: " + daemonLog();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        *error = "pipewire did not open its socket: " + daemonLog();
        // The log is read before stop(), because stop() deletes the folder that holds it.
        stop();
        return false;
    }

    // A new connection to the daemon, as a screen-cast portal hands one
    // out; -1 when it cannot be made.
    int connectSocket() const {
        const std::string path = folder_ + "/pipewire-0";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must fit in sun_path together with its terminating NUL.
        if (path.size() >= sizeof(address.sun_path)) return -1;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        // The caller owns the returned descriptor and must close it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    std::string daemonLog() const {
        // If the log is missing the stream stays empty, so the result is an empty string.
        std::ifstream in(folder_ + "/daemon.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Calling stop() again does nothing, because each step clears the state it checks.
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
};
