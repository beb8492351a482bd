#include "PlotAxisScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using PlotAxisScale::ThinLabels;
using PlotAxisScale::TidyRange;

TEST(PhasePlotAxisScale, TidyRangeHoldsTheDataInFiveTidySteps) {
    struct Case {
        double low;
        double high;
        double min;
        double max;
        double step;
    };
    const Case cases[] = {
        {89.2, 89.9, 89.2, 90.2, 0.2},
        {0.0, 1.0, 0.0, 1.0, 0.2},
        {-89.9, 89.9, -100.0, 150.0, 50.0},
        {-12.0, -3.0, -12.0, -2.0, 2.0},
        {3.0, 3.0, 2.6, 3.6, 0.2},      // a flat line gets a range around it
        {0.0, 0.0, -1.0, 1.5, 0.5},     // a flat line at zero
        {45.0, 12.0, 10.0, 60.0, 10.0}, // reversed bounds
        {150001.0, 150002.0, 150001.0, 150002.0, 0.2},
        {-1e-3, 1e-3, -1e-3, 1.5e-3, 5e-4},
    };
    for (const Case& c : cases) {
        const PlotAxisScale::Range range = TidyRange(c.low, c.high);
        EXPECT_NEAR(range.min, c.min, 1e-9) << c.low << " " << c.high;
        EXPECT_NEAR(range.max, c.max, 1e-9) << c.low << " " << c.high;
        EXPECT_NEAR(range.labelStep, c.step, 1e-12) << c.low << " " << c.high;
        EXPECT_NEAR(range.max - range.min, 5 * range.labelStep, 1e-9);
        EXPECT_LE(range.min, std::min(c.low, c.high));
        EXPECT_GE(range.max, std::max(c.low, c.high));
    }
}

TEST(PhasePlotAxisScale, TidyRangeOfValuesThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [low, high] : {std::pair{nan, 1.0}, std::pair{0.0, inf}, std::pair{-inf, inf}}) {
        const PlotAxisScale::Range range = TidyRange(low, high);
        EXPECT_TRUE(std::isfinite(range.min) && std::isfinite(range.max));
        EXPECT_LT(range.min, range.max);
    }
    const PlotAxisScale::Range huge = TidyRange(-1e307, 1e307);
    EXPECT_TRUE(std::isfinite(huge.labelStep));
}

TEST(PhasePlotAxisScale, LabelsAreThinnedByDoublingTheStep) {
    struct Case {
        double step;
        double span;
        double pixels;
        double minPixels;
        double thinned;
        int doublings;
    };
    const Case cases[] = {
        {4000, 40000, 500, 40, 4000, 0}, // 50 px apart: they fit
        {4000, 40000, 400, 40, 4000, 0}, // exactly fits
        {4000, 40000, 399, 40, 8000, 1}, {4000, 40000, 100, 40, 16000, 2},
        {15, 180, 100, 20, 60, 2},       {1, 1000, 10, 30, 4096, 12},
        {0, 1000, 10, 30, 0, 0}, // nothing to thin
        {10, 100, 0, 30, 10, 0}, // not laid out yet
        {10, -100, 100, 30, 10, 0},
    };
    for (const Case& c : cases) {
        const PlotAxisScale::Thinning thinning = ThinLabels(c.step, c.span, c.pixels, c.minPixels);
        EXPECT_DOUBLE_EQ(thinning.labelStep, c.thinned) << c.step << " " << c.pixels;
        EXPECT_EQ(thinning.doublings, c.doublings) << c.step << " " << c.pixels;
    }
}
