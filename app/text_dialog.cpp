/*
 * Builds a fixed-size dialog centred on the primary screen and runs it in a nested event loop
 * until it is destroyed. The dialog edits request->text and trims over-long input as it changes.
 * On OK it copies the confirmed text back and closes. WA_DeleteOnClose turns any close into
 * destruction, which ends the loop, and the destructor clears the widget pointers it had put into
 * the request.
 */
#include "app/text_dialog.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <algorithm>
#include <cassert>
#include <cstdio>

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 270;

bool isLowSurrogate(QChar unit) {
    return unit.unicode() >= 0xDC00 && unit.unicode() <= 0xDFFF;
}

class TextDialog : public QWidget {
  public:
    TextDialog(QWidget* owner, TextDialogRequest* request)
        : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint),
          request(request) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("状态描述"));
        setFixedSize(kWidth, kHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.x() + (area.width() - kWidth) / 2, area.y() + (area.height() - kHeight) / 2);
        }

        editBox = new QPlainTextEdit(this);
        // Eight pixels of margin all round, with 46 at the bottom left for the button row, give an
        // edit box of 344 by 224.
        editBox->setGeometry(8, 8, kWidth - 16, kHeight - 46);
        okButton = new QPushButton(QStringLiteral("确定"), this);
        okButton->setGeometry(kWidth - 98, kHeight - 32, 90, 24);
        if (request->text[0] != 0) {
            editBox->setPlainText(QString::fromUtf16(request->text));
        }
        connect(editBox->document(), &QTextDocument::contentsChange, this,
                [this](int position, int, int added) { lastInsertEnd = position + added; });
        connect(editBox, &QPlainTextEdit::textChanged, this, &TextDialog::keepWithinLimit);
        connect(okButton, &QPushButton::clicked, this, &TextDialog::confirm);

        request->editBox = editBox;
        request->okButton = okButton;
        std::fprintf(stderr, "p1 %p\n", static_cast<void*>(okButton));
    }

    ~TextDialog() override {
        request->editBox = nullptr;
        request->okButton = nullptr;
    }

  private:
    // A plain-text edit has no length limit of its own: what was just typed
    // or pasted past the limit is taken out again, never a surrogate half.
    void keepWithinLimit() {
        QTextDocument* document = editBox->document();
        // characterCount includes the document's closing paragraph separator, hence the -1.
        // Example: 2050 units after a paste ending at 2050 give excess 3, end 2050 and start 2047,
        // so the last three pasted units go.
        const int excess = document->characterCount() - 1 - kTextDialogMaxUnits;
        if (excess <= 0) return;
        const int end = std::clamp(lastInsertEnd, excess, document->characterCount() - 1);
        int start = end - excess;
        // If start falls inside a surrogate pair, one more unit goes so that the pair is removed
        // whole.
        if (start > 0 && isLowSurrogate(document->characterAt(start))) --start;
        QTextCursor cursor(document);
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // The removal fires textChanged again; that call finds no excess and returns.
        cursor.removeSelectedText();
    }

    void confirm() {
        std::fprintf(stderr, "lparam %p, %p\n", static_cast<void*>(sender()),
                     static_cast<void*>(okButton));
        // Paragraph breaks come back as line feeds; every other unit, a
        // no-break space included, is kept as typed.
        QString text = editBox->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        // At most capacity - 1 units are copied, leaving room for the terminator: 2047 with a
        // capacity of 2048.
        const uint32_t length = std::min<uint32_t>(text.size(), request->capacity - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), length, request->text);
        request->text[length] = 0;
        request->resultLength = length;
        close();
    }

    TextDialogRequest* request;
    QPlainTextEdit* editBox = nullptr;
    QPushButton* okButton = nullptr;
    int lastInsertEnd = 0;
};

}  // namespace

uint32_t runTextDialog(QWidget* owner, TextDialogRequest* request) {
    assert(request && request->text && request->capacity > 0);
    QEventLoop loop;
    QPointer<TextDialog> dialog = new TextDialog(owner, request);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->show();
    loop.exec();
    // The loop also ends when the program quits; a dialog left behind must
    // not write into a request whose owner has returned.
    delete dialog.data();
    return request->resultLength;
}
