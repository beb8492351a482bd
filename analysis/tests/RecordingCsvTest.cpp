// The recording's format and its reader: columns, gaps from flags and from the time column,
// lists of values, and every way a file is refused.
#include "RecordingCsv.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Reads from a string, so that the cases need no file. The default request names neither column
// nor rate, which leaves the reader to its own defaults.
RecordingCsv::Result Parse(const std::string& text, const RecordingCsv::Request& request = {}) {
    std::istringstream in(text);
    return RecordingCsv::Parse(in, request);
}

/// The header of the recordings written before the readings carried their due time and
/// settings: such files must read as they always did.
const std::string kHeader =
    "time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,phase_deg,locked,gain_check,connected\n";
/// The header the recorder writes now.
const std::string kNewHeader =
    "time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,deviation_hz,phase_deg,locked,gain_check,"
    "connected,simulated,due_s,missed_polls,op_mode,center_frq_hz,offset_frq_hz,lock_range_hz,"
    "input_range_v,check_rate_ms\n";

/// A line of the format the recorder writes now; an empty `shift` or `phase` is unmeasured.
std::string NewRow(double time, double due, const std::string& shift, const std::string& phase,
                   int locked, int connected, int mode) {
    std::ostringstream row;
    // Keeps the input frequency in step with the shift, 150000 above it. An unmeasured shift must
    // leave this field empty too, and std::stod would throw on an empty string.
    const std::string input = shift.empty() ? "" : std::to_string(150000 + std::stod(shift));
    // The fields must follow the order of kNewHeader. The shift is written twice, as shift_hz and
    // as deviation_hz, and missed_polls is 0 on each row.
    row << time << ",2025-01-31T22:00:00.000Z," << input << "," << input << "," << shift << ","
        << shift << "," << phase << "," << locked << ",0," << connected << ",1," << due
        << ",0," << mode << ",150000,0,1464.844,10,10\n";
    return row.str();
}

// A line of the nine columns of kHeader, with the phase fixed at -0.5 and the gain check at 1. The
// stream prints six significant digits by default, so an input such as 150010 comes out whole but
// a fraction after it would be lost.
std::string Row(double time, double input, double shift, int locked, int connected) {
    std::ostringstream row;
    row << time << ",2025-01-31T22:00:00.000Z," << input << "," << input << "," << shift << ",-0.5,"
        << locked << ",1," << connected << "\n";
    return row.str();
}

TEST(RecordingCsv, NamesItsColumnsWithUnits) {
    EXPECT_EQ(RecordingCsv::HeaderLine() + "\n", kNewHeader);
    // The unit comes from the end of the name, so columns the recorder does not write, such as
    // other_hz and delay_s, get one too. A bare "_hz" has no name in front of the suffix and gets
    // none.
    const std::pair<const char*, const char*> units[] = {
        {"due_s", "s"},       {"deviation_hz", "Hz"}, {"input_range_v", "V"},
        {"check_rate_ms", "ms"}, {"simulated", ""},   {"op_mode", ""},
        {"time_s", "s"},      {"utc", ""},    {"input_frq_hz", "Hz"}, {"shift_hz", "Hz"},
        {"phase_deg", "deg"}, {"locked", ""}, {"other_hz", "Hz"},     {"delay_s", "s"},
        {"angle_deg", "deg"}, {"_hz", ""},    {"count", ""},
    };
    for (const auto& [column, unit] : units) {
        EXPECT_EQ(RecordingCsv::UnitOf(column), unit) << column;
    }
}

// Five readings, of which the third is unlocked and the fourth disconnected. Each must keep its
// place in the series and be marked invalid, because dropping it would join the values on both
// sides as if they were neighbours in time.
TEST(RecordingCsv, ReadsTheShiftWithGapsWhereUnlockedOrDisconnected) {
    std::string text = kHeader;
    text += Row(0.0, 150010, 10.0, 1, 1);
    text += Row(0.1, 150011, 11.0, 1, 1);
    text += Row(0.2, 150012, 12.0, 0, 1);
    // Locked is 1 here, so that the connected flag alone must make the gap, and the empty numbers
    // must not count as bad fields.
    text += "0.3,2025-01-31T22:00:00.300Z,,,,,1,0,0\n"; // disconnected: fields may be empty
    text += Row(0.4, 150014, 14.0, 1, 1);
    const RecordingCsv::Result r = Parse(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.recording);
    EXPECT_EQ(r.column, "shift_hz");
    EXPECT_EQ(r.unit, "Hz");
    // Counts the rows read, valid or not; ValidCount below gives the 3 usable ones.
    EXPECT_EQ(r.readings, 5u);
    // The times are decimals without exact binary form, so their differences only come near 0.1.
    EXPECT_NEAR(r.series.tau0, 0.1, 1e-12);
    EXPECT_EQ(r.irregularSteps, 0u);
    ASSERT_EQ(r.series.values.size(), 5u);
    EXPECT_EQ(r.series.values[1], 11.0);
    EXPECT_EQ(r.series.valid, (std::vector<std::uint8_t>{1, 1, 0, 0, 1}));
    EXPECT_EQ(r.series.ValidCount(), 3u);

    // A column asked for by name replaces the default one, over the same text.
    RecordingCsv::Request input;
    input.column = "input_frq_hz";
    const RecordingCsv::Result i = Parse(text, input);
    ASSERT_TRUE(i.ok) << i.error;
    EXPECT_EQ(i.series.values[4], 150014.0);
    // Another default column (fractional frequency takes the input frequency).
    RecordingCsv::Request fractional;
    // Only the default changes here while column stays empty; the reader must then report the
    // column it took.
    fractional.defaultColumn = RecordingCsv::kDefaultFractionalColumn;
    const RecordingCsv::Result f = Parse(text, fractional);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_EQ(f.column, "input_frq_hz");
    EXPECT_EQ(f.series.values[0], 150010.0);
}

// Recordings without a due time have only the time column to show lost readings, so the steps
// themselves must reveal the gaps.
TEST(RecordingCsv, AnIrregularTimeStepSplitsTheData) {
    // Steps of 10 ms with one of 40 ms (readings lost) and one of 2 ms (a burst): tau0 is the
    // median step, and each step off it by more than half is a gap.
    const double times[] = {0.0, 0.01, 0.02, 0.06, 0.07, 0.072, 0.082, 0.092};
    std::string text = kHeader;
    for (double t : times) {
        text += Row(t, 150000, t * 100, 1, 1);
    }
    const RecordingCsv::Result r = Parse(text);
    ASSERT_TRUE(r.ok) << r.error;
    // The sorted steps are 2, five times 10, and 40 ms, so the median is 10. The limit is 5 ms off
    // it: 40 is off by 30 and 2 by 8, which makes two irregular steps.
    EXPECT_NEAR(r.series.tau0, 0.01, 1e-12);
    EXPECT_EQ(r.irregularSteps, 2u);
    const std::vector<Stretch> stretches = Stretches(r.series);
    ASSERT_EQ(stretches.size(), 3u);
    // The cuts fall before 0.06 and before 0.072, leaving 3, 2 and 3 readings.
    EXPECT_EQ(stretches[0].Size(), 3u);
    EXPECT_EQ(stretches[1].Size(), 2u);
    EXPECT_EQ(stretches[2].Size(), 3u);
    // A split costs no reading: 3 + 2 + 3 are all still valid.
    EXPECT_EQ(r.series.ValidCount(), 8u);
}

// With a due_s column the place of a reading comes from when it was due, not from when it arrived.
// The rows go through each reason for a place to be invalid, and the same text is then read for
// the phase, where other rows count as measured.
TEST(RecordingCsv, PlacesReadingsByTheirDueTimeAndLeavesTheUnmeasuredOut) {
    // 10 ms polls: the third ran 8 ms late (no gap), one poll was missed after the fourth (a
    // gap of one), then the constant-frequency mode measured the phase only, then the loop
    // unlocked, then the board was gone.
    std::string text = kNewHeader;
    text += NewRow(0.000, 0.00, "10.1", "", 1, 1, 0);
    text += NewRow(0.010, 0.01, "10.2", "", 1, 1, 0);
    // By time_s this row would follow 18 ms after the one before and 2 ms ahead of the next, both
    // more than half a step off 10 ms. By due_s the steps are even.
    text += NewRow(0.028, 0.02, "10.3", "", 1, 1, 0);
    text += NewRow(0.030, 0.03, "10.4", "", 1, 1, 0);
    // Due at 0.05 after 0.03: the place for 0.04 has no row and must be filled with an invalid
    // value.
    text += NewRow(0.050, 0.05, "10.5", "", 1, 1, 0);
    text += NewRow(0.060, 0.06, "", "-12.5", 1, 1, 1);
    text += NewRow(0.070, 0.07, "", "-12.6", 0, 1, 1);
    // Has a shift but no lock, so its 10.6 must not count as valid.
    text += NewRow(0.080, 0.08, "10.6", "", 0, 1, 0);
    text += "0.090,2025-01-31T22:00:00.000Z,,,,,,0,0,0,1,0.09,0,0,150000,0,1464.844,10,10\n";
    text += NewRow(0.100, 0.10, "10.7", "", 1, 1, 0);
    // A comment line, which must not add to the 10 readings.
    text += "# end: 10 readings; 1 polls missed\n";

    const RecordingCsv::Result r = Parse(text);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.series.tau0, 0.01, 1e-12);
    EXPECT_EQ(r.readings, 10u);
    // Each row says 0 in missed_polls, so the expected 1 does not come from that column.
    EXPECT_EQ(r.missedPolls, 1u);
    // Ten readings take eleven places. Place 4 is the missed poll, 6 and 7 hold only a phase, 8 is
    // unlocked and 9 disconnected.
    EXPECT_EQ(r.series.valid, (std::vector<std::uint8_t>{1, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(r.series.values[2], 10.3) << "the late poll keeps its place";
    // The valid places form the runs 0 to 3, 5 alone and 10 alone.
    EXPECT_EQ(Stretches(r.series).size(), 3u);

    RecordingCsv::Request phase;
    phase.column = "phase_deg";
    const RecordingCsv::Result p = Parse(text, phase);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.unit, "deg");
    // The two phase rows count although the second is unlocked; the disconnected row has no phase
    // to give.
    EXPECT_EQ(p.series.ValidCount(), 2u) << "the phase needs no lock";
    // The sixth row lands at place 6, counted from 0, because the missed poll took place 4.
    EXPECT_EQ(p.series.values[6], -12.5);

    RecordingCsv::Request deviation;
    deviation.column = "deviation_hz";
    ASSERT_TRUE(Parse(text, deviation).ok);
}

// Rows that parse well can still hold nothing for the column asked for, and the result must then
// be a refusal rather than a series without a valid value.
TEST(RecordingCsv, RefusesASeriesWithNothingMeasured) {
    // The constant-frequency mode all along: no frequency; no board: nothing at all.
    std::string constant = kNewHeader;
    std::string gone = kNewHeader;
    for (int i = 0; i < 5; ++i) {
        // These rows are locked, connected and hold a phase, so only the frequency columns come up
        // empty.
        constant += NewRow(i * 0.01, i * 0.01, "", "-12.5", 1, 1, 1);
        gone += NewRow(i * 0.01, i * 0.01, "", "", 0, 0, 0);
    }
    for (const auto& [text, column] : {std::pair{constant, "shift_hz"},
                                       std::pair{constant, "input_frq_hz"},
                                       std::pair{gone, "shift_hz"}, std::pair{gone, "phase_deg"}}) {
        RecordingCsv::Request request;
        request.column = column;
        const RecordingCsv::Result r = Parse(text, request);
        EXPECT_FALSE(r.ok) << column;
        // rfind with position 0 matches at the start only, so this tests a prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(r.error.rfind(std::string("no measured value of ") + column + " in the 5 "
                                "readings", 0), 0u) << r.error;
    }
}

// Text without a header is a plain list of values, and text with one is a recording; the recording
// flag must tell them apart. The time step comes from the time column where there is one, else
// from the rate, else it is 1 s.
TEST(RecordingCsv, ReadsOtherColumnsAndListsOfValues) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> rate;
        std::vector<double> values;
        double tau0;
        bool recording;
    };
    // A rate of 4 gives a step of 0.25 and a rate of 2 one of 0.5. The byte order mark is a string
    // literal of its own because a hex escape takes in every hex digit after it: "\xBF5" would be
    // read as one escape.
    const Case cases[] = {
        {"list, 1 s", "1.5\n-2\n3e-3\n", std::nullopt, {1.5, -2, 3e-3}, 1.0, false},
        {"list at 4 Hz, blanks, comments, CRLF, empty lines",
         "# shift\r\n 1\r\n\r\n2 \r\n3\r\n",
         4.0,
         {1, 2, 3},
         0.25,
         false},
        {"no time column: the rate", "shift_hz,locked\n1,1\n2,1\n", 2.0, {1, 2}, 0.5, true},
        {"no flags: all valid",
         "time_s,shift_hz\n0,1\n2,2\n4,3\n",
         std::nullopt,
         {1, 2, 3},
         2.0,
         true},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "5\n6\n",
         std::nullopt,
         {5, 6},
         1.0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The column stays empty, so the cases with a header fall back to shift_hz.
        RecordingCsv::Request request;
        request.rate = c.rate;
        const RecordingCsv::Result r = Parse(c.text, request);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.series.values, c.values);
        EXPECT_DOUBLE_EQ(r.series.tau0, c.tau0);
        EXPECT_EQ(r.recording, c.recording);
        // Where there are no locked or connected columns, nothing can mark a value invalid.
        EXPECT_EQ(r.series.ValidCount(), c.values.size());
    }
}

TEST(RecordingCsv, RefusesWithTheLineAndTheReason) {
    struct Case {
        std::string text;
        std::string column;
        std::optional<double> rate;
        std::string error;
    };
    // A good row at time 0. Three copies of it give steps of 0, which is the case of a time column
    // that does not advance.
    const std::string row = Row(0, 150000, 1, 1, 1);
    // Two pairs lie close together. An empty shift_hz is unmeasured and fails only because no
    // other row has one, while "abc" is a bad number at once. A rate is refused both when it is 0
    // and when the recording has a time column of its own. "nan" counts as text, not as a value.
    const Case cases[] = {
        {"", "", std::nullopt, "no values"},
        {"\n# only a comment\n", "", std::nullopt, "no values"},
        {"1\n2\nx\n", "", std::nullopt, "line 3: \"x\" is not a number"},
        {"1\nnan\n", "", std::nullopt, "line 2: \"nan\" is not a number"},
        {"1\n2,3\n", "", std::nullopt, "line 2: \"2,3\" is not a number"},
        {"shift\n1\n", "", std::nullopt,
         "line 1: \"shift\" is neither a number nor the header of a recording"},
        {"1\n2\n", "shift_hz", std::nullopt, "a list of values has no columns"},
        {"1\n2\n", "", 0.0, "the rate must be a number above 0"},
        {kHeader + row, "frequency", std::nullopt,
         "line 1: no column \"frequency\"; the columns are time_s, utc, input_frq_hz"},
        {kHeader + row, "", 10.0, "the recording's time column gives the rate"},
        {kHeader + row + "1,2,3\n", "", std::nullopt,
         "line 3: expected 9 fields as in the header but found 3"},
        {kHeader + "0,u,1,1,abc,0,1,1,1\n", "", std::nullopt,
         "line 2: shift_hz \"abc\" is not a number"},
        {kHeader + "0,u,1,1,,0,1,1,1\n", "", std::nullopt,
         "no measured value of shift_hz in the 1 readings"},
        {kHeader + "0,u,1,1,1,0,yes,1,1\n", "", std::nullopt,
         "line 2: locked \"yes\" is not 0 or 1"},
        {kHeader + "0,u,1,1,1,0,1,1,2\n", "", std::nullopt,
         "line 2: connected \"2\" is not 0 or 1"},
        {kHeader + "t,u,1,1,1,0,1,1,1\n", "", std::nullopt, "line 2: time_s \"t\" is not a number"},
        {kHeader + row + row + row, "", std::nullopt, "the time column does not advance"},
        {"a,b,a\n", "a", std::nullopt, "line 1: the header names the column \"a\" twice"},
        {"a,,b\n", "a", std::nullopt, "line 1: the header names no column 2"},
        {"utc,shift_hz\nnoon,1\n", "utc", std::nullopt, "line 2: utc \"noon\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingCsv::Request request;
        request.column = c.column;
        request.rate = c.rate;
        const RecordingCsv::Result r = Parse(c.text, request);
        EXPECT_FALSE(r.ok);
        // Compares only as much of the message as the case gives, so a case may stop early, as the
        // one that lists the columns does.
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << r.error;
    }
}

TEST(RecordingCsv, SkipsALastLineCutShortAndSaysSo) {
    // A recording that ends in part of a line (the program was stopped mid-write): the whole
    // lines are read and the last one is skipped, with its number. A whole last line without
    // its line end is read; a bad line that ends in a line end, and a list of values, are not
    // taken as cut short.
    const std::string two = kHeader + Row(0, 150000, 1, 1, 1) + Row(0.1, 150000, 2, 1, 1);
    struct Case {
        std::string text;
        std::size_t readings;
        std::size_t skipped;
    };
    // The second case has all nine fields with the last one empty, so counting fields would not
    // show the cut. The fourth gives 6 because the header, two rows, the empty line and the
    // comment all count as lines. The last has only a cut line after its header and is still ok,
    // with 0 readings.
    const Case read[] = {
        {two + "0.2,2025-01-31T22:00:00.200Z,1500", 2, 4},
        {two + "0.2,2025-01-31T22:00:00.200Z,150000,150000,3,-0.5,1,1,", 2, 4},
        {two + "0.2,2025-01-31T22:00:00.200Z,150000,150000,3,-0.5,1,1,1", 3, 0},
        {two + "\n# end\n0.2,2025", 2, 6},
        {kHeader + "0.", 0, 2},
    };
    for (const Case& c : read) {
        SCOPED_TRACE(c.text);
        const RecordingCsv::Result r = Parse(c.text);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.readings, c.readings);
        EXPECT_EQ(r.series.values.size(), c.readings);
        // 0 means that no line was skipped.
        EXPECT_EQ(r.skippedLine, c.skipped);
    }
    // The same short line is refused once a line end follows it, whether or not more rows come
    // after. The list is refused although its last line has no line end.
    const std::pair<std::string, std::string> refused[] = {
        {two + "0.2,2025\n", "line 4: expected 9 fields"},
        {two + "0.2,2025\n" + Row(0.3, 150000, 2, 1, 1), "line 4: expected 9 fields"},
        {"1\n2\n3\n4x", "line 4: \"4x\" is not a number"},
    };
    for (const auto& [text, error] : refused) {
        SCOPED_TRACE(text);
        const RecordingCsv::Result r = Parse(text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.substr(0, error.size()), error) << r.error;
    }
}

TEST(RecordingCsv, ShowsNoControlCharacterOfTheFileInItsErrors) {
    // A file's text in a message goes to a terminal: escape sequences and line breaks in it
    // must not reach it, wherever in the file they are.
    const std::string cases[] = {
        "time_s,\x1b]0;owned\x07shift\x1b[2J\n0,1\n",
        "time_s,sh\rift,locked\n0,1,1\n",
        "a,a\x1b[31m,a\x1b[31m\n",
        "time_s,shift_hz,locked\n0,1,\x1b[5m\n",
        "1\n2\x08\x08\n",
        "\x1b[1mheader\n",
    };
    for (const std::string& text : cases) {
        const RecordingCsv::Result r = Parse(text);
        ASSERT_FALSE(r.ok) << text;
        for (char c : r.error) {
            // Without the cast a byte from 0x80 up would be negative where char is signed and be
            // taken for a control character.
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << r.error;
        }
    }
    // Each control byte becomes one '?' and the printable rest of the sequence stays, so the name
    // can still be recognised.
    EXPECT_EQ(Parse(cases[0]).error,
              "line 1: no column \"shift_hz\"; the columns are time_s, ?]0;owned?shift?[2J");
}

// The one test that goes through Read and the file system; the texts above go straight to Parse.
TEST(RecordingCsv, ReadsAFileAndSaysWhyItCannot) {
    const TempDir dir;
    WriteFileText(dir.File("rec.csv"), kHeader + Row(0, 150000, 1, 1, 1) + Row(1, 150000, 2, 1, 1));
    const RecordingCsv::Result r = RecordingCsv::Read(dir.File("rec.csv"), {});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.series.values, (std::vector<double>{1, 2}));
    const RecordingCsv::Result missing = RecordingCsv::Read(dir.File("none.csv"), {});
    EXPECT_FALSE(missing.ok);
    // The ending is the system's own text for a missing file. Neither message here contains the
    // path.
    EXPECT_EQ(missing.error, "cannot be opened: No such file or directory");
    // Linux lets a folder be opened for reading and fails only at the read, so a check of the open
    // alone would not give this message.
    EXPECT_EQ(RecordingCsv::Read(dir.Path(), {}).error, "is a folder, not a file");
}

} // namespace
