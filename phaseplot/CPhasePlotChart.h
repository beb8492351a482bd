#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QLineSeries;
class QValueAxis;

/// The chart of the phase plot: line series of x/y points against two numeric axes, drawn on
/// Qt Charts.
///
/// Points are collected with AddPoint and reach the screen at the next Redraw, all of them in
/// one update of each series, so a batch of new points costs one redraw whatever its size.
///
/// Axes have either a fixed range (SetAxisRange) or scale themselves to the data at every
/// Redraw (SetAutoScale), widened to tidy values with five label steps. Labels stand at the
/// label step, doubled as often as needed to keep them from overlapping; tick marks stay at
/// every label step.
///
/// Hovering within kHitRadius pixels of a point asks the tip handler for a text and shows it
/// beside the point; a double-click reports the point hit, or none, to the pick handler.
class CPhasePlotChart final : public QChartView {
    Q_OBJECT

public:
    enum class Axis { X, Y };

    /// A point counts as hit within a square of this many pixels to each side of it.
    static constexpr int kHitRadius = 5;
    /// Line width of a computed curve, pixels.
    static constexpr int kCurveWidth = 3;

    /// Fills `text` with the tip of `point`; an empty text shows no tip.
    using TipHandler = std::function<void(const QPointF& point, QString& text)>;
    /// The point under a double-click, or nothing when the click was beside the points.
    using PickHandler = std::function<void(const std::optional<QPointF>& point)>;

    explicit CPhasePlotChart(QWidget* parent = nullptr);
    ~CPhasePlotChart() override;

    // --- look
    void SetAxisLineColour(const QColor& colour);
    void SetBackgroundColour(const QColor& colour);
    void SetAxisTitle(Axis axis, const QString& title);
    /// Shows or hides the chart's title and its legend (placed below the plot).
    void ShowTitleAndLegend(bool show);
    /// The secondary step is kept but not drawn; labels and ticks stand at the label step.
    void SetAxisSteps(Axis axis, double secondaryStep, double labelStep);
    /// A fixed range; turns automatic scaling of the axis off.
    void SetAxisRange(Axis axis, double minimum, double maximum);
    void SetAutoScale(Axis axis, bool on);
    /// A printf format for the labels, for example "%.1f".
    void SetLabelFormat(Axis axis, const QString& format);

    // --- data
    /// Removes every series and its points.
    void RemoveAllSeries();
    /// Removes series `index`; the series after it move down by one.
    void RemoveSeries(int index);
    /// Adds a series drawn as a 1 pixel wide polyline in `colour`; returns its index.
    int AddSeries(const QString& name, const QColor& colour);
    /// Adds a computed curve (a fit) as a series: drawn kCurveWidth pixels wide beneath the
    /// measured series, so both stay visible where they meet; its points give no tips and
    /// cannot be picked. Returns its index.
    int AddCurve(const QString& name, const QColor& colour);
    /// Makes room for `count` points in series `index`.
    void ReservePoints(int index, int count);
    /// Appends a point to series `index`; it is shown at the next Redraw.
    void AddPoint(int index, double x, double y);
    /// Shows the current state: new points, automatic axis ranges, label thinning.
    void Redraw();

    // --- events
    void SetPointTipHandler(TipHandler handler) { m_tipHandler = std::move(handler); }
    void SetPointPickHandler(PickHandler handler) { m_pickHandler = std::move(handler); }

    // --- what is shown
    int SeriesCount() const { return int(m_series.size()); }
    /// The Qt series `index` (null when there is none): its points are what is drawn.
    QLineSeries* Series(int index) const;
    QValueAxis* AxisObject(Axis axis) const;
    bool IsAutoScale(Axis axis) const { return State(axis).autoScale; }
    /// The label step as set, and as drawn after thinning.
    double LabelStep(Axis axis) const { return State(axis).labelStep; }
    double DrawnLabelStep(Axis axis) const;
    /// Number of Redraw calls so far.
    int RedrawCount() const { return m_redraws; }
    /// The point of a measured series (not a curve) drawn within kHitRadius of `viewPosition`
    /// (nearest first), if any.
    std::optional<QPointF> PointAt(const QPointF& viewPosition) const;
    /// Where the value `point` is drawn, in the coordinates of the view's viewport.
    QPointF ViewPosition(const QPointF& point) const;
    /// The tip shown now ("" when none).
    const QString& ShownTip() const { return m_shownTip; }

    /// The chart asks for no more room than its minimum size; layouts give it the rest.
    QSize sizeHint() const override;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct AxisState {
        QValueAxis* axis = nullptr; // owned by the chart
        double minimum = 0.0;
        double maximum = 1.0;
        double secondaryStep = 0.0;
        double labelStep = 1.0;
        bool autoScale = false;
    };
    struct SeriesData {
        QLineSeries* series = nullptr; // owned by the chart
        QList<QPointF> points;
        bool pickable = true; ///< a measured series, not a computed curve
    };

    AxisState& State(Axis axis) { return m_axes[std::size_t(axis)]; }
    const AxisState& State(Axis axis) const { return m_axes[std::size_t(axis)]; }
    int AddLine(const QString& name, const QColor& colour, int width, bool pickable);
    /// Takes the range of an automatically scaled axis from the data.
    void ApplyAutoScale(Axis axis);
    /// Puts range and ticks of the axis on screen, with the labels thinned for its length.
    void ApplyAxis(Axis axis);
    void ShowTip(const QPointF& viewPosition);
    void HideTip();

    std::array<AxisState, 2> m_axes;
    std::vector<SeriesData> m_series;
    TipHandler m_tipHandler;
    PickHandler m_pickHandler;
    QString m_shownTip;
    int m_redraws = 0;
};
