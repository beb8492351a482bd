#include "CMonitorChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QKeyEvent>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kUnlockedColour(255, 170, 60, 110);
const QColor kNoBoardColour(120, 120, 120, 110);
const QColor kNoReadingsColour(110, 150, 230, 90);
/// Share of the value range left free above and below the values.
constexpr double kValueMargin = 0.05;
/// A wheel step, in the units of QWheelEvent::angleDelta.
constexpr double kWheelStep = 120.0;

/// The chart's own margin left of the value axis, pixels.
constexpr int kLeftMargin = 2;
/// Above the series and the grid, below nothing that matters.
constexpr qreal kTraceZ = 100.0;

} // namespace

/// The values' line, drawn in the plot area as one polyline with a cosmetic pen.
class CMonitorChart::Trace final : public QGraphicsItem {
public:
    Trace(CMonitorChart& owner, const QColor& colour)
        : QGraphicsItem(owner.chart()), m_owner(owner), m_pen(colour) {
        m_pen.setWidth(1);
        m_pen.setCosmetic(true);
        setZValue(kTraceZ);
    }
    void PlotAreaChanged() { prepareGeometryChange(); }
    QRectF boundingRect() const override { return m_owner.chart()->plotArea(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QList<QPointF>& points = m_owner.m_points;
        if (points.isEmpty()) {
            return;
        }
        // the mapping of ToChart, worked out once
        const QRectF plot = m_owner.chart()->plotArea();
        const double t0 = m_owner.m_firstMs;
        const double v0 = m_owner.m_valueAxis->min();
        const double v1 = m_owner.m_valueAxis->max();
        const double xScale = m_owner.m_lastMs > t0 ? plot.width() / (m_owner.m_lastMs - t0) : 0.0;
        const double yScale = v1 > v0 ? plot.height() / (v1 - v0) : 0.0;
        m_polyline.resize(points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            m_polyline[i] = QPointF(plot.left() + (points[i].x() - t0) * xScale,
                                    plot.bottom() - (points[i].y() - v0) * yScale);
        }
        painter->save();
        painter->setClipRect(boundingRect());
        painter->setPen(m_pen);
        const QList<qsizetype>& starts = m_owner.m_pieceStarts;
        for (qsizetype piece = 0; piece < starts.size(); ++piece) {
            const qsizetype begin = starts[piece];
            const qsizetype end = piece + 1 < starts.size() ? starts[piece + 1] : points.size();
            if (end - begin > 1) {
                painter->drawPolyline(m_polyline.constData() + begin, int(end - begin));
            }
        }
        painter->restore();
    }

private:
    CMonitorChart& m_owner;
    QPen m_pen;
    QPolygonF m_polyline;
};

CMonitorChart::CMonitorChart(const QString& title, const QColor& colour, QWidget* parent)
    : QChartView(new QChart(), parent) {
    setRenderHint(QPainter::Antialiasing, false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);
    setDragMode(QGraphicsView::NoDrag);
    setAccessibleName(title + QStringLiteral(" chart"));

    QChart* plot = chart();
    plot->setBackgroundRoundness(0);
    plot->setMargins(QMargins(kLeftMargin, 2, 8, 2));
    plot->layout()->setContentsMargins(0, 0, 0, 0);
    plot->setAnimationOptions(QChart::NoAnimation);
    plot->legend()->hide();

    m_timeAxis = new QDateTimeAxis(plot);
    m_timeAxis->setTickCount(7);
    plot->addAxis(m_timeAxis, Qt::AlignBottom);
    m_valueAxis = new QValueAxis(plot);
    m_valueAxis->setTitleText(title);
    m_valueAxis->setTickCount(5);
    plot->addAxis(m_valueAxis, Qt::AlignLeft);
    // the bands fill the plot's height whatever the values' range
    m_bandAxis = new QValueAxis(plot);
    m_bandAxis->setRange(0.0, 1.0);
    m_bandAxis->setVisible(false);
    plot->addAxis(m_bandAxis, Qt::AlignRight);

    m_noBoard = AddBand(QStringLiteral("No board"), kNoBoardColour);
    m_noReadings = AddBand(QStringLiteral("No readings"), kNoReadingsColour);
    m_unlocked = AddBand(QStringLiteral("Unlocked"), kUnlockedColour);

    m_trace = new Trace(*this, colour);
    connect(plot, &QChart::plotAreaChanged, this, [this] { m_trace->PlotAreaChanged(); });
}

CMonitorChart::~CMonitorChart() = default;

QLineSeries* CMonitorChart::AddBand(const QString& name, const QColor& colour) {
    QChart* plot = chart();
    auto* upper = new QLineSeries(plot);
    auto* area = new QAreaSeries(upper);
    area->setName(name);
    area->setBrush(colour);
    area->setPen(Qt::NoPen);
    plot->addSeries(area);
    area->attachAxis(m_timeAxis);
    area->attachAxis(m_bandAxis);
    return upper;
}

QSize CMonitorChart::sizeHint() const {
    return {640, 150};
}

void CMonitorChart::SetTimeRange(double firstMs, double lastMs, const QString& format) {
    if (m_timeAxis->format() != format) {
        m_timeAxis->setFormat(format);
    }
    const double first = std::floor(firstMs);
    const double last = std::max(std::ceil(lastMs), first + 1.0);
    if (first == m_firstMs && last == m_lastMs) {
        return;
    }
    m_firstMs = first;
    m_lastMs = last;
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(m_firstMs)),
                         QDateTime::fromMSecsSinceEpoch(qint64(m_lastMs)));
    m_trace->update();
}

void CMonitorChart::SetValues(QList<QPointF> points, QList<qsizetype> pieceStarts) {
    m_points = std::move(points);
    m_pieceStarts = std::move(pieceStarts);
    if (m_pieceStarts.isEmpty() || m_pieceStarts.front() != 0) {
        m_pieceStarts.prepend(0);
    }
    if (m_points.isEmpty()) {
        m_pieceStarts.clear();
    }
    if (m_autoRange) {
        ApplyAutoRange();
    }
    m_trace->update();
}

void CMonitorChart::SetBands(const QList<QPointF>& unlocked, const QList<QPointF>& noBoard,
                             const QList<QPointF>& noReadings) {
    ReplaceBand(*m_unlocked, unlocked);
    ReplaceBand(*m_noBoard, noBoard);
    ReplaceBand(*m_noReadings, noReadings);
}

void CMonitorChart::ReplaceBand(QLineSeries& band, const QList<QPointF>& steps) {
    // A band shaded nowhere is empty, and one that did not change is left alone: replacing an
    // area series redraws its whole outline.
    const bool shaded =
        std::any_of(steps.begin(), steps.end(), [](const QPointF& p) { return p.y() != 0.0; });
    if (!shaded) {
        if (band.count() > 0) {
            band.clear();
        }
        return;
    }
    if (band.points() != steps) {
        band.replace(steps);
    }
}

void CMonitorChart::SetFixedValueRange(double minimum, double maximum, double step) {
    m_autoRange = false;
    m_valueAxis->setTickType(QValueAxis::TicksDynamic);
    m_valueAxis->setTickAnchor(0.0);
    m_valueAxis->setTickInterval(step);
    m_valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_valueAxis->setRange(minimum, maximum);
}

void CMonitorChart::SetAutoValueRange() {
    m_autoRange = true;
    m_valueAxis->setTickType(QValueAxis::TicksFixed);
    ApplyAutoRange();
}

void CMonitorChart::ApplyAutoRange() {
    const QList<QPointF>& points = m_points;
    if (points.isEmpty()) {
        m_valueAxis->setRange(-1.0, 1.0);
        return;
    }
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    double minimum = low->y();
    double maximum = high->y();
    double margin = (maximum - minimum) * kValueMargin;
    if (!(margin > 0.0)) {
        margin = std::max(1e-3, std::abs(maximum) * 1e-3);
    }
    minimum -= margin;
    maximum += margin;
    m_valueAxis->setTickCount(5);
    m_valueAxis->setRange(minimum, maximum);
    m_valueAxis->applyNiceNumbers();
}

int CMonitorChart::PlotColumns() const {
    return std::max(1, int(chart()->plotArea().width()));
}

QPointF CMonitorChart::ToChart(double timeMs, double value) const {
    const QRectF plot = chart()->plotArea();
    const double t0 = m_firstMs;
    const double t1 = m_lastMs;
    const double v0 = m_valueAxis->min();
    const double v1 = m_valueAxis->max();
    const double x = t1 > t0 ? (timeMs - t0) / (t1 - t0) : 0.0;
    const double y = v1 > v0 ? (value - v0) / (v1 - v0) : 0.5;
    return {plot.left() + x * plot.width(), plot.bottom() - y * plot.height()};
}

double CMonitorChart::TimeAtChartX(double x) const {
    const QRectF plot = chart()->plotArea();
    const double t0 = m_firstMs;
    const double t1 = m_lastMs;
    return plot.width() > 0.0 ? t0 + (x - plot.left()) / plot.width() * (t1 - t0) : t0;
}

double CMonitorChart::TimeAt(const QPointF& viewPosition) const {
    return TimeAtChartX(chart()->mapFromScene(mapToScene(viewPosition.toPoint())).x());
}

QPointF CMonitorChart::ViewPosition(double timeMs, double value) const {
    return mapFromScene(chart()->mapToScene(ToChart(timeMs, value)));
}

void CMonitorChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void CMonitorChart::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        const double delta = TimeAt(*m_dragFrom) - TimeAt(at);
        m_dragFrom = at;
        if (m_panHandler && delta != 0.0) {
            m_panHandler(delta);
        }
    }
    if (m_cursorHandler) {
        const bool inPlot = chart()->plotArea().contains(chart()->mapFromScene(mapToScene(at.toPoint())));
        m_cursorHandler(inPlot ? std::optional<double>(TimeAt(at)) : std::nullopt);
    }
    event->accept();
}

void CMonitorChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void CMonitorChart::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / kWheelStep;
    if (steps != 0.0 && m_zoomHandler) {
        m_zoomHandler(std::pow(kWheelZoom, steps), TimeAt(event->position()));
    }
    event->accept();
}

void CMonitorChart::leaveEvent(QEvent* event) {
    if (m_cursorHandler) {
        m_cursorHandler(std::nullopt);
    }
    QChartView::leaveEvent(event);
}

void CMonitorChart::keyPressEvent(QKeyEvent* event) {
    event->ignore(); // the window's keys (the view would scroll)
}
