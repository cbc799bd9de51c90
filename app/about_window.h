// The about window: the version date and three lines on where to turn.
// Modeless and independent; any number may be open, each closed by its own
// close button or together with its owner.
#pragma once

class QString;
class QWidget;

inline constexpr int kAboutWidth = 640;
inline constexpr int kAboutHeight = 480;
inline constexpr int kAboutLineCount = 4;

// The lines, top to bottom.
const QString& aboutLine(int index);
// Top of line index in a client area of the given height: 22 pixels apart,
// the last one 74 pixels above the bottom.
int aboutLineTop(int index, int clientHeight);

// Opens one more about window owned by owner and returns at once.
void showAboutDialog(QWidget* owner);
