// The program's icon, drawn at 16, 32 and 48 pixels and compiled in.
#pragma once

#include <QIcon>

QIcon applicationIcon();
