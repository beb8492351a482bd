#include "ProgramIcon.h"

// The resources live in a static library: register them before the first use. (The macro
// must not stand in a namespace.)
static void LoadResources() {
    static const bool loaded = [] {
        Q_INIT_RESOURCE(korvane);
        return true;
    }();
    (void)loaded;
}

QIcon ProgramIcon() {
    LoadResources();
    return QIcon(QStringLiteral(":/korvane/icon128.png"));
}

QPixmap ProgramIconPixmap(int size) {
    return ProgramIcon().pixmap(size, size);
}
