// Starts a server that says it is ready by writing one line to descriptor 3
// (Xvfb's -displayfd, dbus-daemon's --print-address=3), so tests wait for
// exactly that instead of sleeping. Its other output goes to /dev/null.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/stop_child.h"

extern char** environ;

// Runs argv (argv[0] looked up on PATH) and reads its first line from
// descriptor 3 within 20 s into *line. Returns false with the reason in
// *error, the child already stopped, when either fails.
inline bool startReadyChild(char* const argv[], pid_t* pid, std::string* line, std::string* error) {
    *pid = -1;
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
    const int spawned = posix_spawnp(pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        *pid = -1;
        *error = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    std::string text;
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && ::poll(&readable, 1, 20000) > 0) {
        char chunk[256];
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof(chunk));
        if (got <= 0) break;
        text.append(chunk, size_t(got));
    }
    ::close(pipeFds[0]);
    const size_t end = text.find('\n');
    if (end == std::string::npos || end == 0) {
        *error = std::string(argv[0]) + " did not say it was ready";
        stopChild(*pid);
        *pid = -1;
        return false;
    }
    *line = text.substr(0, end);
    return true;
}
