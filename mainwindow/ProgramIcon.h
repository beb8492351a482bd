#pragma once

#include <QIcon>
#include <QPixmap>

/// The program icon (icon resource 128).
QIcon ProgramIcon();
/// The program icon at `size` pixels.
QPixmap ProgramIconPixmap(int size);
