/*
 * Builds a fixed-size, modeless window centred on the primary screen that draws four text lines
 * near its bottom edge. aboutLine supplies the texts and aboutLineTop their vertical positions,
 * and paintEvent uses both. Each showAboutDialog call creates a new heap window, which deletes
 * itself when closed.
 */
#include "app/about_window.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <cassert>

namespace {

constexpr int kLineX = 8;
constexpr int kLastLineFromBottom = 74;
constexpr int kLineSpacing = 22;

class AboutWindow : public QWidget {
  public:
    explicit AboutWindow(QWidget* owner)
        : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint) {
        // Nothing keeps the pointer that showAboutDialog creates, so deleting on close is what
        // frees each window.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("关于\"灯塔纸船\""));
        setFixedSize(kAboutWidth, kAboutHeight);
        // With no primary screen the move is skipped and the window opens wherever it is placed by
        // default.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            move(area.x() + (area.width() - kAboutWidth) / 2,
                 area.y() + (area.height() - kAboutHeight) / 2);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(Qt::black);
        const int ascent = painter.fontMetrics().ascent();
        for (int i = 0; i < kAboutLineCount; ++i) {
            // aboutLineTop gives the top of a line, and drawText needs a baseline, so the font
            // ascent is added.
            painter.drawText(kLineX, aboutLineTop(i, height()) + ascent, aboutLine(i));
        }
    }
};

}  // namespace

const QString& aboutLine(int index) {
    // The array is built on the first call and kept. The last line appends the running Qt version
    // reported by qVersion.
    static const QString lines[kAboutLineCount] = {
        QStringLiteral("版本: 2021/11/24"),
        QStringLiteral("问题反馈: 在项目的问题跟踪中提交"),
        QStringLiteral("使用说明: 见源码根目录的 README.md"),
        QStringLiteral("界面库: Qt ") + QString::fromLatin1(qVersion()),
    };
    assert(index >= 0 && index < kAboutLineCount);
    return lines[index];
}

int aboutLineTop(int index, int clientHeight) {
    assert(index >= 0 && index < kAboutLineCount);
    // For a height of 480, the last line (index 3) sits at 480 - 74 = 406, and index 0 sits at 406
    // - 3 * 22 = 340.
    return clientHeight - kLastLineFromBottom - (kAboutLineCount - 1 - index) * kLineSpacing;
}

void showAboutDialog(QWidget* owner) {
    (new AboutWindow(owner))->show();
}
