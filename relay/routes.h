// Which page, file or command a request target on the viewer port names.
// Kept apart from the sessions so the decision can be tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace relay {

enum class Route {
    IndexPage,    // "/": the list of live channels
    WatchPage,    // "/watch/<channel>"
    Asset,        // "/assets/<file>": a style sheet or script of the pages
    ChannelList,  // "/api/channels": the live channels as JSON
    LiveSocket,   // "/live/<channel>": the WebSocket a watch page reads
    Control,      // "/control/<channel>/<command>": operator only
    BadRequest,   // a control command with a query it cannot take
    NotFound,
};

enum class OperatorCommand { Pause, Resume, Close };

struct RouteMatch {
    Route route = Route::NotFound;
    std::string channel;  // WatchPage, LiveSocket, Control
    std::string asset;    // Asset
    OperatorCommand command = OperatorCommand::Pause;
    int32_t camera = 1;  // Resume: "?camera=N", 1 when not given
};

// A query is ignored except on a control command, where only Resume takes
// one, "camera=N" with N a signed 32-bit decimal.
RouteMatch matchRoute(std::string_view target);

}  // namespace relay
