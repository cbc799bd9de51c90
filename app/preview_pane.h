// The preview pane: the camera's text-art picture in the preview font, one
// grid row per line, never wrapped. A new picture of the grid the pane
// already shows is written over the existing lines, so the document, the
// scroll position and the user's place in it survive; any other text
// replaces the whole document.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>

#include "app/preview_update.h"

class PreviewPane : public QPlainTextEdit {
  public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // Replaces the whole text with units of text (rows separated by CR LF).
    void showText(const char16_t* text, uint32_t units);
    // Shows a rendered preview: previewBytes is the writer's result (bytes
    // plus one) for a rows x columns grid.
    PreviewUpdate showPreview(const char16_t* text, uint32_t previewBytes, uint32_t rows,
                              uint32_t columns);

    PaneShape shape() const;

  private:
    void copyOver(const char16_t* text, uint32_t rows, uint32_t columns);
};
