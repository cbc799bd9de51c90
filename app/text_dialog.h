// The small window in which a status message is typed: a multi-line edit
// box and an OK button. It runs its own event loop, so the command that
// opens it waits for the answer while every other window stays live.
#pragma once

#include <cstdint>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// The commands hand over a buffer of this many units, terminator included.
inline constexpr uint32_t kTextDialogCapacity = 2048;
// Typing stops here, so a confirmed text always fits the stored row.
inline constexpr int kTextDialogMaxUnits = 2047;

// One run of the dialog; owned by the caller and alive for the whole run.
struct TextDialogRequest {
    QPlainTextEdit* editBox;  // set by the dialog, null again once it is gone
    QPushButton* okButton;    // likewise
    char16_t* text;           // in: empty or the text to edit; out: the confirmed text
    uint32_t capacity;        // units of text, terminator included
    uint32_t resultLength;    // 0 before the run; the units confirmed with OK
};

// Shows the dialog "状态描述" owned by owner (which stays enabled) and
// returns once it is gone, with request->resultLength: non-zero when OK
// confirmed a non-empty text, now in request->text; 0 when the dialog was
// closed without OK or OK was pressed on an empty box.
uint32_t runTextDialog(QWidget* owner, TextDialogRequest* request);
