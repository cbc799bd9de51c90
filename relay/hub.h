// The relay's shared state: every channel and the counts the limits are
// checked against. It lives on the relay's one io thread, so nothing in it
// is locked; sessions reach it through a plain pointer and never from their
// destructors (the hub may be gone by then, at shutdown).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "relay/channel.h"
#include "relay/options.h"
#include "relay/routes.h"
#include "relay/wire.h"

namespace relay {

struct Hub {
    RelayOptions options;
    std::string token;
    std::map<std::string, std::unique_ptr<Channel>, std::less<>> channels;
    uint32_t streamers = 0;  // attached to a channel
    uint32_t viewers = 0;    // WebSockets, from the upgrade request to their close
    uint32_t ingestConnections = 0;
    uint32_t viewerConnections = 0;  // pages and WebSockets
    uint64_t framesSkipped = 0;      // replaced by a newer one before a slow viewer took them

    void log(const std::string& line) const;

    Channel* find(std::string_view name);
    Channel* findOrCreate(std::string_view name);
    // Forgets a channel that has neither a streamer nor a viewer.
    void releaseIfUnused(Channel* channel);

    void attachStreamer(Channel* channel, std::shared_ptr<IngestSession> streamer);
    void detachStreamer(Channel* channel);
    void publishFrame(Channel* channel, PayloadKind kind, std::string_view fragment);
    void publishAway(Channel* channel, std::string_view text);

    // Creates the channel when nobody streams on it yet, so a viewer may
    // open the page before the stream starts.
    Channel* addViewer(std::string_view name, const std::shared_ptr<ViewerSocket>& viewer);
    void removeViewer(Channel* channel, const ViewerSocket* viewer);

    // Returns false when the channel has no streamer.
    bool command(std::string_view name, OperatorCommand command, int32_t camera);

    // {"channels":[{"name":..,"state":..,"viewers":..},..]} for the channels
    // that have a streamer.
    std::string liveChannelsJson() const;

    // Drops every channel's hold on its sessions, before the io thread's
    // handlers (which own the sessions) are destroyed.
    void shutdown();

  private:
    void publish(Channel* channel, ViewerMessage kind, SharedText text);
    void refreshState(Channel* channel);
    void refreshDemand(Channel* channel);
};

}  // namespace relay
