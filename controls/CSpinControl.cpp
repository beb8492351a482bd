/*
 * Draws two arrow buttons and turns left-button presses on them into step notifications for a
 * buddy widget. Mouse events change bits in m_state, and paintEvent and OnTimer both read them, so
 * a button repeats only while it looks sunk. Press notifies at once and starts the delay timer;
 * OnTimer swaps that for the repeat timer. Release, disabling and hiding stop both. The buddy is
 * called synchronously and may delete the control, so members must not be touched unchecked after
 * Notify.
 */
#include "CSpinControl.h"

#include "CWindowTimers.h"
#include "ISpinBuddy.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdlib>

namespace {

constexpr QRgb kLight = qRgb(255, 255, 255);

/// Pixel drawing with the conventions the control's look is defined in: a line includes its
/// start point and excludes its end point; a polygon is outlined and filled.
class Raster {
public:
    explicit Raster(QPainter& painter) : m_painter(painter) {}

    void Pixel(int x, int y, const QColor& color) { m_painter.fillRect(x, y, 1, 1, color); }

    void Line(QPoint from, QPoint to, const QColor& color) { Bresenham(from, to, color, false); }

    // Each segment leaves out its end point and the next one starts there, so a corner is drawn
    // once and the very last point not at all.
    void Polyline(std::initializer_list<QPoint> points, const QColor& color) {
        const QPoint* previous = nullptr;
        for (const QPoint& point : points) {
            if (previous) {
                Line(*previous, point, color);
            }
            previous = &point;
        }
    }

    /// Outline and interior of the triangle a, b, c.
    void Triangle(QPoint a, QPoint b, QPoint c, const QColor& color) {
        Bresenham(a, b, color, true);
        Bresenham(b, c, color, true);
        Bresenham(c, a, color, true);
        const int minX = std::min({a.x(), b.x(), c.x()});
        const int maxX = std::max({a.x(), b.x(), c.x()});
        const int minY = std::min({a.y(), b.y(), c.y()});
        const int maxY = std::max({a.y(), b.y(), c.y()});
        const auto edge = [](QPoint p, QPoint q, QPoint r) {
            return (q.x() - p.x()) * (r.y() - p.y()) - (q.y() - p.y()) * (r.x() - p.x());
        };
        // The sign of the area gives the winding, and multiplying by it makes inside points
        // non-negative for either corner order. The upper arrow (c, q - 2), (c - 3, q + 1), (c +
        // 3, q + 1) gives -3 * 3 - 3 * 3 = -18.
        const int area = edge(a, b, c);
        if (area == 0) {
            return;
        }
        for (int y = minY; y <= maxY; ++y) {
            for (int x = minX; x <= maxX; ++x) {
                const QPoint p(x, y);
                const int e0 = edge(a, b, p) * area;
                const int e1 = edge(b, c, p) * area;
                const int e2 = edge(c, a, p) * area;
                if (e0 >= 0 && e1 >= 0 && e2 >= 0) {
                    Pixel(x, y, color);
                }
            }
        }
    }

private:
    // dy is kept negative and both tests use the same doubled error, so one pass may step in x and
    // y together. From (8, 3) to (5, 6) the error stays 0, which gives (8, 3), (7, 4), (6, 5), and
    // (5, 6) only with withEnd.
    void Bresenham(QPoint from, QPoint to, const QColor& color, bool withEnd) {
        int x = from.x();
        int y = from.y();
        const int dx = std::abs(to.x() - x);
        const int dy = -std::abs(to.y() - y);
        const int sx = x < to.x() ? 1 : -1;
        const int sy = y < to.y() ? 1 : -1;
        int error = dx + dy;
        for (;;) {
            const bool atEnd = x == to.x() && y == to.y();
            if (atEnd) {
                if (withEnd) {
                    Pixel(x, y, color);
                }
                return;
            }
            Pixel(x, y, color);
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }

    QPainter& m_painter;
};

// Casts across to an unrelated interface; a null widget or one that does not implement it gives
// nullptr.
ISpinBuddy* AsBuddy(QWidget* widget) {
    return dynamic_cast<ISpinBuddy*>(widget);
}

} // namespace

CSpinControl::CSpinControl(QWidget* parent)
    : QWidget(parent), m_timers(std::make_unique<CWindowTimers>(this)) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::ArrowCursor);
    setObjectName(QStringLiteral("QV_SpinControl"));
    // what a screen reader calls it (it draws only arrows)
    setAccessibleName(QStringLiteral("Step up or down"));
    m_timers->SetHandler([this](int id) { OnTimer(id); });
}

// Defined here because the header only forward-declares ITimerService, and the unique_ptr needs
// the complete type to delete it.
CSpinControl::~CSpinControl() = default;

int CSpinControl::Create(std::uint32_t style, const QRect& rect, QWidget* parent, int controlId) {
    if (!parent) {
        return 0;
    }
    if (parentWidget() != parent) {
        setParent(parent);
    }
    m_style = style;
    m_controlId = controlId;
    m_buddy = parent;
    // Read after setParent, since a child of a disabled parent counts as disabled too. The
    // assignment also drops any pressed or outside bit left from before.
    m_state = isEnabled() ? 0 : kStateDisabled;
    setGeometry(rect);
    setVisible((style & kVisible) != 0);
    return 1;
}

QWidget* CSpinControl::SetBuddy(QWidget* buddy) {
    if (!buddy) {
        return nullptr;
    }
    // A buddy destroyed meanwhile reads as null here, so it gets no kLostBuddy and nullptr is
    // returned.
    QWidget* previous = m_buddy.data();
    if (ISpinBuddy* old = AsBuddy(previous)) {
        old->OnSpinBuddyCommand(*this, m_controlId, ISpinBuddy::kLostBuddy);
    }
    // During kLostBuddy GetBuddy still returns the old buddy, during kBecameBuddy already the new
    // one.
    m_buddy = buddy;
    if (ISpinBuddy* now = AsBuddy(buddy)) {
        now->OnSpinBuddyCommand(*this, m_controlId, ISpinBuddy::kBecameBuddy);
    }
    return previous;
}

int CSpinControl::SetOption(int set) {
    const int before = (m_style & kOption) ? 1 : 0;
    if (set) {
        m_style |= kOption;
    } else {
        m_style &= ~kOption;
    }
    return before;
}

int CSpinControl::GetOption() const {
    return (m_style & kOption) ? int(kOption) : 0;
}

CSpinControl::ColorValue CSpinControl::SetColor(int slot, ColorValue color) {
    if (slot < 0 || slot >= kColorSlots) {
        return 0;
    }
    const ColorValue previous = m_colors[std::size_t(slot)];
    m_colors[std::size_t(slot)] = color;
    repaint();
    return previous;
}

CSpinControl::ColorValue CSpinControl::GetColor(int slot) const {
    if (slot < 0 || slot >= kColorSlots) {
        return 0;
    }
    return m_colors[std::size_t(slot)];
}

QColor CSpinControl::ResolvedColor(int slot) const {
    const ColorValue value = GetColor(slot);
    if (value != kDefaultColor) {
        return QColor::fromRgb(QRgb(value) & 0xFFFFFFu);
    }
    // The Active group is used whatever the window's state, so the colours do not change with
    // activation; the disabled look comes from paintEvent.
    const QPalette& pal = palette();
    switch (slot) {
    case 0:
        return pal.color(QPalette::Active, QPalette::Button);
    case 1:
        return pal.color(QPalette::Active, QPalette::ButtonText);
    case 2:
        return pal.color(QPalette::Active, QPalette::Dark);
    case 3:
        return QColor::fromRgb(kLight);
    default:
        return pal.color(QPalette::Active, QPalette::Shadow);
    }
}

// The two rectangles share the dividing line: at height 20 the upper one covers rows 0 to 10 and
// the lower one rows 10 to 19.
QRect CSpinControl::ButtonRect(bool first) const {
    const int w = width();
    const int h = height();
    if (IsVertical()) {
        return first ? QRect(0, 0, w, h / 2 + 1) : QRect(0, h / 2, w, h - h / 2);
    }
    return first ? QRect(0, 0, w / 2 + 1, h) : QRect(w / 2, 0, w - w / 2, h);
}

void CSpinControl::SetTimerService(std::unique_ptr<ITimerService> timers) {
    if (!timers) {
        return;
    }
    m_timers->StopTimer(kInitialDelayTimerId);
    m_timers->StopTimer(kRepeatTimerId);
    m_timers = std::move(timers);
    m_timers->SetHandler([this](int id) { OnTimer(id); });
}

void CSpinControl::OnTimer(int id) {
    if (id != kInitialDelayTimerId && id != kRepeatTimerId) {
        return;
    }
    // The first tick swaps the long delay for the short period and also notifies, so a press held
    // from time 0 notifies at about 0, 400, 450 and 500 ms.
    if (id == kInitialDelayTimerId) {
        m_timers->StopTimer(kInitialDelayTimerId);
        m_timers->StartTimer(kRepeatTimerId, kRepeatMs);
    }
    const std::uint16_t pressed = PressedBit();
    // Outside the button the timer keeps running and only the notification is withheld, so sliding
    // back resumes at the next tick without a new delay.
    if (pressed && !(m_state & kStateOutside)) {
        Notify(pressed == kStateUpperPressed);
    }
}

void CSpinControl::CancelMode() {
    m_state &= std::uint16_t(~(kStateUpperPressed | kStateLowerPressed));
    StopRepeat();
}

std::uint16_t CSpinControl::PressedBit() const {
    if (m_state & kStateUpperPressed) {
        return kStateUpperPressed;
    }
    if (m_state & kStateLowerPressed) {
        return kStateLowerPressed;
    }
    return 0;
}

void CSpinControl::StopRepeat() {
    m_timers->StopTimer(kInitialDelayTimerId);
    m_timers->StopTimer(kRepeatTimerId);
}

void CSpinControl::Notify(bool first) {
    if (ISpinBuddy* buddy = AsBuddy(m_buddy.data())) {
        buddy->OnSpinScroll(*this, IsVertical() ? Qt::Vertical : Qt::Horizontal,
                            first ? ISpinBuddy::kLineUp : ISpinBuddy::kLineDown);
    }
}

void CSpinControl::Press(const QPoint& pos) {
    // The dividing line counts as the first button here, although ButtonRect gives it to both: at
    // height 20, a press on row 10 steps up.
    const bool first = IsVertical() ? pos.y() <= height() / 2 : pos.x() <= width() / 2;
    m_state |= first ? kStateUpperPressed : kStateLowerPressed;
    repaint(ButtonRect(first));
    // The buddy may delete this control inside the call; the QPointer then turns null and the
    // timers are not touched.
    QPointer<CSpinControl> alive(this);
    Notify(first);
    if (!alive) {
        return;
    }
    // The mouse stays with this control until the release: Qt grabs it implicitly on a press.
    m_timers->StartTimer(kInitialDelayTimerId, kInitialDelayMs);
}

namespace {
// Uses floor rather than a plain cast, because a drag can reach negative positions: -0.5 must
// become pixel -1, outside the button, and not 0.
QPoint PixelOf(const QMouseEvent* event) {
    const QPointF p = event->position();
    return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
}
} // namespace

void CSpinControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    Press(PixelOf(event));
}

// Qt reports the second press of a quick pair as a double click; handling it as a full press makes
// fast clicking step once per click.
void CSpinControl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    Press(PixelOf(event));
}

void CSpinControl::mouseMoveEvent(QMouseEvent* event) {
    const std::uint16_t pressed = PressedBit();
    if (!pressed) {
        return;
    }
    // Only the pressed button is tested: sliding onto the other one counts as outside and does not
    // press it.
    const QRect button = ButtonRect(pressed == kStateUpperPressed);
    const std::uint16_t before = m_state;
    if (button.contains(PixelOf(event))) {
        m_state &= std::uint16_t(~kStateOutside);
    } else {
        m_state |= kStateOutside;
    }
    if (m_state != before) {
        repaint(button);
    }
}

void CSpinControl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    StopRepeat();
    // The bit is read before it is cleared, as it picks the rectangle to repaint. It is zero if
    // CancelMode ended the press earlier.
    const std::uint16_t pressed = PressedBit();
    if (pressed) {
        const QRect button = ButtonRect(pressed == kStateUpperPressed);
        m_state &= std::uint16_t(~(kStateUpperPressed | kStateLowerPressed | kStateOutside));
        repaint(button);
    }
}

void CSpinControl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled()) {
            m_state &= std::uint16_t(~kStateDisabled);
        } else {
            // A disabled control gets no release: end a running press first.
            CancelMode();
            m_state |= kStateDisabled;
        }
        repaint();
    }
    QWidget::changeEvent(event);
}

void CSpinControl::hideEvent(QHideEvent* event) {
    // A hidden control gets no release either.
    CancelMode();
    QWidget::hideEvent(event);
}

void CSpinControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    Raster raster(painter);

    const int w = width();
    const int h = height();
    QColor colors[kColorSlots];
    for (int slot = 0; slot < kColorSlots; ++slot) {
        colors[slot] = ResolvedColor(slot);
    }
    const QColor& face = colors[0];
    const QColor& arrow = colors[1];
    const QColor& shadow = colors[2];
    const QColor& light = colors[3];
    const QColor& frame = colors[4];

    // Background and frame.
    painter.fillRect(0, 0, w, h, face);
    painter.fillRect(0, 0, w, 1, frame);
    painter.fillRect(0, h - 1, w, 1, frame);
    painter.fillRect(0, 0, 1, h, frame);
    painter.fillRect(w - 1, 0, 1, h, frame);

    const bool vertical = IsVertical();
    if (vertical) {
        raster.Line({0, h / 2}, {w, h / 2}, frame);
    } else {
        raster.Line({w / 2, 0}, {w / 2, h}, frame);
    }

    // Bevels: corners (x, y, a, b) of each button.
    const QRect bevels[2] = {
        vertical ? QRect(QPoint(0, 0), QPoint(w - 1, h / 2))
                 : QRect(QPoint(0, 0), QPoint(w / 2, h - 1)),
        vertical ? QRect(QPoint(0, h / 2), QPoint(w - 1, h - 1))
                 : QRect(QPoint(w / 2, 0), QPoint(w - 1, h - 1)),
    };
    bool sunk[2];
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t bit = i == 0 ? kStateUpperPressed : kStateLowerPressed;
        sunk[i] = (m_state & bit) && !(m_state & kStateOutside);
        // A QRect built from two points returns those same points from right() and bottom(). At 16
        // by 20 the upper button has x 0, y 0, a 15 and b 10.
        const int x = bevels[i].left();
        const int y = bevels[i].top();
        const int a = bevels[i].right();
        const int b = bevels[i].bottom();
        if (sunk[i]) {
            raster.Polyline({{x + 1, b - 1}, {x + 1, y + 1}, {a, y + 1}}, shadow);
        } else {
            // In that example the shadow runs along row 9 and up column 14 to row 1, leaving (14,
            // 0) to the frame, and the light line stops at x 13, before the shadow.
            raster.Polyline({{x + 1, b - 1}, {a - 1, b - 1}, {a - 1, y}}, shadow);
            raster.Polyline({{x + 1, b - 2}, {x + 1, y + 1}, {a - 1, y + 1}}, light);
        }
    }

    // Arrows.
    const bool enabled = !(m_state & kStateDisabled);
    const int c = w / 2;
    if (vertical) {
        const int q = h / 4;
        const int hh = h / 2;
        if (enabled) {
            // The bools convert to 0 or 1, so a sunk button's arrow moves one pixel right and
            // down. At 16 by 20 the raised upper arrow has its tip at (8, 3) and its base on row
            // 6.
            const QPoint o0(sunk[0], sunk[0]);
            const QPoint o1(sunk[1], sunk[1]);
            raster.Triangle(QPoint(c, q - 2) + o0, QPoint(c - 3, q + 1) + o0,
                            QPoint(c + 3, q + 1) + o0, arrow);
            raster.Triangle(QPoint(c, q + hh + 1) + o1, QPoint(c - 3, q + hh - 2) + o1,
                            QPoint(c + 3, q + hh - 2) + o1, arrow);
        } else {
            raster.Line({c, q - 2}, {c - 3, q + 1}, arrow);
            raster.Line({c - 3, q + 1}, {c + 3, q + 1}, light);
            raster.Line({c - 3, q + hh - 2}, {c + 3, q + hh - 2}, arrow);
            raster.Line({c + 3, q + hh - 2}, {c, q + hh + 1}, light);
            // Line left out its end point, so the tip is set separately.
            raster.Pixel(c, q + hh + 1, light);
        }
    } else {
        // The same shapes lie on their side, with c as the offset to the right button. At width 20
        // the left arrow has its tip at x 3 and its base at 6, the right one 16 and 13.
        const int q = w / 4;
        const int m = h / 2;
        if (enabled) {
            const QPoint o0(sunk[0], sunk[0]);
            const QPoint o1(sunk[1], sunk[1]);
            raster.Triangle(QPoint(q - 2, m) + o0, QPoint(q + 1, m + 3) + o0,
                            QPoint(q + 1, m - 3) + o0, arrow);
            raster.Triangle(QPoint(q + c + 1, m) + o1, QPoint(q + c - 2, m + 3) + o1,
                            QPoint(q + c - 2, m - 3) + o1, arrow);
        } else {
            raster.Line({q - 2, m}, {q + 1, m - 3}, arrow);
            raster.Line({q + 1, m - 3}, {q + 1, m + 3}, light);
            raster.Line({q + c - 2, m - 3}, {q + c - 2, m + 3}, arrow);
            raster.Line({q + c + 1, m}, {q + c - 2, m + 3}, light);
        }
    }
}
