// What one 100 ms frame tick does, decided from the user's switches and the
// connection state alone, so that every combination is testable without a
// window, a camera or a screen. The main window carries the plan out.
#pragma once

#include <cstdint>

enum class TickSource : uint8_t {
    None,    // nothing is captured this tick
    Camera,  // a camera frame (only when the camera runs by then)
    Screen,
};

struct TickInputs {
    uint8_t uiFlags;       // UiFlag bits
    uint8_t flags;         // AppContext flags: Connected, ServerPaused
    int32_t cameraDemand;  // the server's camera value
    uint8_t alternation;   // bit 0 picks camera or screen when both run
    bool cameraRunning;
};

struct TickPlan {
    bool stopCamera;
    bool startCamera;
    TickSource source;
    bool renderPreview;   // ask the renderer for the preview text too
    bool send;            // hand the rendered frame to the stream client
    uint8_t alternation;  // keep this for the next tick
};

TickPlan planFrameTick(const TickInputs& inputs);
