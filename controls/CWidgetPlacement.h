#pragma once

#include "IWindowPlacement.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

/// The placement of a top-level QWidget (a dialog): normal rectangle (the widget's geometry,
/// frame excluded), show state, visibility and the screens' usable areas. Also the entry
/// point for dialogs to store and restore their placement records.
class CWidgetPlacement final : public IWindowPlacement {
public:
    explicit CWidgetPlacement(QWidget* window);

    bool HasWindow() const override { return !m_window.isNull(); }
    QRect NormalRect() const override;
    ShowState GetShowState() const override;
    bool IsVisible() const override;
    void SetNormalRect(const QRect& rect) override;
    void SetShowState(ShowState state) override;
    void SetVisible(bool visible) override;
    QList<QRect> ScreenAreas() const override;

    /// Size of a standard (large) icon, which the main window keeps on screen.
    static QSize StandardIconSize();

    /// CDialogPlacement::StoreDialogPlacement for `dialog` (false for a null dialog).
    static bool StoreDialogPlacement(QWidget* dialog, const QString& section);
    /// CDialogPlacement::RestoreDialogPlacement for `dialog` (false for a null dialog).
    static bool RestoreDialogPlacement(QWidget* dialog, const QString& section, int flags);

private:
    QPointer<QWidget> m_window;
};
