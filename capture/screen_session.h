// Whether the screen can be read over X11, judged from the environment the
// program was started in.
#pragma once

enum class ScreenSession {
    X11,        // an X display to read
    Wayland,    // X11 there is only XWayland, which shows X windows alone
    NoDisplay,  // nothing to read
};

// From $DISPLAY, $WAYLAND_DISPLAY and $XDG_SESSION_TYPE (null when unset).
ScreenSession screenSessionFor(const char* display, const char* waylandDisplay,
                               const char* sessionType);
