// The program's icon in the desktop's tray, with the tip "灯塔纸船" and a
// menu on the context-menu click: "关于(&A)", a separator, "退出(&X)".
// A desktop without a tray gets no icon and no error.
#pragma once

#include <QObject>

class QMenu;
class QSystemTrayIcon;
class QWidget;

class TrayIcon : public QObject {
    Q_OBJECT

  public:
    // Shows the window's icon in the tray when the desktop has one; the
    // TrayIcon is a child of window and goes with it.
    explicit TrayIcon(QWidget* window);
    ~TrayIcon() override;

    bool isPresent() const { return icon != nullptr; }
    // Takes the icon out of the tray (when the main window closes).
    void remove();

  signals:
    void aboutRequested();
    void quitRequested();

  private:
    QSystemTrayIcon* icon = nullptr;
    QMenu* menu = nullptr;
};
