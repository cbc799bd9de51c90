// Where the main window's eight controls sit for a client area of width w
// and height h: the URL box and, below it, the preview pane on the left; a
// 228-pixel strip on the right with the buttons, the check boxes and the
// message list; the connect button right of the URL box; a 30-pixel strip
// at the bottom left free for the status text.
#pragma once

struct ControlRect {
    int x;
    int y;
    int width;
    int height;
};

struct MainLayout {
    ControlRect urlBox;
    ControlRect previewEdit;
    ControlRect connectButton;
    ControlRect previewButton;
    ControlRect cameraBox;
    ControlRect screenBox;
    ControlRect awayBox;
    ControlRect messageList;
};

// The URL box is a one-line control; its list drops down on its own.
inline constexpr int kUrlBoxHeight = 24;
// Where the status text is drawn: x, and y above the bottom edge.
inline constexpr int kStatusX = 8;
inline constexpr int kStatusRise = 24;
// The strip repainted when the status changes, above the bottom edge.
inline constexpr int kStatusStripHeight = 30;

// Sizes that would come out negative on a tiny window are 0.
MainLayout layoutMainWindow(int w, int h);
