#pragma once

#include <QChartView>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

/// One strip of the monitor's strip chart: a channel's values against the wall-clock time
/// (milliseconds since 1970, as QDateTimeAxis takes them), drawn as the line through each pixel
/// column's smallest and largest value, in pieces that break at every gap, over three shaded
/// bands: where the loop was unlocked, where no board answered, and where readings are missing
/// (the poll rested for a search or a sweep, or missed polls).
///
/// Axes, grid and bands are Qt Charts'; the values' line is an item of the chart's own that
/// draws one polyline in the plot area (a QLineSeries of a thousand columns would stroke its
/// whole outline at every change, several milliseconds a strip) and one polyline a piece.
///
/// The mouse reports to the window through handlers: the time under the pointer, a drag
/// (pan, by the time it moved), the wheel (zoom by a factor around the time under the pointer).
/// Keys are left to the window.
class CMonitorChart final : public QChartView {
    Q_OBJECT

public:
    using CursorHandler = std::function<void(std::optional<double> timeMs)>;
    using PanHandler = std::function<void(double deltaMs)>;
    using ZoomHandler = std::function<void(double factor, double anchorMs)>;

    /// The view zooms in by this factor per wheel step (and out by its inverse).
    static constexpr double kWheelZoom = 0.8;

    CMonitorChart(const QString& title, const QColor& colour, QWidget* parent = nullptr);
    ~CMonitorChart() override;

    // --- data
    /// The time shown, ms since 1970; `format` is the labels' QDateTime format.
    void SetTimeRange(double firstMs, double lastMs, const QString& format);
    /// The values' line: two points per column (smallest, largest) or one; `pieceStarts`: the
    /// index of the first point of each piece, ascending (no line joins two pieces; empty: one
    /// piece).
    void SetValues(QList<QPointF> points, QList<qsizetype> pieceStarts = {});
    /// The bands as steps between 0 and 1 (1: shaded); a band shaded nowhere is left empty.
    void SetBands(const QList<QPointF>& unlocked, const QList<QPointF>& noBoard,
                  const QList<QPointF>& noReadings);
    /// A fixed range of the value axis with labels at `step` (the amplitude's strip).
    void SetFixedValueRange(double minimum, double maximum, double step);
    /// The value axis takes its range from the values at every SetValues.
    void SetAutoValueRange();

    // --- what is shown
    /// The values' line as drawn (time ms, value).
    const QList<QPointF>& Values() const { return m_points; }
    /// The pieces of the line as drawn: the index of each one's first point in Values().
    const QList<qsizetype>& PieceStarts() const { return m_pieceStarts; }
    QLineSeries* UnlockedBand() const { return m_unlocked; }
    QLineSeries* NoBoardBand() const { return m_noBoard; }
    QLineSeries* NoReadingsBand() const { return m_noReadings; }
    QDateTimeAxis* TimeAxis() const { return m_timeAxis; }
    QValueAxis* ValueAxis() const { return m_valueAxis; }
    /// Pixel columns of the plot area.
    int PlotColumns() const;
    /// The time at a point of the viewport, ms since 1970.
    double TimeAt(const QPointF& viewPosition) const;
    /// Where the time `timeMs` and value `value` are drawn, in viewport coordinates.
    QPointF ViewPosition(double timeMs, double value) const;

    // --- events
    void SetCursorHandler(CursorHandler handler) { m_cursorHandler = std::move(handler); }
    void SetPanHandler(PanHandler handler) { m_panHandler = std::move(handler); }
    void SetZoomHandler(ZoomHandler handler) { m_zoomHandler = std::move(handler); }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Trace;

    QLineSeries* AddBand(const QString& name, const QColor& colour);
    static void ReplaceBand(QLineSeries& band, const QList<QPointF>& steps);
    void ApplyAutoRange();
    /// Where (time, value) lies in the chart's coordinates, and the time at a chart x.
    QPointF ToChart(double timeMs, double value) const;
    double TimeAtChartX(double x) const;

    QDateTimeAxis* m_timeAxis = nullptr; // owned by the chart
    QValueAxis* m_valueAxis = nullptr;
    QValueAxis* m_bandAxis = nullptr;
    Trace* m_trace = nullptr; // owned by the chart
    /// The time range as set, ms (the axis's own QDateTime would look up the time zone).
    double m_firstMs = 0.0;
    double m_lastMs = 1.0;
    QList<QPointF> m_points;
    QList<qsizetype> m_pieceStarts; ///< starts with 0 whenever there are points
    QLineSeries* m_unlocked = nullptr; ///< upper line of the unlocked band
    QLineSeries* m_noBoard = nullptr;
    QLineSeries* m_noReadings = nullptr;
    bool m_autoRange = true;
    CursorHandler m_cursorHandler;
    PanHandler m_panHandler;
    ZoomHandler m_zoomHandler;
    std::optional<QPointF> m_dragFrom; ///< viewport position where a drag started
};
