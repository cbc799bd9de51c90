// How the relay is set up: where it listens, how many streamers and viewers
// it takes, the size limits of a request and the time limits of a
// connection. The command line sets the first ones; tests set them all.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace relay {

// Receives one line per connection event, without its line feed.
using LogFn = std::function<void(const std::string& line)>;

struct RelayOptions {
    std::string ingestAddress = "127.0.0.1";
    uint16_t ingestPort = 9000;  // 0: any free port
    std::string viewerAddress = "127.0.0.1";
    uint16_t viewerPort = 9001;
    uint32_t maxStreamers = 16;
    uint32_t maxViewers = 1000;
    uint32_t maxHeadBytes = 8192;
    // The client's largest frames pass 64 KiB: a blank 640 x 480 camera
    // picture is an 85 717-byte payload. This takes a 200-column picture of
    // up to 217 rows.
    uint32_t maxBodyBytes = 256 * 1024;
    // From accepting a streamer to the end of its opening request.
    std::chrono::milliseconds openingTimeout{10000};
    // From the first byte of a later request to its last. A streamer may
    // stay silent between requests for as long as it likes: a paused one
    // sends nothing.
    std::chrono::milliseconds requestTimeout{30000};
    // After a refusal or a close command, for the streamer to hang up.
    std::chrono::milliseconds lingerTimeout{5000};
    // Viewer port: for each request of a page, and for a WebSocket hand-shake.
    std::chrono::milliseconds httpTimeout{30000};
    // A watching page that answers nothing for this long (not even the ping
    // sent at half of it) is let go: it would hold a viewer slot, and keep
    // the stream resumed, for nobody.
    std::chrono::milliseconds viewerTimeout{30000};
    LogFn log;  // empty: standard error
};

enum class OptionsOutcome { Run, Help, Error };

// Reads the command line into options (which keep their values for what it
// does not name). On Error, error says what was wrong.
OptionsOutcome parseOptions(int argc, const char* const* argv, RelayOptions* options,
                            std::string* error);

std::string usageText();

}  // namespace relay
