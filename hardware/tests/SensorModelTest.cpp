// The physics behind the simulated board, read through the real board link.
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Factor from the radians that ReadPhase returns to degrees.
constexpr double kDegrees = 57.29577957855229;

// Opens a board on a simulated port for each test. Noise is switched off, so readings can be
// compared with tight or even exact limits.
class SensorOnBoard : public ::testing::Test {
protected:
    // Static because it runs in the initializer of platform, before the fixture is fully built.
    static SimOptions Options() {
        SimOptions options;
        options.noise = 0;
        return options;
    }
    void SetUp() override { ASSERT_EQ(board.Open(1, 24000000.0, 4.5), 1); }
    SimulatedBoard& Sim() { return *platform.Board(1); }
    /// Constant-frequency mode: the drive frequency, then the phase in degrees.
    double PhaseDegreesAt(double hz) {
        // The caller must have selected the mode with SetPllMode(0) beforehand; this helper
        // changes just the frequency.
        board.SetFrequency(hz);
        return board.ReadPhase() * kDegrees;
    }

    // Declared before board, which is constructed from platform and delay; the reverse order of
    // destruction also lets board go first.
    SimulatedPlatform platform{Options()};
    ImmediateDelay delay;
    CPllBoard board{platform, platform, delay};
};

TEST_F(SensorOnBoard, LocksInsideTheHalfLockRangeOnly) {
    const double f0 = 150000.0;
    const double margin = 1.0; // well above the synthesizer's 5.6 mHz step
    for (int s = 0; s <= 3; ++s) {
        board.SetLockRange(s);
        const double half = board.GetLockRangeWidth() / 2;
        struct Case {
            double offset; ///< input minus programmed, Hz
            bool locked;
        };
        for (const Case& c :
             {Case{0, true}, Case{half - margin, true}, Case{-(half - margin), true},
              Case{half + margin, false}, Case{-(half + margin), false}}) {
            // SetFrequency returns the value after rounding to the synthesizer's step. The
            // deviation is compared with that value, not with the requested offset.
            const double programmed = board.SetFrequency(f0 - c.offset);
            EXPECT_EQ(board.ReadLockBit(), c.locked ? 1 : 0) << "s=" << s << " offset " << c.offset;
            EXPECT_EQ(Sim().IsLocked(), c.locked);
            if (c.locked) {
                // The tolerance is one count of the deviation word, which grows with the range: at
                // s = 3 a count is worth 8 synthesizer steps.
                EXPECT_NEAR(board.ReadFrequencyDeviation(), f0 - programmed,
                            board.WordToFrequency(1) * std::ldexp(1.0, s))
                    << "s=" << s << " offset " << c.offset;
            }
        }
    }
}

TEST_F(SensorOnBoard, DeviationIsInputMinusProgrammedAndSaturates) {
    struct Case {
        double programmed;
        double reading;
        double tolerance;
    };
    // A step is 24 MHz / 2^32, about 0.00559 Hz, and the reading is a signed 16-bit count of
    // steps. The ends are therefore 32767 steps, 183.09988 Hz, and -32768 steps, -183.10547 Hz. A
    // tolerance of 0 marks these two saturated cases, which must match exactly.
    for (const Case& c : {Case{149900.0, 100.0, 0.01}, Case{150100.0, -100.0, 0.01},
                          Case{140000.0, 183.0998808145523, 0}, Case{160000.0, -183.10546875, 0}}) {
        const double programmed = board.SetFrequency(c.programmed);
        const double reading = board.ReadFrequencyDeviation();
        if (c.tolerance == 0) {
            EXPECT_DOUBLE_EQ(reading, c.reading) << c.programmed;
        } else {
            EXPECT_NEAR(reading, 150000.0 - programmed, c.tolerance) << c.programmed;
        }
        EXPECT_NEAR(reading, c.reading, std::max(c.tolerance, 0.01)) << c.programmed;
    }
}

TEST_F(SensorOnBoard, NoSignalNoLock) {
    board.SetFrequency(150000.0);
    EXPECT_EQ(board.ReadLockBit(), 1);
    // Frequency and quality factor stay as they were suitable for lock; the amplitude of 0 V alone
    // takes it away.
    Sim().SetSensor(150000.0, 300.0, 0.0);
    EXPECT_EQ(board.ReadLockBit(), 0);
}

TEST_F(SensorOnBoard, PhaseFallsFromPlusToMinusNinetyAcrossTheResonance) {
    board.SetPllMode(0);
    board.SetLockRange(3);
    const double f0 = 150000.0, q = 300.0;
    struct Case {
        const char* name;
        double hz;
        double low, high; ///< degrees
    };
    // The half width is f0 / (2 * q) = 250 Hz, where the phase is 45 degrees. At 5 / q below
    // resonance the detuning is about 10 half widths, and atan(10) is about 84.3 degrees.
    const std::vector<Case> cases{
        {"far below", f0 * (1 - 50 / q), 89.0, 90.1},
        {"below", f0 * (1 - 5 / q), 84.0, 85.0},
        {"half width below", f0 * (1 - 1 / (2 * q)), 44.5, 45.5},
        {"at resonance", f0, -0.1, 0.1},
        {"half width above", f0 * (1 + 1 / (2 * q)), -45.5, -44.5},
        {"far above", f0 * (1 + 50 / q), -90.1, -89.0},
    };
    for (const Case& c : cases) {
        const double degrees = PhaseDegreesAt(c.hz);
        EXPECT_GE(degrees, c.low) << c.name;
        EXPECT_LE(degrees, c.high) << c.name;
    }
}

TEST_F(SensorOnBoard, QualityFactorSetsTheWidth) {
    board.SetPllMode(0);
    board.SetLockRange(3);
    // 150000 / 60 = 2500 Hz. At Q = 3000 the half width is 25 Hz, so the same offset is 100 half
    // widths and the phase nears -90 degrees.
    const double offset = 150000.0 * 1 / (2 * 30.0); // half width at Q = 30
    Sim().SetSensor(150000.0, 30.0, 0.5);
    EXPECT_NEAR(PhaseDegreesAt(150000.0 + offset), -45.0, 0.6);
    Sim().SetSensor(150000.0, 3000.0, 0.5);
    EXPECT_LT(PhaseDegreesAt(150000.0 + offset), -89.0);
}

TEST_F(SensorOnBoard, AmplitudeLinesFollowTheSelectedInputRange) {
    struct Case {
        double volts;
        int gain;
        int check;
    };
    // -1 means too low, 0 within the range and +1 too high. At gain 0 the limits lie between 1.4
    // and 1.6 V and between 9.9 and 12 V; 0.5 V passes through all three answers as the gain goes
    // from 0 to 2.
    for (const Case& c : {Case{0.5, 0, -1}, Case{0.5, 1, 0}, Case{0.5, 2, +1}, Case{12.0, 0, +1},
                          Case{9.9, 0, 0}, Case{1.6, 0, 0}, Case{1.4, 0, -1}, Case{0.001, 4, -1},
                          Case{0.005, 4, 0}, Case{0.01, 4, +1}}) {
        Sim().SetSensor(150000.0, 300.0, c.volts);
        board.SetInputGain(c.gain);
        EXPECT_EQ(board.AmplitudeCheck(), c.check) << c.volts << " V at gain " << c.gain;
    }
}

TEST_F(SensorOnBoard, NoiseHasTheAskedRmsAndRepeatsWithItsSeed) {
    board.SetFrequency(150000.0);
    auto readings = [&](std::uint32_t seed) {
        // Setting the seed restarts the noise sequence, so equal seeds give equal lists even on
        // the same board.
        Sim().SetNoise(0.2, seed);
        std::vector<double> out;
        for (int i = 0; i < 400; ++i)
            out.push_back(board.ReadFrequencyDeviation());
        return out;
    };
    const std::vector<double> first = readings(1), again = readings(1), other = readings(2);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    double mean = 0, square = 0;
    for (double r : first)
        mean += r / first.size();
    for (double r : first)
        square += (r - mean) * (r - mean) / first.size();
    // With 400 samples the RMS scatters by about 0.2 / sqrt(800) = 0.007 and the mean by 0.2 / 20
    // = 0.01, so both tolerances leave ample room.
    EXPECT_NEAR(std::sqrt(square), 0.2, 0.03);
    // The expected mean is the small rest left by rounding the programmed frequency, not exactly
    // zero.
    EXPECT_NEAR(mean, 150000.0 - board.GetFrequency(), 0.05);
}

} // namespace
