/*
 * Loads the icon from compiled-in resources, one file per pixel size.
 */
#include "app/app_icon.h"

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/sorrel/icon-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
