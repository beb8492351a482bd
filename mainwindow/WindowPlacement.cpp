#include "WindowPlacement.h"

#include <algorithm>
#include <limits>

namespace {

/// Squared distance between two rectangles, 0 when they overlap.
long long Distance(const QRect& a, const QRect& b) {
    const long long dx = std::max({0LL, static_cast<long long>(b.left()) - a.right(),
                                   static_cast<long long>(a.left()) - b.right()});
    const long long dy = std::max({0LL, static_cast<long long>(b.top()) - a.bottom(),
                                   static_cast<long long>(a.top()) - b.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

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

QPoint KeepOnAScreen(QPoint topLeft, QSize window, const QList<QRect>& screens, QSize icon) {
    const QRect frame(topLeft, window);
    const int needWidth = std::min(icon.width(), window.width());
    const int needHeight = std::min(icon.height(), window.height());
    const QRect* nearest = nullptr;
    long long nearestDistance = std::numeric_limits<long long>::max();
    for (const QRect& screen : screens) {
        const QRect shown = frame.intersected(screen);
        if (shown.width() >= needWidth && shown.height() >= needHeight)
            return topLeft;
        const long long distance = Distance(frame, screen);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &screen;
        }
    }
    return nearest ? PullBackOnScreen(topLeft, window, *nearest, icon) : topLeft;
}

QPoint ToScreenPixels(QPoint logical, const QRect& screen, double ratio) {
    const QPoint origin = screen.topLeft();
    return origin + QPoint(qRound((logical.x() - origin.x()) * ratio),
                           qRound((logical.y() - origin.y()) * ratio));
}

QPoint FromScreenPixels(QPoint device, const QRect& screen, double ratio) {
    if (!(ratio > 0.0))
        return device;
    const QPoint origin = screen.topLeft();
    return origin + QPoint(qRound((device.x() - origin.x()) / ratio),
                           qRound((device.y() - origin.y()) / ratio));
}

QRect ScreenPixelRect(const QRect& screen, double ratio) {
    return QRect(screen.topLeft(),
                 QSize(qRound(screen.width() * ratio), qRound(screen.height() * ratio)));
}

bool IsMinimizedShowCommand(int showCmd) {
    return showCmd == ShowCommand::Minimized || showCmd == ShowCommand::MinimizeNoActivate ||
           showCmd == ShowCommand::MinimizedNoActivate;
}
