/*
 * Maps a viewer-port request target to a RouteMatch by splitting it at the first '?' into path and
 * query and testing the path against fixed paths and prefixes. Channel routes must pass
 * isChannelName, and control paths also yield a command and, for resume only, a camera number from
 * the query. Anything unmatched or rejected stays the default NotFound match.
 */
#include "relay/routes.h"

#include <charconv>

#include "relay/channel_name.h"

namespace relay {
namespace {

bool takePrefix(std::string_view* text, std::string_view prefix) {
    // substr clamps to the text's length, so a text shorter than the prefix simply fails the
    // comparison.
    if (text->substr(0, prefix.size()) != prefix) return false;
    text->remove_prefix(prefix.size());
    return true;
}

RouteMatch channelRoute(Route route, std::string_view name) {
    RouteMatch match;
    // A name that fails the check yields the default NotFound match.
    if (!isChannelName(name)) return match;
    match.route = route;
    match.channel = std::string(name);
    return match;
}

bool parseCamera(std::string_view query, int32_t* camera) {
    if (!takePrefix(&query, "camera=") || query.empty()) return false;
    const char* end = query.data() + query.size();
    // from_chars fails on overflow, on a leading '+' and on an empty number, and stop != end
    // rejects trailing text: "camera=-2" gives -2, while "camera=3x" and "camera=1&x=2" fail.
    const auto [stop, error] = std::from_chars(query.data(), end, *camera);
    return error == std::errc() && stop == end;
}

RouteMatch controlRoute(std::string_view rest, std::string_view query, bool hasQuery) {
    // Everything after the first slash is the command, so "a/pause/x" names no command and is
    // NotFound.
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return RouteMatch{};
    RouteMatch match = channelRoute(Route::Control, rest.substr(0, slash));
    if (match.route == Route::NotFound) return match;
    const std::string_view command = rest.substr(slash + 1);
    if (command == "pause") {
        match.command = OperatorCommand::Pause;
    } else if (command == "resume") {
        match.command = OperatorCommand::Resume;
        // Resume returns early because it alone may take a query; a bad query keeps the channel
        // and command but marks the match BadRequest.
        if (hasQuery && !parseCamera(query, &match.camera)) match.route = Route::BadRequest;
        return match;
    } else if (command == "close") {
        match.command = OperatorCommand::Close;
    } else {
        return RouteMatch{};
    }
    // Pause and close refuse any query, even the empty one after a bare "?".
    if (hasQuery) match.route = Route::BadRequest;
    return match;
}

}  // namespace

RouteMatch matchRoute(std::string_view target) {
    const size_t mark = target.find('?');
    const bool hasQuery = mark != std::string_view::npos;
    const std::string_view query = hasQuery ? target.substr(mark + 1) : std::string_view{};
    // With no '?', mark is npos and substr keeps the whole target.
    std::string_view path = target.substr(0, mark);
    RouteMatch match;
    if (path == "/") {
        match.route = Route::IndexPage;
    } else if (path == "/api/channels") {
        match.route = Route::ChannelList;
    } else if (takePrefix(&path, "/watch/")) {
        match = channelRoute(Route::WatchPage, path);
    } else if (takePrefix(&path, "/live/")) {
        match = channelRoute(Route::LiveSocket, path);
    } else if (takePrefix(&path, "/control/")) {
        match = controlRoute(path, query, hasQuery);
    } else if (takePrefix(&path, "/assets/") && !path.empty() &&
               path.find('/') == std::string_view::npos) {
        match.route = Route::Asset;
        match.asset = std::string(path);
    }
    return match;
}

}  // namespace relay
