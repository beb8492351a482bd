#pragma once

#include <QList>
#include <QRect>

/// A window's placement as the placement records see it: the normal (restored) rectangle in
/// screen coordinates, the show state and the visibility, plus the screens it may be put on.
/// CWidgetPlacement (controls layer) implements it for any QWidget.
class IWindowPlacement {
public:
    enum class ShowState { Normal, Minimized, Maximized };

    virtual ~IWindowPlacement() = default;

    /// False when there is no window to place.
    virtual bool HasWindow() const = 0;
    /// The rectangle the window has when neither minimised nor maximised.
    virtual QRect NormalRect() const = 0;
    virtual ShowState GetShowState() const = 0;
    virtual bool IsVisible() const = 0;

    /// Moves and sizes the window in its normal state.
    virtual void SetNormalRect(const QRect& rect) = 0;
    virtual void SetShowState(ShowState state) = 0;
    virtual void SetVisible(bool visible) = 0;

    /// The usable areas of all screens (without panels), in screen coordinates.
    virtual QList<QRect> ScreenAreas() const = 0;
};
