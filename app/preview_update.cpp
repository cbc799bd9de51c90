#include "app/preview_update.h"

PreviewUpdate choosePreviewUpdate(PaneShape pane, uint32_t previewBytes, uint32_t rows,
                                  uint32_t columns) {
    if (previewBytes <= 1) return PreviewUpdate::Nothing;
    // A text that is not of the grid's shape is shown as it is, whole.
    const uint32_t units = (previewBytes - 1) / 2;
    if (rows == 0 || units != previewTextUnits(rows, columns)) return PreviewUpdate::Replace;
    if (pane.lines != rows || pane.characters != rows * columns) return PreviewUpdate::Replace;
    return PreviewUpdate::CopyOver;
}
