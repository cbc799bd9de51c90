/*
 * Drives the text dialog, the about window and the tray icon under a live QApplication.
 * runTextDialog blocks, so each dialog test first queues a timer that finds the dialog by title
 * once it is shown, then checks or edits it and closes it. The test then checks what came back in
 * the caller's buffer. The about-window tests count and grab visible top-level windows by title,
 * and compare where text ink lands with a reference drawn in the same font.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <string>

#include "app/about_window.h"
#include "app/text_dialog.h"
#include "app/tray_icon.h"

namespace {

const QString kAboutTitle = QStringLiteral("关于\"灯塔纸船\"");

QWidget* visibleWindowTitled(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Only visible windows count, so a window that is closed but not yet deleted is skipped.
        if (window->isVisible() && window->windowTitle() == title) return window;
    }
    return nullptr;
}

// Runs act on the text dialog from inside the dialog's own loop.
struct DialogDriver {
    explicit DialogDriver(std::function<void(QWidget*)> act) {
        // The timer fires every millisecond until the dialog is visible, and stops before act
        // runs, so act is called only once.
        QObject::connect(&timer, &QTimer::timeout, [this, act] {
            if (QWidget* dialog = visibleWindowTitled(QStringLiteral("状态描述"))) {
                timer.stop();
                act(dialog);
            }
        });
        timer.start(1);
    }
    QTimer timer;
};

struct DialogRun {
    uint32_t returned;
    std::u16string text;
    uint32_t resultLength;
};

// One dialog run over a buffer holding initial, with the given capacity.
DialogRun runDialog(const std::u16string& initial, uint32_t capacity,
                    std::function<void(QWidget*)> act, QWidget* owner = nullptr) {
    // The buffer holds capacity zero units with initial copied to the front, and its text is read
    // back up to the first zero.
    std::u16string buffer(capacity, u'\0');
    buffer.replace(0, initial.size(), initial);
    TextDialogRequest request{nullptr, nullptr, buffer.data(), capacity, 0};
    const DialogDriver driver(act);
    const uint32_t returned = runTextDialog(owner, &request);
    // editBox and okButton start null in the request and must be null again once runTextDialog
    // returns.
    EXPECT_EQ(request.editBox, nullptr) << "no handle outlives the dialog";
    EXPECT_EQ(request.okButton, nullptr);
    return {returned, buffer.c_str(), request.resultLength};
}

void clickOk(QWidget* dialog) {
    dialog->findChild<QPushButton*>()->click();
}

TEST(TextDialog, ShapeOwnerAndResult) {
    QWidget owner;
    owner.show();
    bool checked = false;
    testing::internal::CaptureStderr();
    const DialogRun run = runDialog(
        u"old text", kTextDialogCapacity,
        [&](QWidget* dialog) {
            EXPECT_EQ(dialog->size(), QSize(360, 270));
            EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
            EXPECT_EQ(dialog->parentWidget(), &owner);
            EXPECT_TRUE(owner.isEnabled()) << "the owner stays usable";
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            auto* edit = dialog->findChild<QPlainTextEdit*>();
            auto* ok = dialog->findChild<QPushButton*>();
            EXPECT_EQ(edit->geometry(), QRect(8, 8, 344, 224));
            EXPECT_EQ(ok->geometry(), QRect(262, 238, 90, 24));
            EXPECT_EQ(ok->text(), QStringLiteral("确定"));
            EXPECT_EQ(edit->toPlainText(), QStringLiteral("old text"));
            // The new text mixes a newline, a no-break space and a character outside the Basic
            // Multilingual Plane that takes two UTF-16 units, so the copy is checked unit for
            // unit.
            edit->setPlainText(QStringLiteral("new\ntext \u00A0\U0001F600"));
            checked = true;
            clickOk(dialog);
        },
        &owner);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.text, u"new\ntext \u00A0\U0001F600") << "kept unit for unit";
    EXPECT_EQ(run.resultLength, run.text.size());
    EXPECT_EQ(run.returned, run.resultLength);
    // The run must also write diagnostics containing both of these markers to stderr.
    EXPECT_NE(diagnostics.find("p1 0x"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("lparam 0x"), std::string::npos) << diagnostics;
}

TEST(TextDialog, ClosingOrAnEmptyOkYieldNothing) {
    const DialogRun closed = runDialog(u"keep", kTextDialogCapacity, [](QWidget* dialog) {
        dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("typed"));
        // Closing instead of pressing OK must leave resultLength at 0 and the buffer as it was,
        // even though text was typed.
        dialog->close();
    });
    EXPECT_EQ(closed.resultLength, 0u);
    EXPECT_EQ(closed.text, u"keep") << "the buffer is untouched";

    const DialogRun empty = runDialog(u"", kTextDialogCapacity, clickOk);
    EXPECT_EQ(empty.resultLength, 0u);
    EXPECT_EQ(empty.returned, 0u);
}

TEST(TextDialog, TypingStopsAt2047UnitsAndTheBufferIsNeverOverrun) {
    const DialogRun full = runDialog(u"", kTextDialogCapacity, [](QWidget* dialog) {
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        edit->setPlainText(QString(2000, QLatin1Char('a')));
        edit->moveCursor(QTextCursor::Start);
        edit->insertPlainText(QString(100, QLatin1Char('b')));  // pasted at the front
        edit->moveCursor(QTextCursor::End);
        // Capacity 2048 leaves 2047 units for text. After 2000 units, only 47 of the 100 pasted
        // units fit, and the final c finds no room.
        edit->insertPlainText(QStringLiteral("c"));  // no room left
        clickOk(dialog);
    });
    EXPECT_EQ(full.resultLength, 2047u);
    EXPECT_EQ(full.text, std::u16string(47, u'b') + std::u16string(2000, u'a'))
        << "the excess of the insertion is dropped, not the text behind it";

    const DialogRun small = runDialog(u"", 4, [](QWidget* dialog) {
        // With capacity 4, three units plus the terminator fit, so abcdef is cut to abc.
        dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("abcdef"));
        clickOk(dialog);
    });
    EXPECT_EQ(small.text, u"abc");
    EXPECT_EQ(small.resultLength, 3u);
}

QList<QWidget*> aboutWindows() {
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle() == kAboutTitle) found << window;
    }
    return found;
}

TEST(AboutWindow, AnyNumberOpenModelessAndFixedInSize) {
    QWidget owner;
    owner.show();
    showAboutDialog(&owner);
    showAboutDialog(&owner);
    QList<QWidget*> windows = aboutWindows();
    ASSERT_EQ(windows.size(), 2);
    for (QWidget* window : windows) {
        EXPECT_EQ(window->size(), QSize(640, 480));
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
        EXPECT_FALSE(window->isModal());
        EXPECT_EQ(window->parentWidget(), &owner);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(owner.isEnabled());

    windows.first()->close();
    // Posted deferred deletions run before counting, and the count only looks at visible windows
    // in any case.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(aboutWindows().size(), 1) << "each window closes on its own";
}

bool isInk(QColor colour) {
    return colour.lightness() < 128;
}

// First row and column with ink inside area, or (-1, -1).
QPoint firstInk(const QImage& image, const QRect& area) {
    QPoint first(-1, -1);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!isInk(image.pixelColor(x, y))) continue;
            if (first.y() < 0) first.setY(y);
            // x is the leftmost ink column over all rows, which is not necessarily in the row that
            // gives y.
            if (first.x() < 0 || x < first.x()) first.setX(x);
        }
    }
    return first;
}

TEST(AboutWindow, FourLines22PixelsApartTheLast74AboveTheBottom) {
    QWidget owner;
    showAboutDialog(&owner);
    const QList<QWidget*> windows = aboutWindows();
    ASSERT_EQ(windows.size(), 1);
    QWidget* window = windows.first();
    const QImage shown = window->grab().toImage();
    ASSERT_EQ(shown.height(), 480);

    // The line tops are 340, 362, 384 and 406, each with a 22-pixel strip; the last strip ends at
    // 428, 52 pixels above the bottom.
    const int tops[kAboutLineCount] = {480 - 140, 480 - 118, 480 - 96, 480 - 74};
    EXPECT_EQ(aboutLine(0), QStringLiteral("版本: 2021/11/24"));
    for (int i = 0; i < kAboutLineCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(aboutLine(i).isEmpty());
        // Where the ink of this line starts when its top is at 0 and x at 8.
        QImage reference(640, 22, QImage::Format_RGB32);
        reference.fill(window->palette().color(QPalette::Window));
        {
            QPainter painter(&reference);
            painter.setFont(window->font());
            painter.setPen(Qt::black);
            // Drawing at the ascent puts the strip's top at the line's top, so the first ink here
            // is where the window's ink should start once offset by tops[i].
            painter.drawText(8, painter.fontMetrics().ascent(), aboutLine(i));
        }
        const QPoint expected = firstInk(reference, reference.rect());
        ASSERT_GE(expected.y(), 0);
        const QPoint found = firstInk(shown, QRect(0, tops[i], 640, 22));
        EXPECT_EQ(found, expected + QPoint(0, tops[i]));
    }
    EXPECT_EQ(firstInk(shown, QRect(0, 0, 640, tops[0])), QPoint(-1, -1)) << "nothing above";
    // The band below the last strip, from 428 to 480, must also be free of ink.
    EXPECT_EQ(firstInk(shown, QRect(0, tops[3] + 22, 640, 480 - tops[3] - 22)), QPoint(-1, -1));
}

int warningsSeen = 0;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&) {
    // Warnings, critical and fatal messages count; debug and info messages are ignored.
    if (type != QtDebugMsg && type != QtInfoMsg) ++warningsSeen;
}

TEST(TrayIcon, AbsentWithoutATrayAndWithoutError) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen desktop has no tray";
    QWidget window;
    warningsSeen = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
    auto* tray = new TrayIcon(&window);
    EXPECT_FALSE(tray->isPresent());
    tray->remove();
    // remove is called twice to check that a second call on an absent icon also stays silent.
    tray->remove();
    delete tray;
    qInstallMessageHandler(previous);
    EXPECT_EQ(warningsSeen, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The QApplication must exist before any test creates a widget, so it is built before the
    // tests run.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
