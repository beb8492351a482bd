/*
 * Adapts a QWidget to IWindowPlacement, so that CDialogPlacement can work on its rectangle, show
 * state and visibility. The widget is held by QPointer and not owned: once it is destroyed, its
 * getters return an empty rectangle, Normal or false, and the setters do nothing. Two static
 * functions wrap a dialog for a single store or restore call.
 */
#include "CWidgetPlacement.h"

#include "CDialogPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>

CWidgetPlacement::CWidgetPlacement(QWidget* window) : m_window(window) {}

QRect CWidgetPlacement::NormalRect() const {
    if (!m_window) {
        return QRect();
    }
    const Qt::WindowStates states = m_window->windowState();
    if (states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect normal = m_window->normalGeometry();
        // Without a valid normal rectangle the current geometry is used instead.
        if (normal.isValid()) {
            return normal;
        }
    }
    return m_window->geometry();
}

IWindowPlacement::ShowState CWidgetPlacement::GetShowState() const {
    if (!m_window) {
        return ShowState::Normal;
    }
    // Tested first, because a window minimized from the maximized state can carry both flags. Full
    // screen alone is reported as Normal.
    if (m_window->isMinimized()) {
        return ShowState::Minimized;
    }
    if (m_window->isMaximized()) {
        return ShowState::Maximized;
    }
    return ShowState::Normal;
}

bool CWidgetPlacement::IsVisible() const {
    return m_window && m_window->isVisible();
}

void CWidgetPlacement::SetNormalRect(const QRect& rect) {
    if (!m_window) {
        return;
    }
    const Qt::WindowStates special =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    const Qt::WindowStates states = m_window->windowState();
    if (states & special) {
        // The normal rectangle is only set in the normal state; the state is put back after.
        m_window->setWindowState(states & ~special);
        m_window->setGeometry(rect);
        m_window->setWindowState(states);
    } else {
        m_window->setGeometry(rect);
    }
}

void CWidgetPlacement::SetShowState(ShowState state) {
    if (!m_window) {
        return;
    }
    // Only the minimized and maximized bits are replaced; full screen and other bits stay as they
    // were, and Normal adds none.
    Qt::WindowStates states =
        m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == ShowState::Minimized) {
        states |= Qt::WindowMinimized;
    } else if (state == ShowState::Maximized) {
        states |= Qt::WindowMaximized;
    }
    m_window->setWindowState(states);
}

void CWidgetPlacement::SetVisible(bool visible) {
    if (m_window) {
        m_window->setVisible(visible);
    }
}

QList<QRect> CWidgetPlacement::ScreenAreas() const {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // The available geometry leaves out areas such as a taskbar.
        areas.push_back(screen->availableGeometry());
    }
    return areas;
}

QSize CWidgetPlacement::StandardIconSize() {
    // Needs a running QApplication, whose style supplies the size.
    const int size = QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    return QSize(size, size);
}

bool CWidgetPlacement::StoreDialogPlacement(QWidget* dialog, const QString& section) {
    if (!dialog) {
        return false;
    }
    return CDialogPlacement::StoreDialogPlacement(CWidgetPlacement(dialog), section);
}

bool CWidgetPlacement::RestoreDialogPlacement(QWidget* dialog, const QString& section, int flags) {
    if (!dialog) {
        return false;
    }
    // The adapter lives only for this call and does not own the dialog.
    CWidgetPlacement placement(dialog);
    return CDialogPlacement::RestoreDialogPlacement(placement, section, flags);
}
