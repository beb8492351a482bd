// Fits of phase sweeps that a real controller takes on the simulated board, paced by the
// virtual clock.
#include "CKorvane.h"
#include "ImmediateDelay.h"
#include "ResonanceFitter.h"
#include "SimulatedPlatform.h"
#include "SweepCsv.h"
#include "SweepGrid.h"
#include "TestSupport.h"
#include "VirtualClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

namespace {

constexpr double kF0 = 123456.0;
constexpr double kQ = 300.0;

/// A controller on LPT1 of a simulated platform whose sensor resonates at kF0 with kQ.
class SweepFit : public ::testing::Test {
protected:
    /// Builds the platform and opens the port; noise is the jitter of the sensor, Hz rms.
    void Start(double noiseHz, std::uint32_t seed = 1) {
        m_korvane.reset();
        m_options.f0 = kF0;
        m_options.q = kQ;
        m_options.noise = noiseHz;
        m_options.seed = seed;
        m_platform = std::make_unique<SimulatedPlatform>(m_options);
        InstrumentPlatform platform;
        platform.portIo = m_platform.get();
        platform.portAccess = m_platform.get();
        platform.delay = &m_delay;
        platform.timers = &m_clock;
        platform.periodicEvents = &m_clock;
        platform.profilePath = m_home.File("korvane.ini");
        m_korvane = std::make_unique<CKorvane>(platform);
        ASSERT_EQ(m_korvane->OpenPort("1"), 1);
    }

    /// Sweeps from `start` to `end` Hz in `samples` points and waits for the sweep's end.
    void Sweep(double start, double end, std::uint32_t samples) {
        m_korvane->SetPhaseSweepEndFrq(end);
        m_korvane->SetPhaseSweepStartFrq(start);
        m_korvane->SetPhaseSweepSamples(samples);
        m_korvane->SetPhaseSweepTimePerSample(2);
        ASSERT_EQ(m_korvane->PhaseSweepStart(), 1);
        for (int i = 0; i < 100000 && m_korvane->IsPhaseSweepMeasuring(); ++i) {
            m_clock.Advance(1);
        }
        ASSERT_EQ(m_korvane->IsPhaseSweepMeasuring(), 0);
        ASSERT_EQ(m_korvane->GetPhaseSweepResultCount(), samples);
    }

    /// Fits the controller's results at the frequencies its sweep file would list.
    ResonanceFit FitResults() {
        const std::uint32_t count = m_korvane->GetPhaseSweepResultCount();
        const auto frequencies = SweepGrid::Frequencies(m_korvane->GetPhaseSweepStartFrq(),
                                                        m_korvane->GetPhaseSweepEndFrq(),
                                                        m_korvane->GetPhaseSweepSamples(), count);
        return ResonanceFitter().Fit(
            frequencies, std::span<const double>(m_korvane->GetPhaseSweepResults(), count));
    }

    SimOptions m_options;
    std::unique_ptr<SimulatedPlatform> m_platform;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    TempDir m_home;
    std::unique_ptr<CKorvane> m_korvane;
};

TEST_F(SweepFit, WithoutNoiseFindsTheSensorsResonance) {
    Start(0.0);
    Sweep(kF0 - 1000, kF0 + 1000, 256);
    const ResonanceFit fit = FitResults();
    ASSERT_TRUE(fit.Ok()) << fit.reason;
    EXPECT_NEAR(fit.f0, kF0, 0.05);
    EXPECT_NEAR(fit.q, kQ, 0.01 * kQ);
    EXPECT_FALSE(fit.reversedSlope);
    EXPECT_EQ(fit.pointsUsed, 256);
    EXPECT_NEAR(fit.offset, 0.0, 1e-3);
    EXPECT_LT(fit.RmsDegrees(), 0.05) << "the readout's quantization only";
}

TEST_F(SweepFit, WithNoiseTheTrueValuesLieWithinThreeStatedUncertainties) {
    for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        Start(0.2, seed);
        Sweep(kF0 - 1000, kF0 + 1000, 256);
        const ResonanceFit fit = FitResults();
        ASSERT_TRUE(fit.Ok()) << fit.reason;
        // 0.2 Hz of jitter: a few hundredths of a hertz, not a bound that holds anything.
        EXPECT_GT(fit.f0Uncertainty, 0.0);
        EXPECT_LT(fit.f0Uncertainty, 0.1);
        EXPECT_GT(fit.qUncertainty, 0.0);
        EXPECT_LT(fit.qUncertainty, 0.01 * kQ);
        EXPECT_LT(std::abs(fit.f0 - kF0), 3 * fit.f0Uncertainty);
        EXPECT_LT(std::abs(fit.q - kQ), 3 * fit.qUncertainty);
        EXPECT_LT(std::abs(fit.offset), 3 * fit.offsetUncertainty);
    }
}

TEST_F(SweepFit, TheSavedFileFitsLikeTheResultsInMemory) {
    Start(0.2, 7);
    Sweep(kF0 - 1500, kF0 + 1500, 200);
    const ResonanceFit fromMemory = FitResults();
    ASSERT_TRUE(fromMemory.Ok()) << fromMemory.reason;
    const std::string path = m_home.File("sweep.csv");
    ASSERT_EQ(m_korvane->PhaseSweepSave(path), 1);
    const SweepCsv::ReadResult file = SweepCsv::Read(path);
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.table.frequencies.size(), 200u);
    const ResonanceFit fromFile =
        ResonanceFitter().FitDegrees(file.table.frequencies, file.table.phasesDegrees);
    ASSERT_TRUE(fromFile.Ok()) << fromFile.reason;
    // The file keeps 9 significant digits: a thousandth of a hertz at this frequency.
    EXPECT_NEAR(fromFile.f0, fromMemory.f0, 1e-3);
    EXPECT_NEAR(fromFile.q, fromMemory.q, 1e-3);
    EXPECT_NEAR(fromFile.f0Uncertainty, fromMemory.f0Uncertainty, 1e-3);
    EXPECT_EQ(fromFile.pointsUsed, fromMemory.pointsUsed);
}

TEST_F(SweepFit, ASweepBelowTheResonanceHasNoCrossing) {
    Start(0.0);
    Sweep(kF0 - 3000, kF0 - 500, 128);
    const ResonanceFit fit = FitResults();
    EXPECT_EQ(fit.status, FitStatus::NoCrossing);
    EXPECT_EQ(fit.reason, "no phase crossing in the swept range");
    EXPECT_GE(fit.pointsUsed, ResonanceFitter::kMinPoints);
}

} // namespace
