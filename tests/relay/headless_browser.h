// Headless Chromium on a page, watched through its DevTools protocol: the
// test asks the live page for its state with Runtime.evaluate. The browser
// runs in its own process group with a fresh profile in a temporary folder,
// and both go when the test ends.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/relay/test_viewer.h"

inline constexpr const char* kChromium = "/usr/bin/chromium";

// The JSON string that starts at text[at] (its opening quote), decoded.
inline std::optional<std::string> jsonString(const std::string& text, size_t at) {
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    std::string out;
    const auto put = [&](uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                if (i + 4 >= text.size()) return std::nullopt;
                uint32_t unit =
                    static_cast<uint32_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
                i += 4;
                if (unit >= 0xD800 && unit <= 0xDBFF && text.compare(i + 1, 2, "\\u") == 0) {
                    const uint32_t low =
                        static_cast<uint32_t>(std::stoul(text.substr(i + 3, 4), nullptr, 16));
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                put(unit);
                break;
            }
            default:
                out += text[i];
                break;  // \" \\ \/
        }
    }
    return std::nullopt;
}

// Escapes a JavaScript expression for a JSON string.
inline std::string jsonQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

class HeadlessBrowser {
  public:
    ~HeadlessBrowser() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            int status;
            for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        if (!profile_.empty()) std::filesystem::remove_all(profile_);
    }

    // Starts the browser on the page and attaches to it. Returns false with
    // a reason in *error.
    bool open(const std::string& url, std::string* error) {
        if (access(kChromium, X_OK) != 0) {
            *error = std::string(kChromium) + " is missing (tools/install-deps.sh installs it)";
            return false;
        }
        char pattern[] = "/tmp/sorrel-relay-browser-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        profile_ = pattern;
        const std::vector<std::string> arguments = {kChromium,
                                                    "--headless",
                                                    "--no-sandbox",
                                                    "--disable-gpu",
                                                    "--disable-quic",
                                                    "--no-first-run",
                                                    "--disable-background-networking",
                                                    "--disable-component-update",
                                                    "--disable-sync",
                                                    "--user-data-dir=" + profile_,
                                                    "--remote-debugging-port=0",
                                                    "--window-size=1400,1000",
                                                    url};
        // Spawned, not forked: the test process runs other threads.
        const std::string log = profile_ + "/browser.log";
        std::vector<char*> argv;
        for (const std::string& each : arguments) argv.push_back(const_cast<char*>(each.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int spawned =
            posix_spawn(&pid_, kChromium, &files, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            pid_ = -1;
            *error = "could not start the browser";
            return false;
        }

        // The browser writes its DevTools port into the profile.
        uint16_t port = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (port == 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(profile_ + "/DevToolsActivePort");
            int value = 0;
            if (file >> value)
                port = static_cast<uint16_t>(value);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (port == 0) {
            *error = "the browser did not open its DevTools port";
            return false;
        }
        // The page target's own WebSocket.
        std::string path;
        while (path.empty() && std::chrono::steady_clock::now() < deadline) {
            const test_relay::HttpReply list =
                test_relay::httpRequest(port, test_relay::http::verb::get, "/json/list");
            const size_t page = list.body.find("\"url\": \"" + url + "\"");
            const std::string key = "\"webSocketDebuggerUrl\": ";
            const size_t at = page == std::string::npos ? page : list.body.find(key, page);
            if (at != std::string::npos) {
                const std::optional<std::string> address = jsonString(list.body, at + key.size());
                if (address) path = address->substr(address->find("/devtools/"));
            }
            if (path.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (path.empty() || !devtools_.openPath(port, path)) {
            *error = "could not attach to the page";
            return false;
        }
        return true;
    }

    // The page's value of a JavaScript expression, as a string; nothing
    // when the page does not answer.
    std::optional<std::string> evaluate(const std::string& expression) {
        const int id = ++lastId_;
        const std::string request = "{\"id\":" + std::to_string(id) +
                                    ",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":" +
                                    jsonQuoted("String(" + expression + ")") +
                                    ",\"returnByValue\":true}}";
        if (!devtools_.send(request)) return std::nullopt;
        const std::string mark = "{\"id\":" + std::to_string(id) + ",";
        for (;;) {
            const std::optional<std::string> message = devtools_.next();
            if (!message) return std::nullopt;
            if (message->compare(0, mark.size(), mark) != 0) continue;
            const std::string key = "\"value\":";
            const size_t at = message->find(key);
            if (at == std::string::npos) return std::nullopt;
            return jsonString(*message, at + key.size());
        }
    }

  private:
    pid_t pid_ = -1;
    std::string profile_;
    test_relay::TestViewer devtools_;
    int lastId_ = 0;
};
