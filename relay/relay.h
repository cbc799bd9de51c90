// The relay as a whole: two listening ports and one io thread that runs
// every session. start binds both ports before it returns, so a caller that
// asked for port 0 can read the ports it got.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relay/options.h"

namespace relay {

struct RelayStats {
    struct ChannelStats {
        std::string name;
        std::string state;
        bool streaming = false;
        uint32_t viewers = 0;
        uint64_t frames = 0;
        uint64_t rejectedFrames = 0;
    };
    std::vector<ChannelStats> channels;
    uint32_t streamers = 0;
    uint32_t viewers = 0;
    uint32_t ingestConnections = 0;
    uint32_t viewerConnections = 0;
    uint64_t framesSkipped = 0;
    const ChannelStats* channel(const std::string& name) const;
};

class Relay {
  public:
    Relay();
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // Returns false, with error set, when a port cannot be bound or no
    // token can be drawn; nothing is left running then.
    bool start(const RelayOptions& options, std::string* error);
    // Closes every connection and joins the io thread. Safe to repeat.
    void stop();

    uint16_t ingestPort() const;
    uint16_t viewerPort() const;
    const std::string& token() const;
    // A snapshot taken on the io thread.
    RelayStats stats() const;

  private:
    struct Core;
    std::unique_ptr<Core> core_;
};

}  // namespace relay
