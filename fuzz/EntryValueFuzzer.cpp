// Entry field text: the formatter against printf, the parser against strtod, the round trip
// within the shown decimals, texts of any length, and the clamping of a field driven by a
// random sequence of user and program actions.
#include "CEntryValue.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

/// The text box as the user and the program change it.
class TextBox final : public IEntryTextBox {
public:
    std::string GetText() const override { return m_text; }
    // A write by the program: it clears the edited mark and sets m_shown for good. Type() is the
    // user's side and only raises the mark, which is how CheckFieldSession tells pending input
    // from shown text.
    void ReplaceText(const std::string& text) override {
        m_text = text;
        m_edited = false;
        m_shown = true;
    }
    bool IsEdited() const override { return m_edited; }
    void SetEdited(bool edited) override { m_edited = edited; }
    void Type(const std::string& text) {
        m_text = text;
        m_edited = true;
    }
    bool Shown() const { return m_shown; }

private:
    std::string m_text;
    bool m_edited = false;
    bool m_shown = false;
};

// Undoes the grouping, "1'234.5" to "1234.5", so that texts can be compared with what the C
// library prints and reads.
std::string WithoutApostrophes(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\'') {
            out += c;
        }
    }
    return out;
}

/// A unit as the program has them: nothing in it that could read as part of a number.
bool IsPlainUnit(const std::string& unit) {
    for (char c : unit) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '\'') {
            return false;
        }
    }
    // A leading e could pass for the start of an exponent after the digits. Further on it is
    // allowed, as in "deg".
    return unit.empty() || (unit[0] != 'e' && unit[0] != 'E');
}

std::string Describe(double value, unsigned decimals, const std::string& unit) {
    char text[64];
    // %a shows the exact bits, so a failing value can be reproduced.
    std::snprintf(text, sizeof text, "%.17g (%a) with %u decimals, unit ", value, value, decimals);
    return text + Printable(unit);
}

/// The apostrophes stand between every three integer digits and nowhere else.
bool GroupsAreWellPlaced(const std::string& number) {
    std::size_t begin = (!number.empty() && number[0] == '-') ? 1 : 0;
    std::size_t end = number.find('.');
    if (end == std::string::npos) {
        end = number.size();
    }
    // With no decimal point `end` is the length of the text, and the search finds nothing.
    if (number.find('\'', end) != std::string::npos) {
        return false;
    }
    const std::string integer = number.substr(begin, end - begin);
    std::size_t digits = 0;
    // Counts digits from the right. In "1'234" the apostrophe comes after three digits and the 1
    // is the fourth, which must have an apostrophe to its right; in "1234" the fourth digit has a
    // 2 there and fails. The test `i-- > 0` keeps the unsigned index from running below zero, also
    // for an empty text.
    for (std::size_t i = integer.size(); i-- > 0;) {
        if (integer[i] == '\'') {
            if (digits % 3 != 0 || digits == 0 || i == 0) {
                return false;
            }
        } else {
            ++digits;
            // `digits > 1` means something stands to the right, so integer[i + 1] is within the
            // text.
            if (digits % 3 == 1 && digits > 1 && integer[i + 1] != '\'') {
                return false;
            }
        }
    }
    return true;
}

void CheckFormatAndRoundTrip(FuzzedDataProvider& in) {
    // Any bit pattern may come up, including NaN, infinities and subnormals. Half of the draws
    // allow up to 65535 decimals, the others stay at 20 or fewer.
    const double value = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
    const std::uint16_t decimals = in.ConsumeBool()
                                       ? in.ConsumeIntegral<std::uint16_t>()
                                       : in.ConsumeIntegralInRange<std::uint16_t>(0, 20);
    const std::string unit = in.ConsumeRandomLengthString(12);
    // Runs before the filter below, so that odd values and units still exercise the formatter even
    // though their text is not judged.
    const std::string text = CEntryValue::FormatText(value, decimals, unit);
    if (!std::isfinite(value) || !IsPlainUnit(unit)) {
        return; // any text will do, as long as nothing overran
    }
    const std::string what = Describe(value, decimals, unit) + " gave " + Printable(text);
    // The size test comes first, because the subtraction would wrap around for a text shorter than
    // the unit.
    FUZZ_CHECK(text.size() >= unit.size() &&
                   text.compare(text.size() - unit.size(), unit.size(), unit) == 0,
               what);
    const std::string number = text.substr(0, text.size() - unit.size());

    // The digits are printf's, in the C locale the process runs in.
    const int length = std::snprintf(nullptr, 0, "%.*f", int(decimals), value);
    // The first snprintf only measures and does not count the closing NUL: 1.5 with two decimals
    // gives 4, so five bytes are needed.
    std::vector<char> expected(std::size_t(length) + 1);
    std::snprintf(expected.data(), expected.size(), "%.*f", int(decimals), value);
    FUZZ_CHECK(WithoutApostrophes(number) == expected.data(), what);
    FUZZ_CHECK(GroupsAreWellPlaced(number), what);

    // Reading the text back gives the value within half a unit of the last shown decimal, and
    // showing that again gives the same text.
    const double back = CEntryValue::ParseText(text);
    // With two decimals the first term is 0.005. The second allows for the rounding of the double
    // itself and matters once the decimals go beyond its precision. The last keeps the tolerance
    // above zero when the other two underflow, as they do for the smallest subnormal with very
    // many decimals.
    const double tolerance = 0.5 * std::pow(10.0, -double(decimals)) +
                             std::fabs(value) * std::ldexp(1.0, -52) +
                             std::numeric_limits<double>::denorm_min();
    FUZZ_CHECK(std::fabs(back - value) <= tolerance,
               what + ", read back as " + std::to_string(back));
    // Holds for the sign of zero too: -0.001 with two decimals prints as "-0.00", so it must be
    // read back as negative zero to print the same again.
    FUZZ_CHECK(CEntryValue::FormatText(back, decimals, unit) == text, what);
}

void CheckParseAnyText(FuzzedDataProvider& in) {
    const std::string text = in.ConsumeRemainingBytesAsString();
    const double value = CEntryValue::ParseText(text);
    FUZZ_CHECK(!std::isnan(value), Printable(text));

    // The C library reads the same leading decimal number.
    const std::string plain = WithoutApostrophes(text);
    // strtod stops at the first NUL, and `end` marks how much it took. If it took nothing, `used`
    // is empty and the reference is 0.0, which the parser must then return as well.
    char* end = nullptr;
    const double reference = std::strtod(plain.c_str(), &end);
    const std::string used(plain.c_str(), std::size_t(end - plain.c_str()));
    // An x, i or n in the part used means hexadecimal, infinity or NaN, forms that are left out of
    // the comparison.
    if (used.find_first_of("xXiInN") == std::string::npos) {
        // Comparing bits also tells -0.0 from 0.0, which `==` would not.
        FUZZ_CHECK(std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(reference),
                   Printable(text) + ": " + std::to_string(value) + " against strtod's " +
                       std::to_string(reference));
    }

    std::string grouped = text;
    CEntryValue::InsertGroupSeparators(grouped);
    // Grouping may add apostrophes and nothing else: the text must not get shorter, and without
    // apostrophes it must equal the original.
    FUZZ_CHECK(grouped.size() >= text.size() && WithoutApostrophes(grouped) == plain,
               Printable(text) + " grouped as " + Printable(grouped));
}

double AnyNumber(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeFloatingPoint<double>();
    case 1:
        return in.ConsumeFloatingPointInRange(-1e7, 1e7);
    case 2:
        return double(in.ConsumeIntegral<std::int32_t>());
    default: {
        // The only branch that can give an infinity; the others are finite. NaN is replaced by 0,
        // so the field is never set to one.
        const double x = std::bit_cast<double>(in.ConsumeIntegral<std::uint64_t>());
        return std::isnan(x) ? 0.0 : x;
    }
    }
}

double AnyFiniteNumber(FuzzedDataProvider& in) {
    const double x = AnyNumber(in);
    return std::isfinite(x) ? x : 1.0;
}

/// A field driven by a random sequence of actions: whatever happens, its value stays in its
/// range and the box shows that value.
void CheckFieldSession(FuzzedDataProvider& in) {
    TextBox box;
    CEntryValue field(box);
    int changes = 0;
    field.SetChangeCallback([&] { ++changes; });
    // Stops when the input runs out, since the provider would then return the lowest choice over
    // and over.
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: {
            const std::string unit = in.ConsumeRandomLengthString(8);
            const auto decimals = in.ConsumeIntegralInRange<std::uint16_t>(0, 12);
            const double stepSize = AnyFiniteNumber(in);
            const bool logarithmic = in.ConsumeBool();
            double low = AnyFiniteNumber(in);
            double high = AnyFiniteNumber(in);
            // Puts the limits in order before they are set. Equal limits remain possible and leave
            // the field a single value.
            if (low > high) {
                std::swap(low, high);
            }
            field.SetParameters(unit, decimals, stepSize, logarithmic, low, high);
            break;
        }
        case 1:
            field.SetValue(AnyNumber(in));
            break;
        case 2:
            // The typed text stays pending in the box until a later action makes the field deal
            // with it.
            box.Type(in.ConsumeRandomLengthString(64));
            break;
        case 3:
            field.GetValue();
            break;
        case 4:
            field.StepUp();
            break;
        case 5:
            field.StepDown();
            break;
        case 6: {
            // GetIntValue runs before Value() is read, so the comparison uses the state it leaves.
            // The expected result is the value plus 0.5 cut toward zero: 2.5 gives 3, -2.7 gives
            // -2. Beyond the int range it is the nearest limit, so 3e9 gives 2147483647.
            const int whole = field.GetIntValue();
            const double rounded = std::trunc(field.Value() + 0.5);
            FUZZ_CHECK(
                rounded >= 2147483647.0
                    ? whole == 2147483647
                    : (rounded <= -2147483648.0 ? whole == -2147483647 - 1 : whole == rounded),
                std::to_string(field.Value()) + " as " + std::to_string(whole));
            break;
        }
        default:
            field.SetValueAndNotify(AnyNumber(in));
            break;
        }
        const double value = field.Value();
        const std::string state =
            "value " + std::to_string(value) + " in [" + std::to_string(field.Minimum()) + ", " +
            std::to_string(field.Maximum()) + "], text " + Printable(box.GetText());
        FUZZ_CHECK(std::isfinite(value), state);
        FUZZ_CHECK(value >= field.Minimum() && value <= field.Maximum(), state);
        // The text is compared only after the field has written to the box and while no user input
        // is pending, as typed text may be anything.
        if (box.Shown() && !box.IsEdited()) {
            FUZZ_CHECK(box.GetText() ==
                           CEntryValue::FormatText(value, field.Decimals(), field.Unit()),
                       state);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The provider takes integers from the end of the input and strings from the front, so the
    // last byte picks the check: "12.5" followed by a byte of value 1 parses "12.5".
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        CheckFormatAndRoundTrip(in);
        break;
    case 1:
        CheckParseAnyText(in);
        break;
    default:
        CheckFieldSession(in);
        break;
    }
    return 0;
}
