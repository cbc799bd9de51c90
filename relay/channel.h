// One channel: its streamer, its viewers, and the latest of everything a
// viewer who arrives now must be shown at once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

class IngestSession;
class ViewerSocket;

// Messages are shared by every viewer they go to and never change.
using SharedText = std::shared_ptr<const std::string>;

// A watch page receives text frames whose first character says what the
// rest is: the stream's state word, the away text (empty: none), or the
// latest camera or screen fragment exactly as the streamer sent it.
enum class ViewerMessage : uint8_t { State = 0, Away = 1, Camera = 2, Screen = 3 };
inline constexpr size_t kViewerMessageKinds = 4;
inline constexpr char kViewerMessagePrefix[kViewerMessageKinds] = {'t', 'a', 'c', 's'};

SharedText viewerMessage(ViewerMessage kind, std::string_view content);

struct Channel {
    std::string name;
    std::shared_ptr<IngestSession> streamer;
    std::vector<std::shared_ptr<ViewerSocket>> viewers;
    std::array<SharedText, kViewerMessageKinds> latest;
    // Set by the operator, for the current streamer only.
    bool operatorHold = false;
    int32_t cameraDemand = 1;
    bool everStreamed = false;
    uint64_t frames = 0;          // accepted from the streamers
    uint64_t rejectedFrames = 0;  // not text-art fragments, never shown
};

// "waiting" (no streamer yet), "live", "paused" (by the operator) or
// "ended" (the streamer has gone).
std::string_view stateWord(const Channel& channel);

}  // namespace relay
