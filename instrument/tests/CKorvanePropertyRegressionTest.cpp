// Sequences the property test found, shrunk, kept as plain tests: (kind, a, b) as it printed
// them (ControllerSteps.cpp says what each kind does).
#include "ControllerSteps.h"

namespace {

class ControllerRegression : public ControllerSteps {};

TEST_F(ControllerRegression, ACenterAboveTheRegistersTopIsTheFrequencyTheBoardRuns) {
    // SetCenterFrq(3.2 MHz): the 29-bit register cannot hold the word of 3000740 Hz.
    EXPECT_EQ(RunAll({{1, 5, 0}}), "");
}

TEST_F(ControllerRegression, NoSweepOnAPortWithoutABoard) {
    // OpenPort("2") (no board there), PhaseSweepStart, time: the sweep measured nothing.
    EXPECT_EQ(RunAll({{30, 0, 0}, {28, 0, 0}, {35, 0, 0}}), "");
}

TEST_F(ControllerRegression, ACenterBelowTheFloorOfAWiderLockRangeFollowsTheBoard) {
    // SetCenterFrq(-1e9) (the floor of lock range 0), a search, SetLockRange(-1 -> 3) while it
    // steps, abort: the board's floor is higher at lock range 3.
    EXPECT_EQ(RunAll({{1, 15, 0}, {26, 0, 0}, {3, 0, 0}, {27, 0, 0}}), "");
}

TEST_F(ControllerRegression, TheReadoutAveragesNoValueFromBeforeAModeChange) {
    // Center 150 kHz, offset 40 Hz, time (locked at -40 Hz), constant frequency, time, PLL,
    // time: the average of the last six polls mixed hertz with radians for five polls.
    EXPECT_EQ(RunAll({{1, 0, 0}, {2, 1, 0}, {34, 40, 0}, {0, 2, 0}, {34, 20, 0}, {0, 1, 0},
                      {34, 20, 0}}),
              "");
}

TEST_F(ControllerRegression, ALoadedCheckRateWaitsForThePollsNextStartAndTheDueTimesFollowIt) {
    // LoadConfig of a profile with another CheckRate while the poll runs, time: the poll keeps
    // its period until it starts again, and its schedule took the loaded one, so a tick on time
    // was stamped as due before it ran.
    EXPECT_EQ(RunAll({{24, 6, 0}, {34, 4, 17}}), "");
}

} // namespace
