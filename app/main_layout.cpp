/*
 * Computes every control rectangle as fixed offsets from the client width and height.
 */
#include "app/main_layout.h"

#include <algorithm>

namespace {

ControlRect rect(int x, int y, int width, int height) {
    // Clamping means a window that is too small yields empty controls instead of negative sizes.
    return ControlRect{x, y, std::max(width, 0), std::max(height, 0)};
}

}  // namespace

MainLayout layoutMainWindow(int w, int h) {
    MainLayout layout;
    layout.urlBox = rect(8, 8, w - 84, kUrlBoxHeight);
    // The pane ends 36 pixels above the bottom; for h = 600 it spans y = 36 to 564.
    layout.previewEdit = rect(8, 36, w - 244, h - 72);
    layout.connectButton = rect(w - 68, 6, 60, 22);
    layout.previewButton = rect(w - 228, 38, 90, 24);
    layout.cameraBox = rect(w - 130, 38, 122, 24);
    layout.screenBox = rect(w - 130, 66, 122, 24);
    layout.awayBox = rect(w - 228, 66, 90, 24);
    layout.messageList = rect(w - 228, 94, 220, h - 130);
    return layout;
}
