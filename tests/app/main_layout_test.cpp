// The main window's control geometry for any client size.
#include "app/main_layout.h"

#include <gtest/gtest.h>

namespace {

int right(const ControlRect& r) {
    return r.x + r.width;
}
int bottom(const ControlRect& r) {
    return r.y + r.height;
}

TEST(MainLayout, TheRightStripAndThePaneFollowTheClientSize) {
    for (const auto& [w, h] : {std::pair{704, 541}, std::pair{1000, 700}, std::pair{1920, 1040}}) {
        SCOPED_TRACE(::testing::Message() << w << " x " << h);
        const MainLayout layout = layoutMainWindow(w, h);
        // The strip is 228 pixels wide: 220 of list and an 8-pixel margin.
        EXPECT_EQ(layout.messageList.x, w - 228);
        EXPECT_EQ(right(layout.messageList), w - 8);
        EXPECT_EQ(layout.previewButton.x, w - 228);
        EXPECT_EQ(layout.awayBox.x, w - 228);
        EXPECT_EQ(right(layout.cameraBox), w - 8);
        EXPECT_EQ(right(layout.screenBox), w - 8);
        // The pane is 72 pixels shorter than the client area, 8 pixels
        // clear of the strip.
        EXPECT_EQ(layout.previewEdit.height, h - 72);
        EXPECT_EQ(layout.previewEdit.x, 8);
        EXPECT_EQ(layout.previewEdit.y, 36);
        EXPECT_EQ(right(layout.previewEdit), w - 236);
        EXPECT_EQ(bottom(layout.messageList), h - 36);
        // The URL box leaves room for the connect button on its right.
        EXPECT_EQ(right(layout.urlBox), w - 76);
        EXPECT_EQ(right(layout.connectButton), w - 8);
        EXPECT_LE(bottom(layout.urlBox), layout.previewEdit.y);
    }
}

TEST(MainLayout, ATinyWindowGetsNoNegativeSizes) {
    const MainLayout layout = layoutMainWindow(50, 40);
    for (const ControlRect& r : {layout.urlBox, layout.previewEdit, layout.messageList}) {
        EXPECT_GE(r.width, 0);
        EXPECT_GE(r.height, 0);
    }
}

}  // namespace
