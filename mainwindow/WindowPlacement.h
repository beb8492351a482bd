#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

/// Show states of the stored "Position" record, in the numbering the record has always used.
namespace ShowCommand {
inline constexpr int Hide = 0;
inline constexpr int Normal = 1;
inline constexpr int Minimized = 2;
inline constexpr int Maximized = 3;
inline constexpr int MinimizeNoActivate = 6;
inline constexpr int MinimizedNoActivate = 7;
} // namespace ShowCommand

/// The top-left corner of a stored window, brought back onto the desktop: a window beyond the
/// right or bottom edge keeps an icon's size on it (its left or top edge at most an icon's
/// size inside the edge), and likewise a window lost beyond the left or top edge.
QPoint PullBackOnScreen(QPoint topLeft, QSize window, const QRect& desktop, QSize icon);

/// The top-left corner of a window, moved when no screen shows an icon's size of it (a record
/// from another arrangement of screens, or a damaged one: the desktop's bounding rectangle
/// has gaps that belong to no screen). It then goes onto the screen nearest to it, pulled in as
/// PullBackOnScreen does on that screen alone. Kept as it is when a screen shows it, or when
/// there are no screens.
QPoint KeepOnAScreen(QPoint topLeft, QSize window, const QList<QRect>& screens, QSize icon);

/// A point in the window system's screen pixels from the toolkit's logical pixels, on a screen
/// whose logical geometry is `screen` and whose pixels are `ratio` logical pixels each: the
/// screen's top-left corner is the same in both, the rest scales with the ratio.
QPoint ToScreenPixels(QPoint logical, const QRect& screen, double ratio);
/// The other way round.
QPoint FromScreenPixels(QPoint device, const QRect& screen, double ratio);
/// The screen's rectangle in screen pixels.
QRect ScreenPixelRect(const QRect& screen, double ratio);

/// True when the stored show state means a minimised window.
bool IsMinimizedShowCommand(int showCmd);
