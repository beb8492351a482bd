#include "ReadoutFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace {

struct FrequencyCase {
    double hz;
    const char* text;
};

TEST(ReadoutFormat, FrequencyTextTable) {
    const std::vector<FrequencyCase> cases = {
        {0.0, "0.00Hz"},
        {123.456, "123.46Hz"},
        {999.0, "999.00Hz"},
        {1000.0, "1'000.00Hz"},
        {1234.5, "1'234.50Hz"},
        {-1234.5, "-1'234.50Hz"},
        {-100.0, "-100.00Hz"},
        {999.999, "1'000.00Hz"}, // grouping after rounding
        {-0.004, "-0.00Hz"},
        {12.34, "12.34Hz"},
        {1250000.0, "1'250'000.00Hz"},
        {1000123.45, "1'000'123.45Hz"},
        {10000000.0, "10'000'000.00Hz"},
        {-123456789.0, "-123'456'789.00Hz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFrequencyText(c.hz), c.text) << c.hz;
}

TEST(ReadoutFormat, FrequencyTextIgnoresTheLocale) {
    // The program runs with the user's locale set; a German one must not turn "." into ",".
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(FormatFrequencyText(1234.5), "1'234.50Hz");
    EXPECT_EQ(FormatScaleColumn(" -", 22, 3, "V", 1.7543859649122806).substr(17), "1.75V");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

/// The column with " -" over a right-aligned scale text.
std::string Dashed(const std::string& scale) {
    return " -" + std::string(22 - 2 - scale.size(), ' ') + scale;
}

struct ScaleCase {
    int digits;
    const char* unit;
    double x;
    const char* scale;
};

TEST(ReadoutFormat, ScaleColumnTable) {
    const std::vector<ScaleCase> cases = {
        // input ranges 10 / {1, 5.7, 32.5, 185, 1050}
        {3, "V", 10.0, "10V"},
        {3, "V", 10.0 / 5.7, "1.75V"},
        {3, "V", 10.0 / 32.5, "308mV"},
        {3, "V", 10.0 / 185.0, "54.1mV"},
        {3, "V", 10.0 / 1050.0, "9.52mV"},
        // FM sensitivity for the four lock range widths of the default quartz
        {4, "Hz/V", 18.310546875, "18.31Hz/V"},
        {4, "Hz/V", 36.62109375, "36.62Hz/V"},
        {4, "Hz/V", 73.2421875, "73.24Hz/V"},
        {4, "Hz/V", 146.484375, "146.5Hz/V"},
        // output sensitivity at lock index 0, gains x0.1 to x100, and negative polarity
        {4, "Hz/V", 183.10546875, "183.1Hz/V"},
        {4, "Hz/V", 1.8310546875, "1.831Hz/V"},
        {4, "Hz/V", 0.18310546875, "183.1mHz/V"},
        {4, "Hz/V", -183.10546875, "-183.1Hz/V"},
        {4, "Hz/V", -0.18310546875, "-183.1mHz/V"},
        // prefixes and the g conversion
        {3, "V", 0.0, "0mV"},
        {3, "V", 999.7, "1e+03V"},
        {4, "Hz/V", 1000.0, "1kHz/V"},
        {3, "Deg/V", 2864.789, "2.86kDeg/V"},
        {3, "V", 1.0, "1V"},
        {3, "V", 0.999, "999mV"},
    };
    for (const auto& c : cases) {
        const std::string column = FormatScaleColumn(" -", 22, c.digits, c.unit, c.x);
        EXPECT_EQ(column, Dashed(c.scale)) << c.x << " " << c.unit;
        EXPECT_EQ(column.size(), 22u);
    }
}

TEST(ReadoutFormat, ScaleColumnValueTextCoversTheStart) {
    EXPECT_EQ(FormatScaleColumn("1'000'123.45Hz", 22, 3, "V", 10.0 / 5.7),
              "1'000'123.45Hz   1.75V");
    EXPECT_EQ(FormatScaleColumn("out of range", 22, 4, "Hz/V", 18.310546875),
              "out of range 18.31Hz/V");
    // a value text that would cover the number, or touch it, is followed by a blank and the
    // whole number with its sign: the column grows
    struct Case {
        const char* value;
        int digits;
        const char* unit;
        double x;
        const char* column;
    };
    for (const Case& c : {
             Case{"-1'000'000.00Hz", 4, "Hz/V", -183.10546875, "-1'000'000.00Hz -183.1Hz/V"},
             Case{"out of range", 4, "Hz/V", -1464.84375, "out of range -1.465kHz/V"},
             Case{"out of range", 3, "Deg/V", -1.72, "out of range -1.72Deg/V"},
             Case{"out of range", 3, "Deg/V", -2580.0, "out of range -2.58kDeg/V"},
             Case{"out of range", 4, "Hz/V", -183.10546875, "out of range -183.1Hz/V"},
         })
        EXPECT_EQ(FormatScaleColumn(c.value, 22, c.digits, c.unit, c.x), c.column) << c.column;
    // longer than the whole column: the value text, then the scale
    const std::string longText(30, 'x');
    EXPECT_EQ(FormatScaleColumn(longText, 22, 3, "V", 1.0), longText + " 1V");
    EXPECT_EQ(FormatScaleColumn("", 22, 3, "V", 1.0), std::string(20, ' ') + "1V");
}

// ---------------------------------------------------------------------------------------------

/// Locked, mode 0, the worked example's scales: gain index 1, lock width 366.2109375, x1.
ReadoutValues LockedExample() {
    ReadoutValues v;
    v.connected = 1;
    v.communicationUp = 1;
    v.locked = 1;
    v.opMode = 0;
    v.inputFrq = 1000123.45;
    v.pllFrq = 12.34;
    v.inputRange = 10.0 / 5.7;
    v.fmSensitivity = 0.05 * 366.2109375;
    v.outputSensitivity = 0.05 * 366.2109375;
    v.outputGainFactor = 1.0;
    v.phaseSensitivity = 0.3;
    v.outputPol = 1;
    v.inputAutoGain = 1;
    v.autoTipGuard = 1;
    return v;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text does not end with CR LF";
    return lines;
}

TEST(ReadoutPanel, WorkedExampleLineByLine) {
    const ReadoutText t = BuildReadout(LockedExample());
    const auto lines = Lines(t.readout);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Input : 1'000'123.45Hz   1.75V");
    EXPECT_EQ(lines[1], "DeltaF: 12.34Hz      18.31Hz/V");
    EXPECT_EQ(lines[2], "Output: 12.34Hz      18.31Hz/V");
    EXPECT_EQ(lines[3], "Status: Locked Auto Guard");
    EXPECT_EQ(t.status, "System ready");
    EXPECT_TRUE(t.boardPresent);
    EXPECT_EQ(t.readout.find('\n'), t.readout.find('\r') + 1);
}

struct StatusCase {
    const char* name;
    int connected, communicationUp, locked, gainCheck, opMode;
    const char* status;
    bool boardPresent;
    bool valuesShown;
    const char* lockWord;
};

TEST(ReadoutPanel, StatusTable) {
    const std::vector<StatusCase> cases = {
        {"port closed", 0, 0, 0, 0, 0, "Communication down", false, false, "UnLocked"},
        {"port closed, stale lock", 0, 0, 1, 1, 0, "Communication down", false, false, "UnLocked"},
        {"port closed, mode 1", 0, 0, 0, 0, 1, "Communication down", false, false, "Unlocked"},
        {"board silent", 1, 0, 1, 0, 0, "Hardware not detected!", false, false, "UnLocked"},
        {"unlocked", 1, 1, 0, 0, 0, "Inputfrequency out of lockrange!", true, false, "UnLocked"},
        {"unlocked, too high", 1, 1, 0, 1, 0, "Inputfrequency out of lockrange!", true, false,
         "UnLocked"},
        {"unlocked, mode 1", 1, 1, 0, 0, 1, "Inputfrequency out of lockrange!", true, false,
         "Unlocked"},
        {"too high", 1, 1, 1, 1, 0, "Input amplitude too high.", true, true, "Locked"},
        {"too low", 1, 1, 1, -1, 0, "Input amplitude too low.", true, true, "Locked"},
        {"ready", 1, 1, 1, 0, 0, "System ready", true, true, "Locked"},
        {"ready, mode 1", 1, 1, 1, 0, 1, "System ready", true, true, "Locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadoutValues v = LockedExample();
        v.connected = c.connected;
        v.communicationUp = c.communicationUp;
        v.locked = c.locked;
        v.inputGainCheck = c.gainCheck;
        v.opMode = c.opMode;
        v.inputAutoGain = 0;
        v.autoTipGuard = 0;
        const ReadoutText t = BuildReadout(v);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.boardPresent, c.boardPresent);
        const auto lines = Lines(t.readout);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], std::string("Status: ") + c.lockWord);
        if (!c.valuesShown) {
            // " -" over each column; the scales stay filled
            EXPECT_EQ(lines[0], "Input : " + Dashed("1.75V"));
            EXPECT_EQ(lines[1], "DeltaF: " + Dashed(c.opMode == 0 ? "18.31Hz/V" : "17.2Deg/V"));
        } else if (c.opMode == 0) {
            EXPECT_EQ(lines[0].substr(0, 22), "Input : 1'000'123.45Hz");
        } else {
            EXPECT_EQ(lines[0].substr(0, 14), "Input : Locked");
        }
    }
}

TEST(ReadoutPanel, OutOfRangeIsInclusiveAtTenTimesTheSensitivity) {
    ReadoutValues v = LockedExample();
    v.pllFrq = 183.10546875;
    v.outputSensitivity = 0.1 * v.pllFrq;
    auto lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[2], "Output: out of range 18.31Hz/V");
    EXPECT_EQ(lines[1], "DeltaF: 183.11Hz     18.31Hz/V"); // the deviation itself is shown

    v.pllFrq = -183.10546875;
    EXPECT_EQ(Lines(BuildReadout(v).readout)[2], "Output: out of range 18.31Hz/V");

    v.pllFrq = 183.09;
    EXPECT_EQ(Lines(BuildReadout(v).readout)[2], "Output: 183.09Hz     18.31Hz/V");
}

TEST(ReadoutPanel, NegativePolarity) {
    ReadoutValues v = LockedExample();
    v.outputPol = 0;
    auto lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[1], "DeltaF: 12.34Hz      18.31Hz/V");
    EXPECT_EQ(lines[2], "Output: -12.34Hz    -18.31Hz/V");
    EXPECT_EQ(lines[3], "Status: Locked Auto Neg Guard");

    // only exactly 1 takes the value as it is; any other non-zero value keeps the scale and
    // the flags positive
    v.outputPol = 2;
    lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[2], "Output: -12.34Hz     18.31Hz/V");
    EXPECT_EQ(lines[3], "Status: Locked Auto Guard");
}

TEST(ReadoutPanel, FlagSuffixesInOrder) {
    ReadoutValues v = LockedExample();
    v.outputLP = 1;
    v.outputPol = 0;
    EXPECT_EQ(Lines(BuildReadout(v).readout)[3], "Status: Locked Auto LP Neg Guard");
    v.locked = 0;
    EXPECT_EQ(Lines(BuildReadout(v).readout)[3], "Status: UnLocked Auto LP Neg Guard");
    v.inputAutoGain = 0;
    v.outputPol = 1;
    v.autoTipGuard = 0;
    EXPECT_EQ(Lines(BuildReadout(v).readout)[3], "Status: UnLocked LP");
}

TEST(ReadoutPanel, PhaseModeNeverShowsGuard) {
    ReadoutValues v = LockedExample();
    v.opMode = 1;
    v.autoTipGuard = 1;
    v.outputPol = 0;
    v.phase = 0.5; // 28.65 degrees
    v.phaseSensitivity = 0.3;
    v.outputGainFactor = 10.0;
    const auto lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[0], "Input : Locked           1.75V");
    EXPECT_EQ(lines[1], "DeltaF: 28.65Deg     17.2Deg/V");
    // s = 0.3 rad/V in degrees / 10 = 1.72 Deg/V; |0.1 x 28.65| >= 1.72
    EXPECT_EQ(lines[2], "Output: out of range -1.72Deg/V");
    EXPECT_EQ(lines[3], "Status: Locked Auto Neg");
}

TEST(ReadoutPanel, PhaseModeValuesAndPolarity) {
    ReadoutValues v = LockedExample();
    v.opMode = 1;
    v.phase = -0.1; // -5.73 degrees
    v.phaseSensitivity = 0.3;
    v.outputGainFactor = 1.0;
    auto lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[1], "DeltaF: -5.73Deg     17.2Deg/V");
    EXPECT_EQ(lines[2], "Output: -5.73Deg     17.2Deg/V");
    v.outputPol = 0;
    lines = Lines(BuildReadout(v).readout);
    EXPECT_EQ(lines[2], "Output: 5.73Deg     -17.2Deg/V");
}

} // namespace
