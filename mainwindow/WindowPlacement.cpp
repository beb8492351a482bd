#include "WindowPlacement.h"

QPoint PullBackOnScreen(QPoint topLeft, QSize window, const QRect& desktop, QSize icon) {
    int x = topLeft.x();
    int y = topLeft.y();
    const int rightLimit = desktop.x() + desktop.width() - icon.width();
    const int bottomLimit = desktop.y() + desktop.height() - icon.height();
    if (x >= rightLimit)
        x = rightLimit;
    if (y >= bottomLimit)
        y = bottomLimit;
    // The same margin on the left and top: the window's far edge an icon's size inside.
    if (x + window.width() < desktop.x() + icon.width())
        x = desktop.x() + icon.width() - window.width();
    if (y + window.height() < desktop.y() + icon.height())
        y = desktop.y() + icon.height() - window.height();
    return {x, y};
}

bool IsMinimizedShowCommand(int showCmd) {
    return showCmd == ShowCommand::Minimized || showCmd == ShowCommand::MinimizeNoActivate ||
           showCmd == ShowCommand::MinimizedNoActivate;
}
