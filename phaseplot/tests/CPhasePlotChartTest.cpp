#include "CPhasePlotChart.h"

#include <QApplication>
#include <QLineSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

using Axis = CPhasePlotChart::Axis;

namespace {

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

/// A shown chart with one series and fixed ranges 0..100 on both axes.
class PhasePlotChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_chart.resize(600, 400);
        m_chart.SetAxisSteps(Axis::X, 20, 10);
        m_chart.SetAxisRange(Axis::X, 0, 100);
        m_chart.SetAxisSteps(Axis::Y, 20, 10);
        m_chart.SetAxisRange(Axis::Y, 0, 100);
        m_chart.SetLabelFormat(Axis::X, QStringLiteral("%.0f"));
        m_chart.SetLabelFormat(Axis::Y, QStringLiteral("%.1f"));
        ASSERT_EQ(m_chart.AddSeries(QStringLiteral("Phase"), Qt::red), 0);
        m_chart.show();
        Settle();
    }

    CPhasePlotChart m_chart;
};

} // namespace

TEST_F(PhasePlotChartTest, PointsReachTheSeriesInOneUpdatePerRedraw) {
    QLineSeries* series = m_chart.Series(0);
    ASSERT_NE(series, nullptr);
    int replaced = 0;
    int added = 0;
    QObject::connect(series, &QXYSeries::pointsReplaced, [&] { ++replaced; });
    QObject::connect(series, &QXYSeries::pointAdded, [&] { ++added; });

    m_chart.ReservePoints(0, 1024);
    for (int i = 0; i < 100; ++i) {
        m_chart.AddPoint(0, i, i * 0.5);
    }
    EXPECT_EQ(series->count(), 0) << "nothing is shown before the redraw";
    m_chart.Redraw();
    EXPECT_EQ(series->count(), 100);
    for (int i = 100; i < 130; ++i) {
        m_chart.AddPoint(0, i, 1.0);
    }
    m_chart.Redraw();
    m_chart.Redraw(); // nothing new: no update
    EXPECT_EQ(series->count(), 130);
    EXPECT_EQ(series->at(129), QPointF(129, 1.0));
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(m_chart.RedrawCount(), 3);

    m_chart.RemoveAllSeries();
    EXPECT_EQ(m_chart.SeriesCount(), 0);
    EXPECT_EQ(m_chart.Series(0), nullptr);
    m_chart.AddPoint(0, 1, 1); // no series: ignored
    EXPECT_EQ(m_chart.AddSeries(QStringLiteral("Phase"), Qt::red), 0);
    m_chart.Redraw();
    EXPECT_EQ(m_chart.Series(0)->count(), 0);
}

TEST_F(PhasePlotChartTest, AutomaticScalingFollowsTheDataAtEveryRedraw) {
    m_chart.SetAutoScale(Axis::Y, true);
    m_chart.Redraw();
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->min(), 0) << "no data: the range stays";
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->max(), 100);

    m_chart.AddPoint(0, 10, 12);
    m_chart.AddPoint(0, 20, 40);
    m_chart.Redraw();
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->min(), 10);
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->max(), 60);
    EXPECT_DOUBLE_EQ(m_chart.LabelStep(Axis::Y), 10);
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::X)->min(), 0) << "the other axis keeps its range";
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::X)->max(), 100);

    m_chart.AddPoint(0, 30, -75);
    m_chart.Redraw();
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->min(), -100);
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->max(), 150);

    m_chart.SetAxisRange(Axis::Y, -90, 90);
    EXPECT_FALSE(m_chart.IsAutoScale(Axis::Y));
    m_chart.Redraw();
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->min(), -90);
    EXPECT_DOUBLE_EQ(m_chart.AxisObject(Axis::Y)->max(), 90);
}

TEST_F(PhasePlotChartTest, EmptyRangeIsOpenedAroundItsValue) {
    m_chart.SetAxisRange(Axis::X, 5000, 5000);
    EXPECT_LT(m_chart.AxisObject(Axis::X)->min(), 5000);
    EXPECT_GT(m_chart.AxisObject(Axis::X)->max(), 5000);
}

TEST_F(PhasePlotChartTest, LabelsAreThinnedWhenTheyWouldOverlap) {
    // Eleven labels of seven digits cannot stand side by side on a narrow chart.
    m_chart.SetAxisSteps(Axis::X, 597000, 298500);
    m_chart.SetAxisRange(Axis::X, 15000, 3000000);
    m_chart.resize(300, 300);
    Settle();
    const double step = m_chart.LabelStep(Axis::X);
    const double drawn = m_chart.DrawnLabelStep(Axis::X);
    EXPECT_GT(drawn, step);
    const int factor = int(std::lround(drawn / step));
    EXPECT_DOUBLE_EQ(drawn, step * factor);
    EXPECT_EQ(factor & (factor - 1), 0) << "doubled: " << factor;
    EXPECT_EQ(m_chart.AxisObject(Axis::X)->minorTickCount(), factor - 1)
        << "tick marks stay at every label step";

    m_chart.resize(2400, 300);
    Settle();
    EXPECT_DOUBLE_EQ(m_chart.DrawnLabelStep(Axis::X), step);
    EXPECT_EQ(m_chart.AxisObject(Axis::X)->minorTickCount(), 0);
}

TEST_F(PhasePlotChartTest, PointsAreHitWithinFivePixels) {
    m_chart.AddPoint(0, 50, 50);
    m_chart.AddPoint(0, 52, 50);
    m_chart.Redraw();
    Settle();
    const QPointF at = m_chart.ViewPosition(QPointF(50, 50));
    const QPointF next = m_chart.ViewPosition(QPointF(52, 50));
    ASSERT_GT(next.x() - at.x(), 8.0) << "the two points must be apart for this test";

    struct Case {
        QPointF offset;
        std::optional<QPointF> hit;
    };
    const Case cases[] = {
        {{0, 0}, QPointF(50, 50)}, {{-5, 5}, QPointF(50, 50)}, {{-5, -5}, QPointF(50, 50)},
        {{-5.5, 0}, std::nullopt}, {{0, 5.5}, std::nullopt},   {{-3, 7}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_chart.PointAt(at + c.offset), c.hit) << c.offset.x() << "," << c.offset.y();
    }
    // Between two points the nearer one is hit.
    EXPECT_EQ(m_chart.PointAt(next + QPointF(-3, 0)), QPointF(52, 50));
}

TEST_F(PhasePlotChartTest, CurvesAreDrawnBeneathAndAreNeverPicked) {
    for (int i = 0; i <= 10; ++i) {
        m_chart.AddPoint(0, i * 10, 20);
    }
    const int curve = m_chart.AddCurve(QStringLiteral("Fit"), Qt::blue);
    ASSERT_EQ(curve, 1);
    for (int i = 0; i <= 10; ++i) {
        m_chart.AddPoint(curve, i * 10, 70);
    }
    m_chart.Redraw();
    Settle();

    EXPECT_EQ(m_chart.Series(curve)->pen().width(), CPhasePlotChart::kCurveWidth);
    EXPECT_EQ(m_chart.Series(0)->pen().width(), 1);
    // Drawn in the chart's order: the measured series last, on top of the curve.
    const QList<QAbstractSeries*> drawn = m_chart.chart()->series();
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_EQ(drawn.back(), m_chart.Series(0));
    EXPECT_EQ(m_chart.Series(0)->attachedAxes().size(), 2);

    // The measured point is hit; the curve's point is not, and gives no tip.
    const QPointF measured(50, 20);
    const QPointF computed(50, 70);
    EXPECT_EQ(m_chart.PointAt(m_chart.ViewPosition(measured)), measured);
    EXPECT_FALSE(m_chart.PointAt(m_chart.ViewPosition(computed)).has_value());

    // Removing the curve leaves the measured series as it was.
    m_chart.RemoveSeries(curve);
    EXPECT_EQ(m_chart.SeriesCount(), 1);
    EXPECT_EQ(m_chart.chart()->series().size(), 1);
    EXPECT_EQ(m_chart.Series(0)->count(), 11);
    EXPECT_EQ(m_chart.PointAt(m_chart.ViewPosition(measured)), measured);
}
