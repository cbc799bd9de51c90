#include "relay/channel.h"

namespace relay {

SharedText viewerMessage(ViewerMessage kind, std::string_view content) {
    auto text = std::make_shared<std::string>();
    text->reserve(content.size() + 1);
    *text += kViewerMessagePrefix[static_cast<size_t>(kind)];
    text->append(content);
    return text;
}

std::string_view stateWord(const Channel& channel) {
    if (channel.streamer) return channel.operatorHold ? "paused" : "live";
    return channel.everStreamed ? "ended" : "waiting";
}

}  // namespace relay
