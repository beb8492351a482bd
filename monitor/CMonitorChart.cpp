#include "CMonitorChart.h"

#include <QAreaSeries>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QGraphicsLayout>
#include <QKeyEvent>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kUnlockedColour(255, 170, 60, 110);
const QColor kNoBoardColour(120, 120, 120, 110);
/// Share of the value range left free above and below the values.
constexpr double kValueMargin = 0.05;
/// A wheel step, in the units of QWheelEvent::angleDelta.
constexpr double kWheelStep = 120.0;

} // namespace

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
    plot->setMargins(QMargins(2, 2, 8, 2));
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
    m_unlocked = AddBand(QStringLiteral("Unlocked"), kUnlockedColour);

    m_values = new QLineSeries(plot);
    m_values->setName(title);
    QPen pen(colour);
    pen.setWidth(1);
    m_values->setPen(pen);
    plot->addSeries(m_values);
    m_values->attachAxis(m_timeAxis);
    m_values->attachAxis(m_valueAxis);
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
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(firstMs))),
                         QDateTime::fromMSecsSinceEpoch(qint64(std::ceil(lastMs))));
}

void CMonitorChart::SetValues(const QList<QPointF>& points) {
    m_values->replace(points);
    if (m_autoRange) {
        ApplyAutoRange();
    }
}

void CMonitorChart::SetBands(const QList<QPointF>& unlocked, const QList<QPointF>& noBoard) {
    m_unlocked->replace(unlocked);
    m_noBoard->replace(noBoard);
}

void CMonitorChart::SetFixedValueRange(double minimum, double maximum, double step) {
    m_autoRange = false;
    m_valueAxis->setTickType(QValueAxis::TicksDynamic);
    m_valueAxis->setTickAnchor(0.0);
    m_valueAxis->setTickInterval(step);
    m_valueAxis->setLabelFormat(QStringLiteral("%+.0f"));
    m_valueAxis->setRange(minimum, maximum);
}

void CMonitorChart::SetAutoValueRange() {
    m_autoRange = true;
    m_valueAxis->setTickType(QValueAxis::TicksFixed);
    ApplyAutoRange();
}

void CMonitorChart::ApplyAutoRange() {
    const QList<QPointF> points = m_values->points();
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

double CMonitorChart::TimeAt(const QPointF& viewPosition) const {
    const QPointF scene = mapToScene(viewPosition.toPoint());
    const QPointF inChart = chart()->mapFromScene(scene);
    return chart()->mapToValue(inChart, m_values).x();
}

QPointF CMonitorChart::ViewPosition(double timeMs, double value) const {
    const QPointF inChart = chart()->mapToPosition(QPointF(timeMs, value), m_values);
    return mapFromScene(chart()->mapToScene(inChart));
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
