// The monitor window after three minutes on the simulated sensor, with the board gone for a
// while and the loop unlocked for a while, written as a PNG into the build folder (the README's
// picture: tools/make-screenshots.sh).
#include "MonitorFixture.h"

#include "CMonitorChart.h"

#include <QImage>
#include <QPixmap>

#ifndef MONITOR_SCREENSHOT_PATH
#define MONITOR_SCREENSHOT_PATH "monitor.png"
#endif

namespace {

using MonitorScreenshot = MonitorFixture;

/// Pixel columns of `area` that hold a pixel near `colour`.
int ColumnsWith(const QImage& image, const QRect& area, const QColor& colour) {
    int columns = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 40) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

TEST_F(MonitorScreenshot, ThreeMinutesWithTheBoardGoneAndTheLoopUnlocked) {
    ASSERT_EQ(m_controller.SetCenterFrq(150000.0), 1);
    auto window = OpenWindow();
    window->resize(900, 640);
    window->SelectSpan(2); // 10 min: the whole three minutes
    Settle();
    Advance(60000);
    m_sim.Board(1)->SetPlugged(false);
    Advance(20000);
    m_sim.Board(1)->SetPlugged(true);
    Advance(40000);
    ASSERT_EQ(m_controller.SetCenterFrq(151500.0), 1); // off the resonance: unlocked
    Advance(15000);
    ASSERT_EQ(m_controller.SetCenterFrq(150000.0), 1);
    Advance(45000);
    window->SelectSpan(1);
    window->Zoom(3.5, 0.0); // about the three and a half minutes of the run
    Advance(100);
    Settle();
    const QImage image = window->grab().toImage();
    ASSERT_TRUE(image.save(QStringLiteral(MONITOR_SCREENSHOT_PATH)));

    // the shift's line is drawn across most of its plot, in its colour
    CMonitorChart& chart = window->Chart(CMonitorWnd::kShift);
    const QRectF plot = chart.chart()->plotArea();
    const QPoint topLeft = chart.viewport()->mapTo(window.get(), chart.mapFromScene(plot.topLeft()));
    const QRect area(topLeft * image.devicePixelRatio(),
                     plot.size().toSize() * image.devicePixelRatio());
    EXPECT_GT(ColumnsWith(image, area, QColor(0, 90, 200)), area.width() / 2);
}

} // namespace
