#include "app/tray_icon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

TrayIcon::TrayIcon(QWidget* window) : QObject(window) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // A tray entry without an image would be invisible; the list's image
    // stands in while the window has no icon of its own.
    QIcon image = window ? window->windowIcon() : QIcon();
    if (image.isNull()) image = QIcon(QStringLiteral(":/sorrel/list_item.png"));

    menu = new QMenu();
    connect(menu->addAction(QStringLiteral("关于(&A)")), &QAction::triggered, this,
            &TrayIcon::aboutRequested);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("退出(&X)")), &QAction::triggered, this,
            &TrayIcon::quitRequested);

    icon = new QSystemTrayIcon(image, this);
    icon->setToolTip(QStringLiteral("灯塔纸船"));
    // The tray opens this menu itself on the context-menu click, at the
    // pointer, whichever tray protocol the desktop speaks.
    icon->setContextMenu(menu);
    icon->show();
}

TrayIcon::~TrayIcon() {
    remove();
}

void TrayIcon::remove() {
    if (icon) {
        icon->hide();
        delete icon;
        icon = nullptr;
    }
    delete menu;
    menu = nullptr;
}
