#include "app/preview_pane.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cassert>

PreviewPane::PreviewPane(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    // Ten pictures a second would otherwise pile up as undo steps.
    setUndoRedoEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void PreviewPane::showText(const char16_t* text, uint32_t units) {
    setPlainText(QString::fromUtf16(text, static_cast<qsizetype>(units)));
}

PaneShape PreviewPane::shape() const {
    const QTextDocument* doc = document();
    const uint32_t lines = static_cast<uint32_t>(doc->blockCount());
    // characterCount counts one separator per line, the last one included.
    const uint32_t characters = static_cast<uint32_t>(doc->characterCount()) - lines;
    return PaneShape{lines, characters};
}

PreviewUpdate PreviewPane::showPreview(const char16_t* text, uint32_t previewBytes, uint32_t rows,
                                       uint32_t columns) {
    const PreviewUpdate update = choosePreviewUpdate(shape(), previewBytes, rows, columns);
    if (update == PreviewUpdate::CopyOver) {
        copyOver(text, rows, columns);
    } else if (update == PreviewUpdate::Replace) {
        showText(text, (previewBytes - 1) / 2);
    }
    return update;
}

// One edit block over the document's own lines: each line's content is
// replaced by its new row, the line ends stay where they are.
void PreviewPane::copyOver(const char16_t* text, uint32_t rows, uint32_t columns) {
    QTextDocument* doc = document();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextBlock block = doc->firstBlock();
    for (uint32_t r = 0; r < rows; ++r) {
        assert(block.isValid());
        const char16_t* row = text + static_cast<size_t>(r) * (columns + 2);
        const QString line = QString::fromRawData(reinterpret_cast<const QChar*>(row),
                                                  static_cast<qsizetype>(columns));
        cursor.setPosition(block.position());
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(line);
        block = cursor.block().next();
    }
    cursor.endEditBlock();
}
