// Conversions between board words and hertz, volts and radians.
#include "BoardScaling.h"
#include "CPllBoard.h"
#include "WireLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Expected result for gain selections outside the tables, and for a sensitivity divided by a gain
// factor of 0.
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The read-back levels that make ReadWord return `word`.
std::vector<int> LevelsOf(std::int16_t word) {
    std::vector<int> levels;
    // Most significant bit first, the order in which ReadWord takes its 16 bits. The cast keeps
    // the two's complement pattern: -32768 becomes a 1 followed by fifteen zeros.
    for (int bit = 15; bit >= 0; --bit)
        levels.push_back((static_cast<std::uint16_t>(word) >> bit) & 1);
    return levels;
}

/// A board whose measurement word is whatever the test scripts.
class ScriptedWord : public ::testing::Test {
protected:
    // Can be called repeatedly in one test to reopen the same board with another calibration.
    void Open(double phaseCalibration = 4.5) {
        ASSERT_EQ(board.Open(1, 24000000.0, phaseCalibration), 1);
    }
    // Scripts the 16 levels for one ReadWord, so call it before each reading.
    void NextWord(std::int16_t word) { wire.ScriptLevels(LevelsOf(word)); }
    WireLog wire;
    CPllBoard board{wire, wire, wire};
};

TEST(BoardScaling, TuningWordRoundTrip) {
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    // One word step is 24 MHz / 2^32, about 0.0056 Hz. 100 kHz gives 17895697.07, which rounds
    // down, so the way back lands slightly below 100 kHz.
    EXPECT_EQ(board.FrequencyToWord(100000.0), 17895697);
    EXPECT_DOUBLE_EQ(board.WordToFrequency(17895697), 99999.99962747097);
    EXPECT_DOUBLE_EQ(board.WordToFrequency(1), 0.005587935447692871);
    EXPECT_DOUBLE_EQ(board.WordToFrequency(-1), -0.005587935447692871);
    // This frequency is exactly half a step, or 0.5 as a word.
    EXPECT_EQ(board.FrequencyToWord(0.0027939677238464355), 1) << "halves round upwards";
    // A 32-bit signed word ends just below 12 MHz at this clock, so 1e12 Hz is far out of range.
    EXPECT_EQ(board.FrequencyToWord(1e12), std::numeric_limits<std::int32_t>::max())
        << "saturates instead of overflowing";
}

TEST(BoardScaling, LockRangeWidthAndOutputSensitivityPerSelection) {
    struct Case {
        int s;
        double width;
        double sensitivity;
    };
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    // The width is 65536 word steps times 2^s, doubling with each selection. The sensitivity is
    // the width / 20: 366.2109375 / 20 = 18.310546875.
    for (const Case& c : {Case{0, 366.2109375, 18.310546875}, Case{1, 732.421875, 36.62109375},
                          Case{2, 1464.84375, 73.2421875}, Case{3, 2929.6875, 146.484375}}) {
        board.SetLockRange(c.s);
        EXPECT_DOUBLE_EQ(board.GetLockRangeWidth(), c.width) << c.s;
        EXPECT_DOUBLE_EQ(board.WordToFrequency(32768) * std::ldexp(1.0, c.s), c.width / 2) << c.s;
        EXPECT_DOUBLE_EQ(board.GetOutputSensitivity(), c.sensitivity) << c.s;
        EXPECT_DOUBLE_EQ(board.GetOutputSensitivity(1), c.sensitivity) << c.s;
        // The output gain factor divides the sensitivity: selection 0 has factor 0.1 and gives ten
        // times the value, selection 3 has factor 100.
        EXPECT_DOUBLE_EQ(board.GetOutputSensitivity(0), c.sensitivity / 0.1) << c.s;
        EXPECT_DOUBLE_EQ(board.GetOutputSensitivity(3), c.sensitivity / 100) << c.s;
    }
    // Selection 7 has gain factor 0, and the division yields infinity instead of an error.
    EXPECT_EQ(board.GetOutputSensitivity(7), kInf);
}

TEST(BoardScaling, GainTables) {
    struct Case {
        int selection;
        double outputFactor;
        double inputRange;
    };
    // The two tables differ in length: selection 4 still has an input range but already an output
    // factor of 0. Selections 7 and -1 lie outside both.
    for (const Case& c : {Case{0, 0.1, 10.0}, Case{1, 1, 1.7543859649}, Case{2, 10, 0.3076923077},
                          Case{3, 100, 0.0540540541}, Case{4, 0, 0.0095238095}, Case{7, 0, kInf},
                          Case{-1, 0, kInf}}) {
        EXPECT_EQ(CPllBoard::GetOutputGainFactor(c.selection), c.outputFactor) << c.selection;
        // Infinity needs an exact comparison, because the difference of two infinities is NaN and
        // fits no tolerance.
        if (std::isinf(c.inputRange)) {
            EXPECT_EQ(CPllBoard::GetInputRange(c.selection), kInf) << c.selection;
        } else {
            EXPECT_NEAR(CPllBoard::GetInputRange(c.selection), c.inputRange, 1e-10) << c.selection;
        }
    }
}

TEST(BoardScaling, PhaseSensitivityUsesTheBoardsHalfPi) {
    WireLog wire;
    CPllBoard board(wire, wire, wire);
    // The board was never opened, so this also pins 4.5 as the default phase calibration.
    EXPECT_DOUBLE_EQ(board.GetPhaseSensitivity(), 1 / (std::sin(1.570796325) * 4.5));
    EXPECT_DOUBLE_EQ(BoardScaling::kDegreesPerRadian, 90 / 1.570796325);
}

TEST_F(ScriptedWord, DeviationFromTheMeasurementWord) {
    struct Case {
        int s;
        std::int16_t word;
        double hz;
    };
    Open();
    // The deviation is word * step * 2^s. For s = 2 and word 16384 that is 91.552734375 * 4 =
    // 366.2109375 Hz. The range is asymmetric, as 32767 stops one step short of the magnitude of
    // -32768.
    for (const Case& c : {Case{0, 32767, 183.0998808145523}, Case{0, -32768, -183.10546875},
                          Case{0, 1, 0.005587935447692871}, Case{0, 0, 0.0},
                          Case{3, -32768, -1464.84375}, Case{2, 16384, 366.2109375}}) {
        board.SetLockRange(c.s);
        NextWord(c.word);
        EXPECT_DOUBLE_EQ(board.ReadFrequencyDeviation(), c.hz) << c.s << " " << c.word;
    }
}

TEST_F(ScriptedWord, PhaseFromTheMeasurementWord) {
    struct Case {
        double calibration;
        std::int16_t word;
        double radians;
    };
    const double hp = 1.570796325;
    // The expected values follow acos(-volts / calibration) - hp, with volts = word * 10 / 32768.
    // The ratio must be clamped to -1..1: word 16384 is 5 V, and 5 / 4.5 would make acos return
    // NaN.
    const std::vector<Case> cases{
        {4.5, 0, std::acos(0.0) - hp},
        {4.5, 16384, M_PI - hp}, // 5 V: beyond the 4.5 V amplitude
        {4.5, -16384, -hp},
        {4.5, 32767, M_PI - hp},
        // about 2.25 V: 30 degrees, plus the offset of the board's half pi
        {4.5, 7373, std::asin(7373 * 10.0 / 32768 / 4.5) + (M_PI_2 - hp)},
        {4.5, -7373, -std::asin(7373 * 10.0 / 32768 / 4.5) + (M_PI_2 - hp)},
        {2.25, 8192, M_PI - hp}, // 2.5 V saturates a 2.25 V detector
    };
    for (const Case& c : cases) {
        Open(c.calibration);
        NextWord(c.word);
        EXPECT_NEAR(board.ReadPhase(), c.radians, 1e-12) << c.calibration << " " << c.word;
    }
    // Restores the 4.5 calibration, since the last case left 2.25 in the board.
    Open();
    NextWord(0);
    const double atZero = board.ReadPhase();
    EXPECT_NE(atZero, 0.0) << "the board's half pi leaves a small offset";
    // The offset is the true half pi minus 1.570796325, about 1.795e-9 rad.
    EXPECT_NEAR(atZero, 1.8e-9, 0.1e-9);
}

} // namespace
