// When a rendered preview may be copied over the pane's lines, and when the
// pane's whole text must be replaced instead.
#include "app/preview_update.h"

#include <gtest/gtest.h>

namespace {

// 68 x 180 grid: kBytes = 2 * previewTextUnits(68, 180) + 1.
constexpr uint32_t kRows = 68;
constexpr uint32_t kColumns = 180;
// The writer's result for a 68 x 180 grid: the text's bytes plus one.
constexpr uint32_t kBytes = 2 * previewTextUnits(kRows, kColumns) + 1;

// CopyOver is expected only where the pane's shape and the preview's byte count all match the
// grid. A changed line count, an extra character, a grown grid, or a byte count two short each
// force Replace. Zero bytes, or one byte (only the terminator), means Nothing, even over a
// matching pane.
TEST(PreviewUpdate, Decisions) {
    struct Case {
        const char* what;
        PaneShape pane;
        uint32_t previewBytes;
        uint32_t rows;
        uint32_t columns;
        PreviewUpdate expected;
    };
    const Case cases[] = {
        {"the pane holds the grid",
         {kRows, kRows * kColumns},
         kBytes,
         kRows,
         kColumns,
         PreviewUpdate::CopyOver},
        {"the user typed a character",
         {kRows, kRows * kColumns + 1},
         kBytes,
         kRows,
         kColumns,
         PreviewUpdate::Replace},
        {"the user joined two lines",
         {kRows - 1, kRows * kColumns},
         kBytes,
         kRows,
         kColumns,
         PreviewUpdate::Replace},
        {"the camera's grid grew",
         {kRows, kRows * kColumns},
         2 * previewTextUnits(70, 190) + 1,
         70,
         190,
         PreviewUpdate::Replace},
        {"an empty pane", {1, 0}, kBytes, kRows, kColumns, PreviewUpdate::Replace},
        {"a text not of the grid's shape",
         {kRows, kRows * kColumns},
         kBytes - 2,
         kRows,
         kColumns,
         PreviewUpdate::Replace},
        {"no preview written",
         {kRows, kRows * kColumns},
         0,
         kRows,
         kColumns,
         PreviewUpdate::Nothing},
        {"an empty preview", {kRows, kRows * kColumns}, 1, kRows, kColumns, PreviewUpdate::Nothing},
        {"a one-row grid", {1, kColumns}, 2 * kColumns + 1, 1, kColumns, PreviewUpdate::CopyOver},
    };
    // Each case is checked independently; its description is printed when the decision differs.
    for (const Case& c : cases) {
        EXPECT_EQ(choosePreviewUpdate(c.pane, c.previewBytes, c.rows, c.columns), c.expected)
            << c.what;
    }
}

}  // namespace
