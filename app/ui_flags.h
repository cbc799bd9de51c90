// The user's switches in the main window: set by the commands, read by the
// frame tick. Scoped, because the bare names are common words elsewhere.
#pragma once

#include <cstdint>

namespace UiFlag {
enum : uint8_t {
    Away = 0x01,     // check box "离开": nothing is sent
    Preview = 0x02,  // button "预览": the camera runs and the pane shows it
    Camera = 0x04,   // check box "摄像头": camera frames go out while the server asks
    Screen = 0x08,   // check box "屏幕": screen frames go out
};
}  // namespace UiFlag
