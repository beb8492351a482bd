/*
 * Tests the number logic behind an entry field without a window. The first part checks the static
 * text rules as tables: formatting, group separators, parsing and logarithmic steps. The second
 * part runs the value logic on a fake text box and a virtual clock: typed text waits in the box
 * until the value is read or stepped, and a step starts a timer that later calls the owner. Two
 * flags matter there, the box's edited flag for typed text and the value's own changed flag;
 * IsModified is true when either is set. The timer reaches the value logic only through the
 * handler that the fixture installs.
 */
#include "CEntryValue.h"
#include "CVirtualClock.h"
#include "FakeTextBox.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// --- text rules -------------------------------------------------------------------------

struct FormatCase {
    double value;
    std::uint16_t decimals;
    const char* unit;
    const char* expected;
};

// Groups are counted from the decimal point to the left and the sign is not a digit: 999 gets no
// separator, while -1234 gets one after the 1 and not after the sign.
TEST(EntryValueText, FormatsWithGroupsAndUnit) {
    const FormatCase cases[] = {
        {1234567.891, 2, "Hz", "1'234'567.89Hz"},
        {-1234.0, 2, "Hz", "-1'234.00Hz"},
        {999.0, 2, "Hz", "999.00Hz"},
        {12345.0, 0, "ms", "12'345ms"},
        {1000000.0, 2, "Hz", "1'000'000.00Hz"},
        {1000.0, 0, "", "1'000"},
        {-1000000.0, 0, "", "-1'000'000"},
        {123.0, 2, "", "123.00"},
        {0.0, 0, "", "0"},
        {-0.5, 2, "V", "-0.50V"},
        {10000000.0, 0, "Hz", "10'000'000Hz"},
        {30000.0, 0, "Hz", "30'000Hz"},
        {-45.5, 2, "\xC2\xB0", "-45.50\xC2\xB0"},
        {4.5, 2, "V", "4.50V"},
        {0.125, 1, "", "0.1"}, // nearest below: 0.125 is exact, ties go to even
        {2147483647.0, 0, "", "2'147'483'647"},
        {-2147483648.0, 0, "", "-2'147'483'648"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(CEntryValue::FormatText(c.value, c.decimals, c.unit), c.expected)
            << c.value << " with " << c.decimals << " decimals";
    }
}

TEST(EntryValueText, LongTextsGrowInsteadOfOverrunning) {
    // The length depends on the caller's number of decimals, so the result must not be cut to a
    // fixed size: "1.", 60 zeros and the unit.
    const std::string manyDecimals = CEntryValue::FormatText(1.0, 60, "Hz");
    EXPECT_EQ(manyDecimals, "1." + std::string(60, '0') + "Hz");

    const std::string huge = CEntryValue::FormatText(1e300, 2, "");
    // 301 digits in 101 groups, the point and two decimals.
    EXPECT_EQ(huge.size(), 301u + 100u + 3u);
    // 301 digits are one leading digit and 100 groups of three, hence 100 separators and a first
    // group of just "1".
    EXPECT_EQ(huge.substr(0, 4), "1'00");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");

    const std::string wide = CEntryValue::FormatText(-1.5, 400, "");
    // "-1" takes 2 characters, the point 1 and the decimals 400: 403 in all.
    EXPECT_EQ(wide.size(), 2u + 1u + 400u);
}

struct SeparatorCase {
    const char* text;
    const char* expected;
};

// This works on the finished text and not on a number, so units, signs, letters and words such as
// "-inf" must come through untouched.
TEST(EntryValueText, InsertsSeparatorsOnlyBetweenDigits) {
    const SeparatorCase cases[] = {
        {"1234567.00Hz", "1'234'567.00Hz"},
        {"-1234.00", "-1'234.00"},
        {"123.00", "123.00"},
        {"12345ms", "12'345ms"},
        {"1000.00", "1'000.00"},
        {"1234", "1'234"},
        {"x1234", "x1'234"},
        {"5", "5"},
        {"", ""},
        {"abc", "abc"},
        {"-inf", "-inf"},
        {"1234.5678", "1'234.5678"}, // the decimals are never grouped
    };
    for (const SeparatorCase& c : cases) {
        // A copy, as the separators are put in place into the string passed.
        std::string text = c.text;
        CEntryValue::InsertGroupSeparators(text);
        EXPECT_EQ(text, c.expected) << c.text;
    }
}

struct ParseCase {
    const char* text;
    double expected;
};

// Apostrophes are dropped wherever they stand before the number is read, so "'-'5" is -5. Reading
// stops at the first character that does not fit, and an exponent without digits is left out:
// "1e+" is 1. Unlike atof, words such as "nan" and "inf" and hexadecimal numbers give 0; only a
// number too large for a double gives infinity.
TEST(EntryValueText, ParsesLikeAtofWithoutApostrophes) {
    const double inf = std::numeric_limits<double>::infinity();
    const ParseCase cases[] = {
        {"1'2'3'4.5 Hz", 1234.5},
        {"1'000'000.00Hz", 1000000.0},
        {"abc", 0.0},
        {"", 0.0},
        {"  -7.25xyz", -7.25},
        {"\t\n 42", 42.0},
        {"+3", 3.0},
        {"1e3Hz", 1000.0},
        {"2.5E-1", 0.25},
        {"1e", 1.0},
        {"1e+", 1.0},
        {".5", 0.5},
        {"5.", 5.0},
        {".", 0.0},
        {"-", 0.0},
        {"- 5", 0.0},
        {"'-'5", -5.0},
        {"nan", 0.0},
        {"inf", 0.0},
        {"infinity", 0.0},
        {"0x1A", 0.0},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e-999", 0.0},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(CEntryValue::ParseText(c.text), c.expected) << '"' << c.text << '"';
    }
    // 200 nines are 1e200 - 1, which a double cannot tell from 1e200.
    EXPECT_DOUBLE_EQ(CEntryValue::ParseText(std::string(200, '9')), 1e200);
}

struct LogStepCase {
    double value;
    std::uint16_t decimals;
    bool up;
    double expected;
};

// A step away from zero doubles the value and a step towards zero halves it. Doubling never leaves
// zero and halving never reaches it, so next to zero the step is the smallest shown amount: with 2
// decimals 0.01 goes down to 0 and then to -0.01. A halved value is not rounded to the shown
// decimals: 3 becomes 1.5 even with none.
TEST(EntryValueText, LogarithmicStepTable) {
    const LogStepCase cases[] = {
        {0.0, 0, true, 1.0},    {1.0, 0, true, 2.0},   {2048.0, 0, true, 4096.0},
        {1.0, 0, false, 0.0},   {0.0, 0, false, -1.0}, {10.0, 0, false, 5.0},
        {3.0, 0, false, 1.5},   {0.01, 2, false, 0.0}, {0.0, 2, true, 0.01},
        {0.0, 2, false, -0.01}, {-4.0, 0, true, -2.0}, {-4.0, 0, false, -8.0},
        {-1.0, 0, true, 0.0},   {-0.3, 0, true, -1.0}, {-0.3, 0, false, 1.0},
        {0.3, 0, true, 1.0},    {0.3, 0, false, -1.0}, {5.0, 1, false, 2.5},
    };
    for (const LogStepCase& c : cases) {
        EXPECT_DOUBLE_EQ(CEntryValue::LogStep(c.value, c.decimals, c.up), c.expected)
            << c.value << (c.up ? " up" : " down") << " with " << c.decimals << " decimals";
    }
}

// --- the field's value logic ----------------------------------------------------------------

class EntryValue : public ::testing::Test {
protected:
    EntryValue() {
        // The window's timer handler hands the notify timer to the value logic.
        timers->SetHandler([this](int id) {
            // The value logic starts its timer but does not listen for it; without this hand-over
            // no step would reach the callback.
            if (id == CEntryValue::kNotifyTimerId) {
                value.OnNotifyTimer();
            }
        });
        value.SetTimerService(timers.get());
        value.SetChangeCallback([this] {
            ++callbacks;
            // Kept from inside the call, because the flag can be cleared right after it.
            modifiedInCallback = value.IsModified();
        });
    }

    /// The parameters of the main dialog's center frequency field.
    void CenterFrequency() { value.SetParameters("Hz", 2, 1.0, false, 0.0, 10000000.0); }

    // The order matters: `value` holds the box and a plain pointer to the timers, and the timers
    // run on the clock. Members are destroyed in reverse order, so `value` goes first.
    FakeTextBox box;
    CVirtualClock clock;
    std::unique_ptr<ITimerService> timers = clock.CreateTimers();
    CEntryValue value{box};
    int callbacks = 0;
    bool modifiedInCallback = false;
};

TEST_F(EntryValue, StartsWithItsDefaults) {
    EXPECT_EQ(value.Value(), 0.0);
    // The default range is that of a 32-bit int, held as doubles.
    EXPECT_EQ(value.Minimum(), -2147483648.0);
    EXPECT_EQ(value.Maximum(), 2147483647.0);
    EXPECT_EQ(value.Decimals(), 0);
    EXPECT_EQ(value.Unit(), "");
    EXPECT_EQ(value.StepSize(), 1.0);
    EXPECT_FALSE(value.IsLogarithmic());
    EXPECT_EQ(value.NotifyDelay(), 700);
    EXPECT_FALSE(value.IsModified());
}

TEST_F(EntryValue, SetValueShowsClampsAndClearsTheEditedFlag) {
    CenterFrequency();
    box.Type("5");
    // The typed 5 was not read yet; setting a value drops it along with the edited flag.
    value.SetValue(1234567.891);
    EXPECT_EQ(box.GetText(), "1'234'567.89Hz");
    EXPECT_FALSE(box.IsEdited());
    EXPECT_FALSE(value.IsModified());

    value.SetValue(-5);
    EXPECT_EQ(value.Value(), 0.0);
    EXPECT_EQ(box.GetText(), "0.00Hz");
    EXPECT_TRUE(value.IsModified()) << "clamping sets the changed flag";
    // SetValue makes no callback, not even when it clamps.
    EXPECT_EQ(callbacks, 0);
}

TEST_F(EntryValue, TypedTextIsTakenOverWhenRead) {
    CenterFrequency();
    box.Type("1'2'3'4.5 Hz");
    EXPECT_EQ(value.Value(), 0.0) << "typing alone changes nothing";
    // Value() gives the stored number; GetValue() first parses the box if its text was edited,
    // then writes it back in the field's format.
    EXPECT_DOUBLE_EQ(value.GetValue(), 1234.5);
    EXPECT_EQ(box.GetText(), "1'234.50Hz");
    EXPECT_TRUE(box.IsEdited()) << "the edited flag is set again after parsing";
    EXPECT_TRUE(value.IsModified());
    // 1234.5 lies within the range, so nothing was clamped and IsModified rests on the edited flag
    // alone.
    EXPECT_FALSE(value.IsChanged());
}

TEST_F(EntryValue, TextWithoutNumberReadsAsZeroClampedIntoTheRange) {
    value.SetParameters("Hz", 0, 1000.0, false, 10000.0, 10000000.0);
    box.Type("abc");
    // "abc" parses as 0, and clamping lifts that to the minimum of 10000, which sets the changed
    // flag.
    EXPECT_EQ(value.GetValue(), 10000.0);
    EXPECT_EQ(box.GetText(), "10'000Hz");
    EXPECT_TRUE(value.IsChanged());
}

TEST_F(EntryValue, ValueAboveMaximumStaysModifiedThroughTheReadCycle) {
    value.SetParameters("Hz", 2, 0.1, false, -2000.0, 2000.0);
    box.Type("25000");
    // Cleared before the read, so that a flag seen later must come from the clamping in GetValue.
    value.ClearChanged();
    EXPECT_EQ(value.GetValue(), 2000.0);
    EXPECT_EQ(box.GetText(), "2'000.00Hz");
    // SetValue clears the edited flag but not the changed flag, so a clamped entry is still
    // reported after the program has written its own value.
    value.SetValue(1500.0);
    EXPECT_TRUE(value.IsModified()) << "the clamping set the changed flag";
    value.ClearChanged();
    EXPECT_FALSE(value.IsModified());
}

TEST_F(EntryValue, SecondReadGivesTheShownDecimals) {
    CenterFrequency();
    box.Type("1.234");
    EXPECT_DOUBLE_EQ(value.GetValue(), 1.234);
    // The first read rewrote the box as "1.23Hz" and left it marked as edited, so the second read
    // parses that shorter text.
    EXPECT_DOUBLE_EQ(value.GetValue(), 1.23);
}

TEST_F(EntryValue, GetIntValueAddsAHalfAndTruncates) {
    // A range far beyond int, so that the large cases reach the conversion unclamped.
    value.SetParameters("", 3, 1.0, false, -1e15, 1e15);
    const std::pair<double, int> cases[] = {
        {2.5, 3},
        {2.49, 2},
        {-1.7, -1},
        {-0.4, 0},
        {1e12, INT_MAX},
        {-1e12, INT_MIN},
        {2147483646.6, INT_MAX},
    };
    for (const auto& [v, expected] : cases) {
        value.SetValue(v);
        // A half is added and the fraction cut towards zero: 2.49 + 0.5 = 2.99 gives 2, and -1.7 +
        // 0.5 = -1.2 gives -1. Results outside the range of int end at its limits.
        EXPECT_EQ(value.GetIntValue(), expected) << v;
    }
}

TEST_F(EntryValue, LogarithmicStepsDoubleUpToTheMaximum) {
    value.SetParameters("", 0, 1.0, true, 0.0, 4096.0);
    value.SetValue(0);
    std::vector<double> seen;
    // One step from 0 to 1 and 12 doublings reach 4096 in 13 steps; the 14th would give 8192 and
    // is clamped.
    for (int i = 0; i < 14; ++i) {
        value.StepUp();
        seen.push_back(value.Value());
    }
    const std::vector<double> expected = {1,   2,   4,   8,    16,   32,   64,
                                          128, 256, 512, 1024, 2048, 4096, 4096};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(box.GetText(), "4'096");

    EXPECT_TRUE(value.IsChanged()) << "the last step was clamped";

    value.SetValue(1);
    value.ClearChanged();
    value.StepDown();
    EXPECT_EQ(value.Value(), 0.0);
    // Landing exactly on the minimum is no clamping, and a step alone does not set the changed
    // flag.
    EXPECT_FALSE(value.IsChanged());
    value.StepDown();
    EXPECT_EQ(value.Value(), 0.0) << "-1 is clamped";
    EXPECT_TRUE(value.IsChanged());
}

TEST_F(EntryValue, LogarithmicStepBelowTheMinimumIsClamped) {
    value.SetParameters("Hz", 0, 1000.0, true, 10.0, 10000000.0);
    value.SetValue(10);
    // Halving 10 gives 5, which is clamped back to 10: the value does not move, yet the changed
    // flag is set.
    value.StepDown();
    EXPECT_EQ(value.Value(), 10.0);
    EXPECT_TRUE(value.IsChanged());
}

TEST_F(EntryValue, LinearStepsTakeTypedTextFirst) {
    value.SetParameters("Hz", 2, 0.1, false, -2000.0, 2000.0);
    box.Type("12.5");
    // The typed 12.5 is read first, so the step gives 12.6 and not 0.1.
    value.StepUp();
    EXPECT_DOUBLE_EQ(value.Value(), 12.6);
    EXPECT_EQ(box.GetText(), "12.60Hz");
    EXPECT_FALSE(box.IsEdited()) << "the new text clears the edited flag";
    value.StepDown();
    value.StepDown();
    EXPECT_DOUBLE_EQ(value.Value(), 12.4);
}

TEST_F(EntryValue, StepZeroReshowsAndRestartsTheNotifyTimer) {
    value.SetParameters("Hz", 0, 0.0, false, 0.0, 10000000.0);
    value.SetValue(500);
    box.Type("1'234");
    // Step 0 still has to write the text again, and the fake box counts each replacement.
    const int before = box.Replacements();
    value.StepUp();
    EXPECT_EQ(value.Value(), 1234.0);
    EXPECT_EQ(box.GetText(), "1'234Hz");
    EXPECT_GT(box.Replacements(), before);
    EXPECT_TRUE(timers->IsTimerRunning(CEntryValue::kNotifyTimerId));
    // The notify delay is still the default of 700 ms, so 699 is the last moment without a
    // callback.
    clock.Advance(699);
    EXPECT_EQ(callbacks, 0);
    clock.Advance(1);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(EntryValue, ARunOfStepsNotifiesOnceAfterTheLastStep) {
    CenterFrequency();
    value.SetNotifyDelay(100);
    // The steps fall at 0, 60, 120, 180 and 240, each before the 100 ms of the one before are
    // over. The clock stands at 300 after the loop, and the callback is due at 240 + 100 = 340,
    // which is why 39 more is too early and 40 is enough.
    for (int i = 0; i < 5; ++i) {
        value.StepUp();
        clock.Advance(60);
    }
    EXPECT_EQ(callbacks, 0);
    clock.Advance(39);
    EXPECT_EQ(callbacks, 0);
    clock.Advance(1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(modifiedInCallback);
    EXPECT_TRUE(value.IsChanged()) << "the owner clears it when it takes the value";
    EXPECT_FALSE(timers->IsTimerRunning(CEntryValue::kNotifyTimerId)) << "one-shot";
    clock.Advance(10000);
    EXPECT_EQ(callbacks, 1);
    EXPECT_DOUBLE_EQ(value.Value(), 5.0);
}

TEST_F(EntryValue, SetValueAndNotifyCallsOnlyOnARealChange) {
    CenterFrequency();
    value.SetValue(100);
    value.SetValueAndNotify(100);
    EXPECT_EQ(callbacks, 0);
    EXPECT_FALSE(value.IsChanged());

    value.SetValueAndNotify(200);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(modifiedInCallback);
    // The flag is set for the callback and cleared after it, unlike the timer's path, where it
    // stays set for the owner to clear.
    EXPECT_FALSE(value.IsChanged());
    EXPECT_EQ(box.GetText(), "200.00Hz");

    value.SetValue(10000000);
    value.SetValueAndNotify(2e7); // clamps back to the value it had
    // 2e7 is compared after clamping to 10000000, the value already held, so there is neither a
    // callback nor a flag left.
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(value.IsModified());
}

TEST_F(EntryValue, MinimumAboveMaximumEndsAtTheMaximum) {
    value.SetParameters("", 0, 1.0, false, 10.0, 5.0);
    for (double v : {0.0, 7.0, 20.0}) {
        value.SetValue(v);
        // The maximum is applied last and wins: 0 and 7 are first raised to 10 and then cut to 5,
        // and 20 is cut to 5 at once.
        EXPECT_EQ(value.Value(), 5.0) << v;
    }
    value.StepUp();
    EXPECT_EQ(value.Value(), 5.0);
}

TEST_F(EntryValue, WorksWithoutTimerAndCallback) {
    CEntryValue bare(box);
    bare.SetParameters("", 0, 1.0, false, 0.0, 10.0);
    // Without a timer service the step still counts; there is just no later notification.
    bare.StepUp();
    EXPECT_EQ(bare.Value(), 1.0);
    // The handler sets the changed flag even when there is no callback to make.
    bare.OnNotifyTimer();
    EXPECT_TRUE(bare.IsChanged());
    // Without a callback this only stores the new value.
    bare.SetValueAndNotify(3);
    EXPECT_EQ(bare.Value(), 3.0);
}

} // namespace
