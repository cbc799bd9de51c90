// How a rendered preview reaches the preview pane. The pane is editable and
// the camera's frame size may change while it runs, so the text is copied
// over the pane's rows only while the pane still holds exactly the grid of
// the new picture; anything else replaces the pane's whole text.
#pragma once

#include <cstdint>

enum class PreviewUpdate : uint8_t {
    Nothing,   // no preview text to show
    CopyOver,  // overwrite the pane's rows in place
    Replace,   // set the pane's whole text
};

struct PaneShape {
    uint32_t lines;
    uint32_t characters;  // line ends not counted
};

// The units of a preview text of rows x columns: CR LF between rows.
constexpr uint32_t previewTextUnits(uint32_t rows, uint32_t columns) {
    return rows == 0 ? 0 : rows * (columns + 2) - 2;
}

// previewBytes is the preview writer's result: the text's bytes plus one.
PreviewUpdate choosePreviewUpdate(PaneShape pane, uint32_t previewBytes, uint32_t rows,
                                  uint32_t columns);
