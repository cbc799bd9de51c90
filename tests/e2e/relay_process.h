// sorrel-relay as its own process on free ports of 127.0.0.1, as a user
// starts it: the test learns the ports and the operator token from what the
// relay prints at start-up, and keeps its log for failure messages.
#pragma once

#include <regex>
#include <string>

#include "tests/e2e/child_process.h"
#include "tests/relay/test_viewer.h"

namespace test_e2e {

class RelayProcess {
  public:
    // Starts the binary with its output in the folder. Returns false with
    // the reason in *error.
    bool start(const std::string& binary, const std::string& folder, std::string* error) {
        outputFile_ = folder + "/relay.out";
        logFile_ = folder + "/relay.log";
        if (!process_.start({binary, "--ingest", "127.0.0.1:0", "--viewers", "127.0.0.1:0"},
                            environmentWith({}), outputFile_, logFile_, error)) {
            return false;
        }
        const std::regex ingest(R"(Stream to:\s+127\.0\.0\.1:(\d+)/)");
        const std::regex viewers(R"(Watch at:\s+http://127\.0\.0\.1:(\d+)/)");
        const std::regex token(R"(Operator token:\s+([0-9A-Za-z]+)\n)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && process_.running()) {
            const std::string printed = fileText(outputFile_);
            std::smatch ingestMatch, viewersMatch, tokenMatch;
            if (std::regex_search(printed, ingestMatch, ingest) &&
                std::regex_search(printed, viewersMatch, viewers) &&
                std::regex_search(printed, tokenMatch, token)) {
                ingestPort_ = static_cast<uint16_t>(std::stoul(ingestMatch[1]));
                viewerPort_ = static_cast<uint16_t>(std::stoul(viewersMatch[1]));
                token_ = tokenMatch[1];
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        *error = "the relay printed no addresses and token: " + fileText(outputFile_) +
                 fileText(logFile_);
        return false;
    }

    uint16_t ingestPort() const { return ingestPort_; }
    uint16_t viewerPort() const { return viewerPort_; }
    std::string log() const { return fileText(logFile_); }

    // The operator's command on a channel, with the token; true when done.
    bool control(const std::string& channel, const std::string& command) {
        return test_relay::httpRequest(viewerPort_, test_relay::http::verb::post,
                                       "/control/" + channel + "/" + command, "Bearer " + token_)
                   .status == 200;
    }

    // Whether the relay lists the channel as having a streamer.
    bool lists(const std::string& channel) {
        const test_relay::HttpReply reply =
            test_relay::httpRequest(viewerPort_, test_relay::http::verb::get, "/api/channels");
        return reply.body.find("\"name\":\"" + channel + "\"") != std::string::npos;
    }

  private:
    ChildProcess process_;
    std::string outputFile_;
    std::string logFile_;
    uint16_t ingestPort_ = 0;
    uint16_t viewerPort_ = 0;
    std::string token_;
};

}  // namespace test_e2e
