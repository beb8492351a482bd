#include "CPhasePlotChart.h"

#include "PlotAxisScale.h"

#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPen>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// Free room between two neighbouring labels, pixels.
constexpr double kLabelGap = 12.0;
/// The tip stands this far below and right of its point.
constexpr int kTipOffset = 10;

/// The widest of the labels an axis from `minimum` to `maximum` can show with `format`.
double WidestLabel(const QFontMetricsF& metrics, const QString& format, double minimum,
                   double maximum) {
    const QByteArray pattern = format.toLatin1();
    double widest = 0.0;
    for (double value : {minimum, maximum, (minimum + maximum) * 0.5}) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::asprintf(pattern, value)));
    }
    return widest;
}

} // namespace

CPhasePlotChart::CPhasePlotChart(QWidget* parent) : QChartView(new QChart(), parent) {
    setObjectName(QStringLiteral("phasePlotChart"));
    setRenderHint(QPainter::Antialiasing, true);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setRubberBand(QChartView::NoRubberBand);

    QChart* plot = chart();
    plot->setBackgroundRoundness(0);
    plot->setMargins(QMargins(2, 6, 10, 2));
    plot->layout()->setContentsMargins(0, 0, 0, 0);
    plot->setAnimationOptions(QChart::NoAnimation);

    for (Axis axis : {Axis::X, Axis::Y}) {
        AxisState& state = State(axis);
        state.axis = new QValueAxis(plot);
        state.axis->setTickType(QValueAxis::TicksDynamic);
        state.axis->setMinorGridLineVisible(false);
        plot->addAxis(state.axis, axis == Axis::X ? Qt::AlignBottom : Qt::AlignLeft);
    }
    // Thinning depends on the length of the axes: renew it whenever the plot area changes.
    connect(plot, &QChart::plotAreaChanged, this, [this] {
        ApplyAxis(Axis::X);
        ApplyAxis(Axis::Y);
    });
}

CPhasePlotChart::~CPhasePlotChart() = default;

void CPhasePlotChart::SetAxisLineColour(const QColor& colour) {
    for (const AxisState& state : m_axes) {
        state.axis->setLinePenColor(colour);
        state.axis->setLabelsColor(colour);
        state.axis->setTitleBrush(colour);
    }
}

void CPhasePlotChart::SetBackgroundColour(const QColor& colour) {
    chart()->setBackgroundBrush(colour);
    chart()->setPlotAreaBackgroundBrush(colour);
    chart()->setPlotAreaBackgroundVisible(true);
    setBackgroundBrush(colour);
}

void CPhasePlotChart::SetAxisTitle(Axis axis, const QString& title) {
    State(axis).axis->setTitleText(title);
}

void CPhasePlotChart::ShowTitleAndLegend(bool show) {
    chart()->setTitle(QString());
    chart()->legend()->setAlignment(Qt::AlignBottom);
    chart()->legend()->setVisible(show);
}

QSize CPhasePlotChart::sizeHint() const {
    return minimumSize().isEmpty() ? QChartView::sizeHint() : minimumSize();
}

void CPhasePlotChart::SetAxisSteps(Axis axis, double secondaryStep, double labelStep) {
    AxisState& state = State(axis);
    state.secondaryStep = secondaryStep;
    state.labelStep = labelStep;
    ApplyAxis(axis);
}

void CPhasePlotChart::SetAxisRange(Axis axis, double minimum, double maximum) {
    AxisState& state = State(axis);
    state.autoScale = false;
    if (!(maximum > minimum)) {
        // An empty range cannot be drawn: open it around the value.
        const double widen = minimum == 0.0 ? 1.0 : std::fabs(minimum) * 0.1;
        maximum = minimum + widen;
        minimum -= widen;
    }
    state.minimum = minimum;
    state.maximum = maximum;
    ApplyAxis(axis);
}

void CPhasePlotChart::SetAutoScale(Axis axis, bool on) {
    State(axis).autoScale = on;
}

void CPhasePlotChart::SetLabelFormat(Axis axis, const QString& format) {
    State(axis).axis->setLabelFormat(format);
    ApplyAxis(axis);
}

void CPhasePlotChart::RemoveAllSeries() {
    HideTip();
    chart()->removeAllSeries();
    m_series.clear();
}

void CPhasePlotChart::RemoveSeries(int index) {
    if (index < 0 || index >= SeriesCount()) {
        return;
    }
    HideTip();
    QLineSeries* series = m_series[std::size_t(index)].series;
    chart()->removeSeries(series);
    delete series;
    m_series.erase(m_series.begin() + index);
}

int CPhasePlotChart::AddSeries(const QString& name, const QColor& colour) {
    return AddLine(name, colour, 1, true);
}

int CPhasePlotChart::AddCurve(const QString& name, const QColor& colour) {
    const int index = AddLine(name, colour, kCurveWidth, false);
    // Series are drawn in the order the chart holds them: put the measured ones back on top.
    for (const SeriesData& data : m_series) {
        if (data.pickable) {
            chart()->removeSeries(data.series);
            chart()->addSeries(data.series);
            data.series->attachAxis(State(Axis::X).axis);
            data.series->attachAxis(State(Axis::Y).axis);
        }
    }
    return index;
}

int CPhasePlotChart::AddLine(const QString& name, const QColor& colour, int width, bool pickable) {
    auto* series = new QLineSeries();
    series->setName(name);
    QPen pen(colour);
    pen.setWidth(width);
    series->setPen(pen);
    chart()->addSeries(series);
    series->attachAxis(State(Axis::X).axis);
    series->attachAxis(State(Axis::Y).axis);
    m_series.push_back({series, {}, pickable});
    return int(m_series.size()) - 1;
}

void CPhasePlotChart::ReservePoints(int index, int count) {
    if (index >= 0 && index < SeriesCount() && count > 0) {
        m_series[std::size_t(index)].points.reserve(count);
    }
}

void CPhasePlotChart::AddPoint(int index, double x, double y) {
    if (index >= 0 && index < SeriesCount()) {
        m_series[std::size_t(index)].points.append(QPointF(x, y));
    }
}

void CPhasePlotChart::Redraw() {
    ++m_redraws;
    for (SeriesData& data : m_series) {
        if (data.series->count() != data.points.size()) {
            // One update of the series for the whole batch of new points.
            data.series->replace(data.points);
        }
    }
    for (Axis axis : {Axis::X, Axis::Y}) {
        if (State(axis).autoScale) {
            ApplyAutoScale(axis);
        }
        ApplyAxis(axis);
    }
    viewport()->update();
}

void CPhasePlotChart::ApplyAutoScale(Axis axis) {
    const bool isX = axis == Axis::X;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const SeriesData& data : m_series) {
        for (const QPointF& point : data.points) {
            const double value = isX ? point.x() : point.y();
            low = std::min(low, value);
            high = std::max(high, value);
        }
    }
    if (low > high) {
        return; // no data: the range stays
    }
    const PlotAxisScale::Range range = PlotAxisScale::TidyRange(low, high);
    AxisState& state = State(axis);
    state.minimum = range.min;
    state.maximum = range.max;
    state.labelStep = range.labelStep;
    state.secondaryStep = range.labelStep * 0.5;
}

void CPhasePlotChart::ApplyAxis(Axis axis) {
    const AxisState& state = State(axis);
    QValueAxis* valueAxis = state.axis;
    valueAxis->setRange(state.minimum, state.maximum);

    const QRectF area = chart()->plotArea();
    const QFontMetricsF metrics(valueAxis->labelsFont());
    const double pixels = axis == Axis::X ? area.width() : area.height();
    const double labelExtent = axis == Axis::X ? WidestLabel(metrics, valueAxis->labelFormat(),
                                                             state.minimum, state.maximum)
                                               : metrics.height();
    const PlotAxisScale::Thinning thinning = PlotAxisScale::ThinLabels(
        state.labelStep, state.maximum - state.minimum, pixels, labelExtent + kLabelGap);
    const double step =
        thinning.labelStep > 0.0 ? thinning.labelStep : (state.maximum - state.minimum);
    valueAxis->setTickAnchor(state.minimum);
    valueAxis->setTickInterval(step);
    // Tick marks stay at every label step between the labels that are shown.
    valueAxis->setMinorTickCount(
        thinning.doublings > 0 && thinning.doublings < 8 ? (1 << thinning.doublings) - 1 : 0);
}

double CPhasePlotChart::DrawnLabelStep(Axis axis) const {
    return State(axis).axis->tickInterval();
}

QLineSeries* CPhasePlotChart::Series(int index) const {
    return index >= 0 && index < SeriesCount() ? m_series[std::size_t(index)].series : nullptr;
}

QValueAxis* CPhasePlotChart::AxisObject(Axis axis) const {
    return State(axis).axis;
}

QPointF CPhasePlotChart::ViewPosition(const QPointF& point) const {
    QPointF inChart;
    if (!m_series.empty()) {
        inChart = chart()->mapToPosition(point, m_series.front().series);
    } else {
        // Without a series, map through the axes' ranges onto the plot area.
        const QRectF area = chart()->plotArea();
        const AxisState& x = State(Axis::X);
        const AxisState& y = State(Axis::Y);
        inChart = QPointF(
            area.left() + (point.x() - x.minimum) / (x.maximum - x.minimum) * area.width(),
            area.bottom() - (point.y() - y.minimum) / (y.maximum - y.minimum) * area.height());
    }
    return viewportTransform().map(chart()->mapToScene(inChart));
}

std::optional<QPointF> CPhasePlotChart::PointAt(const QPointF& viewPosition) const {
    std::optional<QPointF> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const SeriesData& data : m_series) {
        if (!data.pickable) {
            continue;
        }
        const QList<QPointF> drawn = data.series->points();
        for (const QPointF& point : drawn) {
            const QPointF where = chart()->mapToPosition(point, data.series);
            const QPointF offset =
                viewportTransform().map(chart()->mapToScene(where)) - viewPosition;
            if (std::fabs(offset.x()) > kHitRadius || std::fabs(offset.y()) > kHitRadius) {
                continue;
            }
            const double distance = offset.x() * offset.x() + offset.y() * offset.y();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = point;
            }
        }
    }
    return best;
}

void CPhasePlotChart::mouseMoveEvent(QMouseEvent* event) {
    ShowTip(event->position());
    QChartView::mouseMoveEvent(event);
}

void CPhasePlotChart::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_pickHandler) {
        m_pickHandler(PointAt(event->position()));
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void CPhasePlotChart::leaveEvent(QEvent* event) {
    HideTip();
    QChartView::leaveEvent(event);
}

void CPhasePlotChart::ShowTip(const QPointF& viewPosition) {
    const std::optional<QPointF> hit = PointAt(viewPosition);
    QString text;
    if (hit && m_tipHandler) {
        m_tipHandler(*hit, text);
    }
    if (text.isEmpty()) {
        HideTip();
        return;
    }
    if (text != m_shownTip) {
        m_shownTip = text;
        const QPoint at = ViewPosition(*hit).toPoint() + QPoint(kTipOffset, kTipOffset);
        QToolTip::showText(viewport()->mapToGlobal(at), text, viewport());
    }
}

void CPhasePlotChart::HideTip() {
    if (!m_shownTip.isEmpty()) {
        m_shownTip.clear();
        QToolTip::hideText();
    }
}
