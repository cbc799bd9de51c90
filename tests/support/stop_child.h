// Ends a child process the tests started: SIGTERM, a bounded wait, then
// SIGKILL, so a wedged server never hangs the test run at tear-down.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

inline void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
