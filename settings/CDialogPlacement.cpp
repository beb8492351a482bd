/*
 * Saves a window's normal rectangle, visibility and show state under a section of the settings
 * store, and applies them again later. PlacementName and PlacementSection turn a dialog id into
 * such a section, which must be the same for storing and restoring. Restoring checks the record's
 * mark, puts the edges in order and fits the rectangle to the present screens before it changes
 * the window.
 */
#include "CDialogPlacement.h"

#include "CSettingsStore.h"
#include "IWindowPlacement.h"

#include <algorithm>
#include <utility>

namespace {

const QString kCompany = QStringLiteral("Wendmark");
const QString kProduct = QStringLiteral("Korvane");
const QString kValid = QStringLiteral("(valid)");
const QString kLeft = QStringLiteral("Left");
const QString kRight = QStringLiteral("Right");
const QString kTop = QStringLiteral("Top");
const QString kBottom = QStringLiteral("Bottom");
const QString kVisibility = QStringLiteral("Visibility");
const QString kState = QStringLiteral("State");

// Values as written to the store; on restore any number other than 0 or 1 counts as normal.
constexpr int kStateMinimized = 0;
constexpr int kStateMaximized = 1;
constexpr int kStateNormal = -1;

/// No window is wider or higher than this (Qt's own limit of widget sizes).
constexpr qint64 kMaxExtent = (1 << 24) - 1;

// Right and bottom edges are exclusive: on an area from 0 to 1920, left 1919 overlaps and 1920
// does not. The 64-bit sums keep edges near the int limit from overflowing.
bool Overlaps(qint64 left, qint64 top, qint64 width, qint64 height, const QRect& area) {
    return left < qint64(area.x()) + area.width() && left + width > area.x() &&
           top < qint64(area.y()) + area.height() && top + height > area.y();
}

/// The rectangle to apply for the stored edges. A rectangle that shows on no screen (a record
/// from another screen set-up, or a damaged one) is centred on the first screen, shrunk to fit.
QRect Placeable(qint64 left, qint64 top, qint64 right, qint64 bottom, const QSize& currentSize,
                const QList<QRect>& screens) {
    qint64 width = std::min(right - left, kMaxExtent);
    qint64 height = std::min(bottom - top, kMaxExtent);
    // Equal edges give no size, so the window's current size is used at the stored corner.
    if (width <= 0 || height <= 0) {
        width = currentSize.width();
        height = currentSize.height();
    }
    if (screens.isEmpty()) {
        return QRect(int(std::clamp(left, -kMaxExtent, kMaxExtent)),
                     int(std::clamp(top, -kMaxExtent, kMaxExtent)), int(width), int(height));
    }
    // One shared pixel on one screen is enough to keep the stored position.
    for (const QRect& area : screens) {
        if (Overlaps(left, top, width, height, area)) {
            return QRect(int(left), int(top), int(width), int(height));
        }
    }
    const QRect& area = screens.front();
    const qint64 w = std::min<qint64>(width, area.width());
    const qint64 h = std::min<qint64>(height, area.height());
    // A window of 800 x 600 on a 1920 x 1080 area at 0,0 lands at 560,240.
    return QRect(int(area.x() + (area.width() - w) / 2), int(area.y() + (area.height() - h) / 2),
                 int(w), int(h));
}

} // namespace

QString CDialogPlacement::PlacementName(unsigned long dialogId) {
    return QString::asprintf("ID=0x%08lx", dialogId);
}

QString CDialogPlacement::PlacementSection(const QString& placementName) {
    // An empty name stays empty, and both store and restore refuse an empty section.
    if (placementName.isEmpty()) {
        return QString();
    }
    QString section = QStringLiteral("WindowPositions");
    if (!section.endsWith(u'\\')) {
        section += u'\\';
    }
    return section + placementName;
}

bool CDialogPlacement::StoreDialogPlacement(const IWindowPlacement& window,
                                            const QString& section) {
    if (!window.HasWindow() || section.isEmpty()) {
        return false;
    }
    const QRect normal = window.NormalRect();
    const bool visible = window.IsVisible();
    int state = kStateNormal;
    switch (window.GetShowState()) {
    case IWindowPlacement::ShowState::Minimized:
        state = kStateMinimized;
        break;
    case IWindowPlacement::ShowState::Maximized:
        state = kStateMaximized;
        break;
    case IWindowPlacement::ShowState::Normal:
        break;
    }

    const CSettingsStore store(kCompany, kProduct);
    // The mark is cleared first and set last, so a write cut short leaves a record that restore
    // ignores.
    store.WriteInt(section, kValid, 0);
    store.WriteInt(section, kLeft, normal.x());
    // The edge is x plus width, not QRect::right(), which is one less; restore gets the width back
    // as right - left.
    store.WriteInt(section, kRight, normal.x() + normal.width());
    store.WriteInt(section, kTop, normal.y());
    store.WriteInt(section, kBottom, normal.y() + normal.height());
    store.WriteInt(section, kVisibility, visible ? 1 : 0);
    store.WriteInt(section, kState, state);
    store.WriteInt(section, kValid, 1);
    return true;
}

bool CDialogPlacement::RestoreDialogPlacement(IWindowPlacement& window, const QString& section,
                                              int flags) {
    if (!window.HasWindow() || section.isEmpty()) {
        return false;
    }
    const CSettingsStore store(kCompany, kProduct);
    if (store.ReadInt(section, kValid, 0) != 1) {
        return false;
    }
    const QRect current = window.NormalRect();
    const int state = store.ReadInt(section, kState, kStateNormal);
    // A missing edge falls back to the window's current one. Mixed with stored edges this can
    // reverse a pair: stored Left 900 with a current right of 500 becomes 500 to 900.
    qint64 left = store.ReadInt(section, kLeft, current.x());
    qint64 right = store.ReadInt(section, kRight, current.x() + current.width());
    qint64 top = store.ReadInt(section, kTop, current.y());
    qint64 bottom = store.ReadInt(section, kBottom, current.y() + current.height());
    if (left > right) {
        std::swap(left, right);
    }
    if (top > bottom) {
        std::swap(top, bottom);
    }

    IWindowPlacement::ShowState target = IWindowPlacement::ShowState::Normal;
    if (flags & kRestoreShowState) {
        if (state == kStateMaximized) {
            target = IWindowPlacement::ShowState::Maximized;
        } else if (state == kStateMinimized) {
            target = IWindowPlacement::ShowState::Minimized;
        }
    }

    window.SetNormalRect(Placeable(left, top, right, bottom, current.size(), window.ScreenAreas()));
    // Normal makes no SetShowState call, whether it was stored or the flag was absent.
    if (target != IWindowPlacement::ShowState::Normal) {
        window.SetShowState(target);
    }

    if (flags & kRestoreVisibility) {
        // The default -1 stands for a missing value and leaves the visibility as it is.
        const int visibility = store.ReadInt(section, kVisibility, -1);
        if (visibility == 1) {
            window.SetVisible(true);
        } else if (visibility == 0) {
            window.SetVisible(false);
        }
    }
    return true;
}
