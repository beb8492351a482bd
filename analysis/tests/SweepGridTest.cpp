/*
 * Checks the frequencies of a sweep: the rounding of the accumulated step, the number of points
 * returned and the grid of a single sample.
 */
#include "SweepGrid.h"

#include <gtest/gtest.h>

namespace {

TEST(SweepGrid, AccumulatesTheStepLikeTheController) {
    const auto f = SweepGrid::Frequencies(50000.0, 500000.0, 256, 256);
    ASSERT_EQ(f.size(), 256u);
    EXPECT_EQ(f[0], 50000.0);
    EXPECT_DOUBLE_EQ(f[1], 51764.705882352941);
    double accumulated = 50000.0;
    for (int i = 1; i < 256; ++i) {
        accumulated += (500000.0 - 50000.0) / 255;
    }
    EXPECT_EQ(f[255], accumulated) << "repeated addition, not start + i x step";
    EXPECT_NEAR(f[255], 500000.0, 1e-6);
}

TEST(SweepGrid, TakesOnlyTheValidPoints) {
    const auto f = SweepGrid::Frequencies(10000.0, 50000.0, 128, 5);
    ASSERT_EQ(f.size(), 5u);
    // 128 samples span 127 steps of about 314.96; taking 5 points does not change the step.
    EXPECT_DOUBLE_EQ(f[4], 10000.0 + 4 * 40000.0 / 127);
    EXPECT_TRUE(SweepGrid::Frequencies(10000.0, 50000.0, 128, 0).empty());
}

TEST(SweepGrid, ASingleSampleDoesNotStep) {
    const auto f = SweepGrid::Frequencies(10000.0, 50000.0, 1, 3);
    EXPECT_EQ(f, (std::vector<double>{10000.0, 10000.0, 10000.0}));
}

} // namespace
