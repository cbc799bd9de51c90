/*
 * Classifies the session from three environment values: Wayland wins when WAYLAND_DISPLAY is
 * non-empty or the session type is exactly "wayland"; otherwise X11 needs a non-empty DISPLAY.
 */
#include "capture/screen_session.h"

#include <cstring>

namespace {

bool isSet(const char* value) {
    return value && *value;
}

}  // namespace

ScreenSession screenSessionFor(const char* display, const char* waylandDisplay,
                               const char* sessionType) {
    if (isSet(waylandDisplay) || (sessionType && std::strcmp(sessionType, "wayland") == 0)) {
        return ScreenSession::Wayland;
    }
    return isSet(display) ? ScreenSession::X11 : ScreenSession::NoDisplay;
}
