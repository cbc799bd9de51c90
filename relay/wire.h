// The facts of the streaming wire that the relay shares with the desktop
// client: what a payload's first bytes say, what a control message holds,
// and which characters a text-art fragment is made of. Everything else about
// the wire the relay implements on its own.
#pragma once

#include <cstdint>
#include <string_view>

namespace relay {

// Byte 0 of every payload after the opening request; byte 1 is always 0.
enum class PayloadKind : uint8_t {
    CameraFrame = 0,
    ScreenFrame = 1,
    AwayMessage = 2,
    Disconnect = 3,
};
inline constexpr uint32_t kPayloadHeaderBytes = 2;

// Byte 0 of a control message (the body of a response to the client).
enum class ServerCommand : uint8_t {
    Pause = 0,
    Resume = 1,
    Close = 2,
};
// A Resume carries the camera demand in bytes 6 to 9, most significant
// first; the relay sends every command at this length.
inline constexpr uint32_t kControlMessageBytes = 10;
inline constexpr uint32_t kCameraDemandOffset = 6;

// The glyphs a frame may hold: the renderer's 70 candidates. A space cell is
// written as kSpaceCell, and kRowBreak ends every row but the last.
inline constexpr std::string_view kCandidateGlyphs =
    " #,.0123456789:;@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz$";
inline constexpr std::string_view kSpaceCell = "&nbsp;";
inline constexpr std::string_view kRowBreak = "<br/>";

// The client's preset URL names this channel on the default ingest port.
inline constexpr std::string_view kPresetChannel = "test";

}  // namespace relay
