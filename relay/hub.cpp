/*
 * Keeps each channel's streamer, its viewers and the latest message of every viewer kind, so a
 * viewer who joins late is replayed the current picture and state. Sessions call in when they
 * attach, detach, publish or are commanded; each change republishes the state word only if it
 * changed, and recomputes the streamer's demand from hold, camera demand and viewer count. A
 * channel is erased once it has neither streamer nor viewers, which destroys it, so a Channel
 * pointer is unusable after detachStreamer or removeViewer.
 */
#include "relay/hub.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "relay/channel_name.h"
#include "relay/control_message.h"
#include "relay/ingest_session.h"
#include "relay/viewer_socket.h"

namespace relay {

// A configured log callback gets the bare line; otherwise the line goes to stderr after the local
// time to the millisecond, e.g. 14:03:07.042, the milliseconds being the epoch count modulo 1000.
void Hub::log(const std::string& line) const {
    if (options.log) {
        options.log(line);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    std::fprintf(stderr, "%02d:%02d:%02d.%03d sorrel-relay: %s\n", local.tm_hour, local.tm_min,
                 local.tm_sec, static_cast<int>(millis), line.c_str());
}

// The map's std::less<> comparator lets a string_view be looked up without building a std::string.
Channel* Hub::find(std::string_view name) {
    const auto found = channels.find(name);
    return found == channels.end() ? nullptr : found->second.get();
}

Channel* Hub::findOrCreate(std::string_view name) {
    assert(isChannelName(name));
    if (Channel* channel = find(name)) return channel;
    auto channel = std::make_unique<Channel>();
    channel->name = std::string(name);
    // A new channel gets a State message at once, so the first viewer is always replayed one.
    channel->latest[static_cast<size_t>(ViewerMessage::State)] =
        viewerMessage(ViewerMessage::State, stateWord(*channel));
    // The Channel sits on the heap, so this pointer stays valid after the unique_ptr moves into
    // the map, until the entry is erased.
    Channel* raw = channel.get();
    channels.emplace(channel->name, std::move(channel));
    return raw;
}

void Hub::releaseIfUnused(Channel* channel) {
    if (channel->streamer || !channel->viewers.empty()) return;
    // Erasing destroys the Channel; the caller's pointer dangles from here on.
    channels.erase(channel->name);
}

void Hub::publish(Channel* channel, ViewerMessage kind, SharedText text) {
    // Current viewers are offered the message before it becomes the latest one, which addViewer
    // replays to later viewers.
    for (const auto& viewer : channel->viewers) viewer->offer(kind, text);
    channel->latest[static_cast<size_t>(kind)] = std::move(text);
}

void Hub::refreshState(Channel* channel) {
    const std::string_view word = stateWord(*channel);
    const SharedText& shown = channel->latest[static_cast<size_t>(ViewerMessage::State)];
    // The stored message holds one byte ahead of the word, hence substr(1); an unchanged word
    // publishes nothing.
    if (shown && std::string_view(*shown).substr(1) == word) return;
    publish(channel, ViewerMessage::State, viewerMessage(ViewerMessage::State, word));
}

void Hub::refreshDemand(Channel* channel) {
    // With no streamer there is nobody to tell; attachStreamer recomputes the demand.
    if (!channel->streamer) return;
    channel->streamer->setDemand(
        demandFor(channel->operatorHold, channel->viewers.size(), channel->cameraDemand));
}

void Hub::attachStreamer(Channel* channel, std::shared_ptr<IngestSession> streamer) {
    assert(!channel->streamer);
    channel->streamer = std::move(streamer);
    // Each new streamer starts unheld with camera demand 1, whatever the previous streamer on this
    // channel left.
    channel->operatorHold = false;
    channel->cameraDemand = 1;
    channel->everStreamed = true;
    ++streamers;
    publishAway(channel, "");
    refreshState(channel);
    refreshDemand(channel);
}

void Hub::detachStreamer(Channel* channel) {
    assert(channel->streamer);
    channel->streamer.reset();
    --streamers;
    // State goes out before the release so remaining viewers hear it; with none left the channel
    // is freed.
    refreshState(channel);
    releaseIfUnused(channel);
}

void Hub::publishFrame(Channel* channel, PayloadKind kind, std::string_view fragment) {
    ++channel->frames;
    // Frames coming again mean the streamer is back.
    publishAway(channel, "");
    const ViewerMessage message =
        kind == PayloadKind::CameraFrame ? ViewerMessage::Camera : ViewerMessage::Screen;
    publish(channel, message, viewerMessage(message, fragment));
}

void Hub::publishAway(Channel* channel, std::string_view text) {
    const SharedText& shown = channel->latest[static_cast<size_t>(ViewerMessage::Away)];
    // With no away message shown yet the current text counts as empty, so clearing an already
    // clear channel sends nothing.
    const std::string_view current = shown ? std::string_view(*shown).substr(1) : "";
    if (current == text) return;
    publish(channel, ViewerMessage::Away, viewerMessage(ViewerMessage::Away, text));
}

Channel* Hub::addViewer(std::string_view name, const std::shared_ptr<ViewerSocket>& viewer) {
    Channel* channel = findOrCreate(name);
    // The viewer is listed before refreshDemand counts it, so going from zero to one viewer
    // resumes a streamer that is not held.
    channel->viewers.push_back(viewer);
    // Replay runs in kind order and skips kinds never published.
    for (size_t kind = 0; kind < kViewerMessageKinds; ++kind) {
        if (channel->latest[kind])
            viewer->offer(static_cast<ViewerMessage>(kind), channel->latest[kind]);
    }
    refreshDemand(channel);
    return channel;
}

void Hub::removeViewer(Channel* channel, const ViewerSocket* viewer) {
    auto& list = channel->viewers;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const auto& each) { return each.get() == viewer; });
    assert(found != list.end());
    *found = std::move(list.back());
    list.pop_back();
    refreshDemand(channel);
    releaseIfUnused(channel);
}

bool Hub::command(std::string_view name, OperatorCommand command, int32_t camera) {
    Channel* channel = find(name);
    if (!channel || !channel->streamer) return false;
    switch (command) {
        case OperatorCommand::Pause:
            channel->operatorHold = true;
            break;
        case OperatorCommand::Resume:
            channel->operatorHold = false;
            // The camera value is stored as given and reaches the streamer in its Resume message.
            channel->cameraDemand = camera;
            break;
        case OperatorCommand::Close: {
            // The session leaves the channel itself, which may free it; the
            // copy keeps the session alive while it does.
            const std::shared_ptr<IngestSession> streamer = channel->streamer;
            streamer->closeByOperator();
            return true;
        }
    }
    // Only Pause and Resume get here; Close returned above because the channel may already be
    // gone.
    refreshState(channel);
    refreshDemand(channel);
    return true;
}

std::string Hub::liveChannelsJson() const {
    std::string json = "{\"channels\":[";
    bool first = true;
    // Map order sorts the list by channel name; channels with only viewers are left out.
    for (const auto& [name, channel] : channels) {
        if (!channel->streamer) continue;
        // Channel names need no escaping in JSON: letters, digits, "-", "_".
        assert(isChannelName(name));
        if (!first) json += ',';
        first = false;
        json += "{\"name\":\"" + name + "\",\"state\":\"" + std::string(stateWord(*channel)) +
                "\",\"viewers\":" + std::to_string(channel->viewers.size()) + "}";
    }
    json += "]}";
    return json;
}

void Hub::shutdown() {
    for (auto& [name, channel] : channels) {
        // Sessions are dropped before the map is cleared, so no Channel is destroyed still holding
        // them.
        channel->streamer.reset();
        channel->viewers.clear();
    }
    channels.clear();
}

}  // namespace relay
