/*
 * Checks the resonance phase model from three independent sides: against the phase a simulated
 * sensor gives, against central differences of the model itself, and against the closed form of
 * its slope. The gradient and slope checks differentiate Phase numerically, so they rely on the
 * first test to show that Phase itself is right.
 */
#include "ResonanceModel.h"
#include "SensorModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ResonanceModel, MatchesTheSimulatedSensorsPhase) {
    const SensorModel sensor(24000000.0, 150000.0, 250.0, 0.5, 0.0, 1);
    for (double f : {1000.0, 120000.0, 149000.0, 149990.0, 150000.0, 150300.0, 400000.0}) {
        SCOPED_TRACE(f);
        const double expected = sensor.PhaseAt(f, 150000.0);
        EXPECT_NEAR(ResonanceModel::Phase(f, 150000.0, 250.0, 0.0), expected, 1e-12);
        // Negating q mirrors the curve about zero phase, while the offset is simply added.
        EXPECT_NEAR(ResonanceModel::Phase(f, 150000.0, -250.0, 0.0), -expected, 1e-12);
        EXPECT_NEAR(ResonanceModel::Phase(f, 150000.0, 250.0, 0.2), expected + 0.2, 1e-12);
    }
}

TEST(ResonanceModel, GradientMatchesFiniteDifferences) {
    struct Case {
        double f, f0, q;
    };
    const Case cases[] = {
        {123000, 123456, 300}, {123456, 123456, 300},     {124500, 123456, -300},
        {900, 1000, 2},        {1000100, 1000000, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f << " " << c.f0 << " " << c.q);
        const auto gradient = ResonanceModel::PhaseGradient(c.f, c.f0, c.q);
        // The step scales with the half width f0 / (2|q|): for 1 MHz and q = 20000 that is 25 Hz,
        // so hf is 0.0025 Hz.
        const double hf = 1e-4 * c.f0 / (2 * std::abs(c.q)); // well inside the width
        const double hq = 1e-6 * std::abs(c.q);
        const double df0 = (ResonanceModel::Phase(c.f, c.f0 + hf, c.q, 0) -
                            ResonanceModel::Phase(c.f, c.f0 - hf, c.q, 0)) /
                           (2 * hf);
        const double dq = (ResonanceModel::Phase(c.f, c.f0, c.q + hq, 0) -
                           ResonanceModel::Phase(c.f, c.f0, c.q - hq, 0)) /
                          (2 * hq);
        EXPECT_NEAR(gradient.f0, df0, 1e-6 * std::abs(df0) + 1e-12);
        // At f = f0 the phase does not depend on q, so dq is about 0 and only the absolute 1e-12
        // leaves any tolerance.
        EXPECT_NEAR(gradient.q, dq, 1e-6 * std::abs(dq) + 1e-12);
        EXPECT_EQ(gradient.offset, 1.0);
    }
}

TEST(ResonanceModel, SlopeAtResonanceIsMinusTwoQOverF0) {
    const double f0 = 123456.0;
    const double h = 1e-3;
    for (double q : {300.0, -300.0, 5.0}) {
        const double slope =
            (ResonanceModel::Phase(f0 + h, f0, q, 0) - ResonanceModel::Phase(f0 - h, f0, q, 0)) /
            (2 * h);
        // For q = 300 the slope is -600 / 123456, about -0.00486 rad per Hz; a negative q makes it
        // rise.
        EXPECT_NEAR(ResonanceModel::SlopeAtResonance(f0, q), slope, 1e-6 * std::abs(slope));
        EXPECT_DOUBLE_EQ(ResonanceModel::SlopeAtResonance(f0, q), -2 * q / f0);
    }
}

} // namespace
