// The fitter on synthetic sweeps made with the board's phase convention.
#include "ResonanceFitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks a fitter that recovers resonance frequency, Q and phase offset from a sweep of phase
// against frequency. MakeSweep builds the sweeps from TruePhase, whose parameters are known, and
// the tests then clamp, shuffle, spoil or add noise to them before fitting. Exact curves pin the
// recovered values and the count of points left out near saturation; failures pin status and
// reason text; repeated noisy fits, gathered by MeasureSpread, test the stated uncertainties.
// Phases are held in radians, and kDegrees, the degrees in one radian, converts at the edges.
constexpr double kDegrees = 57.29577957855229;

// Two parallel lists: phase[i] was read at f[i]. They must keep equal lengths and be reordered
// together; one failure case below breaks this on purpose.
struct Sweep {
    std::vector<double> f;
    std::vector<double> phase; // rad
};

/// The simulated sensor's phase, atan2(f0^2 - f^2, f f0 / Q), mirrored when reversed, plus
/// the offset: written apart from the fitter's own model on purpose.
double TruePhase(double f, double f0, double q, double offset, bool reversed) {
    // The second argument is positive for positive f, so theta stays within 90 degrees either side
    // of zero: positive below f0, zero at f0, negative above. One half width away the two
    // arguments are nearly equal, which gives about 45 degrees.
    const double theta = std::atan2(f0 * f0 - f * f, f * f0 / q);
    // The mirroring comes before the offset, so an offset of -10 degrees stays -10 on a reversed
    // curve.
    return (reversed ? -theta : theta) + offset;
}

/// `points` points spaced evenly over f0 + (shift +- halfSpan) half widths (f0 / 2Q each).
Sweep MakeSweep(double f0, double q, double offsetDegrees, bool reversed, int points,
                double halfSpan, double shift = 0) {
    Sweep sweep;
    // For f0 = 123456 and Q = 300 this is 205.76 Hz, so a half span of 8 starts the sweep at
    // 121809.92 Hz.
    const double halfWidth = f0 / (2 * q);
    const double low = f0 + (shift - halfSpan) * halfWidth;
    for (int i = 0; i < points; ++i) {
        // Dividing by points - 1 puts a point on both ends of the range, so at least two points
        // are needed. With 256 points over 16 half widths the step is about 12.9 Hz.
        const double f = low + 2 * halfSpan * halfWidth * i / (points - 1);
        sweep.f.push_back(f);
        sweep.phase.push_back(TruePhase(f, f0, q, offsetDegrees / kDegrees, reversed));
    }
    return sweep;
}

// Counts by magnitude, and strictly: a phase of exactly the limit is not below it. The tests use
// it to predict which points the fitter keeps.
int CountBelow(const std::vector<double>& phase, double limitDegrees) {
    return static_cast<int>(std::count_if(phase.begin(), phase.end(), [&](double p) {
        return std::abs(p) * kDegrees < limitDegrees;
    }));
}

struct SyntheticCase {
    const char* name;
    double f0;
    double q;
    double offsetDegrees;
    bool reversed;
    int points;
    double halfSpan; // in half widths
};

// The spans are chosen with the Q. Five points over 1.5 half widths peak near 56 degrees, so none
// saturates and the minimum of five is just met. With Q = 3 a half width is 3333 Hz, and a half
// span of 8 would start below zero frequency; 2.5 starts near 11667 Hz.
const SyntheticCase kSyntheticCases[] = {
    {"board convention", 123456, 300, 0, false, 256, 8},
    {"reversed slope", 123456, 300, 0, true, 256, 8},
    {"offset of 10 degrees", 123456, 300, 10, false, 256, 8},
    {"reversed with an offset of -10 degrees", 50000, 80, -10, true, 256, 8},
    {"five points", 123456, 300, 0, false, 5, 1.5},
    {"1024 points", 123456, 300, 0, false, 1024, 8},
    {"sharp resonance", 1000000, 20000, 0, false, 256, 8},
    {"broad resonance", 20000, 3, 5, false, 256, 2.5},
};

TEST(ResonanceFitter, RecoversTheParametersOfExactCurves) {
    for (const auto& c : kSyntheticCases) {
        SCOPED_TRACE(c.name);
        const Sweep sweep = MakeSweep(c.f0, c.q, c.offsetDegrees, c.reversed, c.points, c.halfSpan);
        const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
        ASSERT_TRUE(fit.Ok()) << fit.reason;
        EXPECT_TRUE(fit.reason.empty());
        // The tolerance scales with the value: for f0 = 123456 it is about 0.00012 Hz.
        EXPECT_NEAR(fit.f0, c.f0, 1e-9 * c.f0);
        EXPECT_NEAR(fit.q, c.q, 1e-7 * c.q);
        EXPECT_NEAR(fit.OffsetDegrees(), c.offsetDegrees, 1e-7);
        EXPECT_EQ(fit.reversedSlope, c.reversed);
        // q itself is expected positive for both slopes; the direction shows in reversedSlope and
        // in the sign of SignedQ.
        EXPECT_EQ(fit.SignedQ() < 0, c.reversed);
        // 87 degrees is the limit expected of a fitter with default options, applied to the phase
        // including its offset.
        const int unsaturated = CountBelow(sweep.phase, 87.0);
        EXPECT_EQ(fit.pointsUsed, unsaturated);
        EXPECT_EQ(fit.pointsSaturated, c.points - unsaturated);
        EXPECT_LT(fit.rms, 1e-9);
        // The data is free of noise, so the uncertainty the fit states has to be tiny as well.
        EXPECT_LT(fit.f0Uncertainty, 1e-6 * c.f0);
        EXPECT_GT(fit.iterations, 0);
    }
}

TEST(ResonanceFitter, TheOffsetCaseLeavesOutWhatReachesSaturation) {
    // +10 degrees lifts the lowest frequencies past 87 degrees.
    const Sweep sweep = MakeSweep(123456, 300, 10, false, 256, 8);
    const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
    ASSERT_TRUE(fit.Ok()) << fit.reason;
    // Eight half widths below f0 the bare phase is about 83 degrees, so the offset takes it to
    // about 93. At the upper end it becomes about -73, which stays inside the limit.
    EXPECT_GT(fit.pointsSaturated, 0);
}

TEST(ResonanceFitter, LeavesOutPointsWhereTheReadoutClamps) {
    // A readout that clamps at 88.5 degrees: the ends of the sweep read a flat line.
    Sweep sweep = MakeSweep(123456, 300, 0, false, 512, 60);
    // The clamp lies between the 87 degree limit and the 90 degrees the curve approaches. The
    // curve reaches it some 38 half widths out, so a half span of 60 leaves long flat ends.
    const double clamp = 88.5 / kDegrees;
    int clamped = 0;
    for (double& phase : sweep.phase) {
        if (std::abs(phase) > clamp) {
            // copysign keeps the side: points below f0 stay at +88.5 degrees and points above it
            // at -88.5.
            phase = std::copysign(clamp, phase);
            ++clamped;
        }
    }
    ASSERT_GT(clamped, 100);
    const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
    ASSERT_TRUE(fit.Ok()) << fit.reason;
    EXPECT_EQ(fit.pointsSaturated, 512 - CountBelow(sweep.phase, 87.0));
    // Points between 87 and 88.5 degrees are left out too although the readout did not clamp them,
    // so the count exceeds the clamped ones.
    EXPECT_GT(fit.pointsSaturated, clamped);
    EXPECT_NEAR(fit.f0, 123456, 1e-6);
    EXPECT_NEAR(fit.q, 300, 1e-5);

    ResonanceFitter::Options keepAll;
    // A margin of zero keeps the flat ends in the fit. This control run shows that leaving them
    // out is what protects Q.
    keepAll.saturationMargin = 0;
    const ResonanceFit biased = ResonanceFitter(keepAll).Fit(sweep.f, sweep.phase);
    ASSERT_TRUE(biased.Ok()) << biased.reason;
    EXPECT_EQ(biased.pointsSaturated, 0);
    EXPECT_GT(std::abs(biased.q - 300), 0.3) << "the clamped points would pull the fit";
    EXPECT_GT(biased.rms, 1000 * fit.rms);
}

TEST(ResonanceFitter, TheOrderOfThePointsDoesNotMatter) {
    const Sweep sweep = MakeSweep(123456, 300, 3, false, 200, 8);
    const ResonanceFit ascending = ResonanceFitter().Fit(sweep.f, sweep.phase);
    Sweep shuffled = sweep;
    std::vector<std::size_t> order(sweep.f.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The fixed seed makes the order repeatable from run to run.
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // One permutation drives both lists, so each phase stays with its frequency.
        shuffled.f[i] = sweep.f[order[i]];
        shuffled.phase[i] = sweep.phase[order[i]];
    }
    Sweep descending = sweep;
    std::reverse(descending.f.begin(), descending.f.end());
    std::reverse(descending.phase.begin(), descending.phase.end());
    for (const Sweep* other : {&shuffled, &descending}) {
        const ResonanceFit fit = ResonanceFitter().Fit(other->f, other->phase);
        ASSERT_TRUE(fit.Ok()) << fit.reason;
        // Compared with a tolerance, because adding the same terms in another order can round
        // differently.
        EXPECT_NEAR(fit.f0, ascending.f0, 1e-6);
        EXPECT_NEAR(fit.q, ascending.q, 1e-6);
        EXPECT_NEAR(fit.offset, ascending.offset, 1e-9);
    }
}

TEST(ResonanceFitter, DegreesGiveTheSameFitAsRadians) {
    const Sweep sweep = MakeSweep(77777, 150, -4, true, 128, 6);
    std::vector<double> degrees;
    for (double phase : sweep.phase) {
        degrees.push_back(phase * kDegrees);
    }
    const ResonanceFit radians = ResonanceFitter().Fit(sweep.f, sweep.phase);
    const ResonanceFit fromDegrees = ResonanceFitter().FitDegrees(sweep.f, degrees);
    ASSERT_TRUE(fromDegrees.Ok()) << fromDegrees.reason;
    EXPECT_NEAR(fromDegrees.f0, radians.f0, 1e-8);
    EXPECT_NEAR(fromDegrees.q, radians.q, 1e-8);
    // The offset went in as -4 degrees on a reversed curve, so this also checks that neither the
    // unit nor the slope changes its sign.
    EXPECT_NEAR(fromDegrees.OffsetDegrees(), -4, 1e-7);
    EXPECT_TRUE(fromDegrees.reversedSlope);
    EXPECT_EQ(fromDegrees.pointsUsed, radians.pointsUsed);
}

// One way to ruin a good sweep, with the status and the exact reason text expected. spoil changes
// the sweep in place and may replace it entirely.
struct FailureCase {
    const char* name;
    std::function<void(Sweep&)> spoil;
    FitStatus status;
    std::string reason;
};

TEST(ResonanceFitter, GivesAReasonWhenThereIsNoFit) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // The reasons count points from 1 while the code indexes from 0, so spoiling phase[3] is
    // reported as point 4. The two sweeps beside the resonance run from 6.5 to 0.5 half widths
    // below f0 and from 0.5 to 6.5 above it, so the phase never changes sign.
    const FailureCase cases[] = {
        {"NaN phase", [&](Sweep& s) { s.phase[3] = kNaN; }, FitStatus::InvalidData,
         "point 4: the phase is not a finite number"},
        {"infinite phase", [&](Sweep& s) { s.phase[0] = -kInf; }, FitStatus::InvalidData,
         "point 1: the phase is not a finite number"},
        {"NaN frequency", [&](Sweep& s) { s.f[255] = kNaN; }, FitStatus::InvalidData,
         "point 256: the frequency is not a finite number above 0"},
        {"infinite frequency", [&](Sweep& s) { s.f[7] = kInf; }, FitStatus::InvalidData,
         "point 8: the frequency is not a finite number above 0"},
        {"zero frequency", [&](Sweep& s) { s.f[10] = 0; }, FitStatus::InvalidData,
         "point 11: the frequency is not a finite number above 0"},
        {"counts differ", [](Sweep& s) { s.phase.pop_back(); }, FitStatus::InvalidData,
         "256 frequencies but 255 phases"},
        {"no points",
         [](Sweep& s) {
             s.f.clear();
             s.phase.clear();
         },
         FitStatus::TooFewPoints, "fewer than 5 usable points (0 of 0, 0 saturated)"},
        {"four usable of six",
         [](Sweep& s) {
             // Six points within 1.5 half widths are all usable. Pushing both ends past 87 degrees
             // leaves four, one short of the minimum.
             s = MakeSweep(123456, 300, 0, false, 6, 1.5);
             s.phase.front() = 89 / kDegrees;
             s.phase.back() = -89.5 / kDegrees;
         },
         FitStatus::TooFewPoints, "fewer than 5 usable points (4 of 6, 2 saturated)"},
        {"below the resonance",
         [](Sweep& s) { s = MakeSweep(123456, 300, 0, false, 128, 3, -3.5); },
         FitStatus::NoCrossing, "no phase crossing in the swept range"},
        {"above the resonance, reversed",
         [](Sweep& s) { s = MakeSweep(123456, 300, 0, true, 128, 3, 3.5); }, FitStatus::NoCrossing,
         "no phase crossing in the swept range"},
        {"one frequency throughout",
         [](Sweep& s) {
             std::fill(s.f.begin(), s.f.end(), 123456.0);
             std::fill(s.phase.begin(), s.phase.end(), 0.01);
         },
         FitStatus::NoCrossing, "no phase crossing in the swept range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new 256 point sweep for each case, so no damage carries over; the numbers in the
        // expected texts, such as 256 frequencies, rest on this size.
        Sweep sweep = MakeSweep(123456, 300, 0, false, 256, 8);
        c.spoil(sweep);
        const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
        EXPECT_EQ(fit.status, c.status);
        EXPECT_FALSE(fit.Ok());
        EXPECT_EQ(fit.reason, c.reason);
        // A failed fit has no curve to draw, so evaluating it must give an empty list and not
        // values from unset parameters.
        EXPECT_TRUE(ResonanceFitter::Evaluate(fit, sweep.f).empty());
    }
}

TEST(ResonanceFitter, AnIterationLimitGivesNoConvergence) {
    const Sweep sweep = MakeSweep(123456, 300, 10, false, 256, 8);
    ResonanceFitter::Options options;
    // One step is not enough to show that the parameters have settled, so the fit has to report
    // the limit instead of a result.
    options.maxIterations = 1;
    const ResonanceFit fit = ResonanceFitter(options).Fit(sweep.f, sweep.phase);
    EXPECT_EQ(fit.status, FitStatus::NoConvergence);
    EXPECT_EQ(fit.reason, "the fit did not converge (iteration limit 1 reached)");
    EXPECT_EQ(fit.iterations, 1);
    EXPECT_GT(fit.pointsUsed, 0);
}

TEST(ResonanceFitter, TheFittedCurveFollowsTheData) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        const Sweep sweep = MakeSweep(98765, 120, 7, reversed, 100, 10);
        const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
        ASSERT_TRUE(fit.Ok()) << fit.reason;
        const std::vector<double> curve = ResonanceFitter::Evaluate(fit, sweep.f);
        const std::vector<double> degrees = ResonanceFitter::EvaluateDegrees(fit, sweep.f);
        ASSERT_EQ(curve.size(), sweep.f.size());
        ASSERT_EQ(degrees.size(), sweep.f.size());
        // Compares the whole sweep, including points the fit left out: at 10 half widths the 7
        // degree offset lifts one end to about 91 degrees, past the limit, and the curve must
        // still follow it there.
        for (std::size_t i = 0; i < curve.size(); ++i) {
            EXPECT_NEAR(curve[i], sweep.phase[i], 1e-9) << sweep.f[i];
            EXPECT_NEAR(degrees[i], sweep.phase[i] * kDegrees, 1e-7) << sweep.f[i];
        }
    }
}

/// Spread of the fitted values over many noisy sweeps against the mean stated uncertainty.
struct Spread {
    // Observed scatter divided by mean stated uncertainty: 1 means the statement is honest, 2
    // would mean the values scatter twice as far as stated.
    double f0Ratio = 0;
    double qRatio = 0;
    double offsetRatio = 0;
    double f0Bias = 0; // mean error over its standard error
};

/// Noise either even in phase (rad rms) or a jitter of the resonance (Hz rms), which moves the
/// phase through the slope of the curve and so scatters the points near f0 most.
Spread MeasureSpread(double phaseNoise, double jitterHz, int points, int trials) {
    constexpr double kF0 = 123456;
    constexpr double kQ = 300;
    std::mt19937 random(11);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<double> f0s, qs, offsets;
    double f0Stated = 0, qStated = 0, offsetStated = 0;
    for (int t = 0; t < trials; ++t) {
        Sweep sweep = MakeSweep(kF0, kQ, 0, false, points, 8);
        for (std::size_t i = 0; i < sweep.f.size(); ++i) {
            // The jitter is drawn anew for each point, not once per sweep. Near f0 the slope is 2Q
            // / f0, about 0.0049 rad per Hz, so 0.5 Hz moves the phase by about 0.14 degrees there
            // and far less at the ends.
            sweep.phase[i] = TruePhase(sweep.f[i], kF0 + jitterHz * gauss(random), kQ, 0, false) +
                             phaseNoise * gauss(random);
        }
        const ResonanceFit fit = ResonanceFitter().Fit(sweep.f, sweep.phase);
        // A failed fit fails the test but adds nothing to the lists or sums, so n below counts
        // just the fits that gave values.
        if (!fit.Ok()) {
            ADD_FAILURE() << fit.reason;
            continue;
        }
        f0s.push_back(fit.f0);
        qs.push_back(fit.q);
        offsets.push_back(fit.offset);
        f0Stated += fit.f0Uncertainty;
        qStated += fit.qUncertainty;
        offsetStated += fit.offsetUncertainty;
    }
    // Returns the sample standard deviation, dividing by n - 1, and hands the mean back through
    // its second parameter. It needs at least two values.
    const auto deviation = [](const std::vector<double>& v, double& mean) {
        mean = 0;
        for (double x : v) {
            mean += x;
        }
        mean /= static_cast<double>(v.size());
        double sum = 0;
        for (double x : v) {
            sum += (x - mean) * (x - mean);
        }
        return std::sqrt(sum / static_cast<double>(v.size() - 1));
    };
    const double n = static_cast<double>(f0s.size());
    double f0Mean = 0, mean = 0;
    Spread spread;
    const double f0Deviation = deviation(f0s, f0Mean);
    spread.f0Ratio = f0Deviation / (f0Stated / n);
    spread.qRatio = deviation(qs, mean) / (qStated / n);
    spread.offsetRatio = deviation(offsets, mean) / (offsetStated / n);
    // The mean of n fits scatters less than one fit by the square root of n, about 17.3 for 300
    // trials, so the error is measured against that smaller figure.
    spread.f0Bias = (f0Mean - kF0) / (f0Deviation / std::sqrt(n));
    return spread;
}

TEST(ResonanceFitter, StatedUncertaintiesMatchTheScatterOfRepeatedFits) {
    struct NoiseCase {
        const char* name;
        double phaseNoise; // rad
        double jitterHz;
        int points;
    };
    // In the last case 1024 points lie about 3.2 Hz apart, a phase step near f0 of about 0.9
    // degrees under 3 degrees of noise. A single sign change therefore cannot mark the resonance.
    const NoiseCase cases[] = {
        {"even phase noise of 0.3 degrees", 0.3 / kDegrees, 0, 256},
        {"jitter of the resonance by 0.5 Hz", 0, 0.5, 256},
        // Points closer than the noise: the phase crosses zero many times around f0.
        {"dense points under 3 degrees of noise", 3 / kDegrees, 0, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Spread spread = MeasureSpread(c.phaseNoise, c.jitterHz, c.points, 300);
        // A standard deviation estimated from 300 fits is itself uncertain by about 4 percent, so
        // 0.15 leaves more than three times that.
        EXPECT_NEAR(spread.f0Ratio, 1.0, 0.15);
        EXPECT_NEAR(spread.qRatio, 1.0, 0.15);
        EXPECT_NEAR(spread.offsetRatio, 1.0, 0.15);
        EXPECT_LT(std::abs(spread.f0Bias), 4.0);
    }
}

TEST(ResonanceFitter, FitsFromSeveralThreadsAtOnce) {
    const Sweep sweep = MakeSweep(123456, 300, 2, false, 512, 8);
    const ResonanceFitter fitter;
    const ResonanceFit alone = fitter.Fit(sweep.f, sweep.phase);
    ASSERT_TRUE(alone.Ok()) << alone.reason;
    // Sized before the threads start, so the elements do not move while threads hold references to
    // them. Each thread writes its own element and shares just the const fitter and the sweep.
    std::vector<ResonanceFit> fits(4);
    std::vector<std::thread> threads;
    for (auto& fit : fits) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                fit = fitter.Fit(sweep.f, sweep.phase);
            }
        });
    }
    for (auto& thread : threads) {
        // Joining comes before the results are read; until then a thread may still be writing its
        // element.
        thread.join();
    }
    for (const auto& fit : fits) {
        EXPECT_TRUE(fit.Ok());
        // Exact equality is intended: the same points in the same order must give the same bits,
        // and a difference would point to state shared between calls.
        EXPECT_EQ(fit.f0, alone.f0);
        EXPECT_EQ(fit.q, alone.q);
    }
}

TEST(ResonanceFit, StatusNames) {
    // Pins the text for each status listed here, so renaming one in the output shows up as a
    // failure.
    const std::pair<FitStatus, std::string> cases[] = {
        {FitStatus::Ok, "Ok"},
        {FitStatus::InvalidData, "InvalidData"},
        {FitStatus::TooFewPoints, "TooFewPoints"},
        {FitStatus::NoCrossing, "NoCrossing"},
        {FitStatus::NoConvergence, "NoConvergence"},
    };
    for (const auto& [status, name] : cases) {
        EXPECT_EQ(FitStatusName(status), name);
    }
}

} // namespace
