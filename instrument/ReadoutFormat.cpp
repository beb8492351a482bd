#include "ReadoutFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

/// printf-style conversion in the C locale (to_chars formats as printf does in "C").
std::string ToChars(double x, std::chars_format format, int precision) {
    std::array<char, 512> buffer{};
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, format, precision);
    if (ec != std::errc())
        return "?";
    return std::string(buffer.data(), end);
}

/// "%*.*g": right-aligned in `width`, `digits` significant digits.
std::string FormatGeneral(double x, int width, int digits) {
    std::string text = ToChars(x, std::chars_format::general, digits < 1 ? 1 : digits);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Inserts apostrophes between groups of three digits left of the decimal point.
void InsertGroupSeparators(std::string& text) {
    std::size_t point = text.rfind('.');
    if (point == std::string::npos) {
        std::size_t lastDigit = text.find_last_of("0123456789");
        if (lastDigit == std::string::npos)
            return;
        point = lastDigit + 1;
    }
    int count = 0;
    for (std::size_t p = point; p-- > 1;) {
        if (!IsDigit(text[p]) || !IsDigit(text[p - 1]))
            break;
        if (++count == 3) {
            text.insert(p, 1, '\'');
            count = 0;
        }
    }
}

std::string FormatDegrees(double degrees) {
    return ToChars(degrees, std::chars_format::fixed, 2) + "Deg";
}

constexpr const char* kCrLf = "\r\n";

} // namespace

std::string FormatFrequencyText(double hz) {
    std::string text = ToChars(hz, std::chars_format::fixed, 2) + "Hz";
    InsertGroupSeparators(text);
    return text;
}

std::string FormatScaleColumn(const std::string& valueText, int width, int digits,
                              const std::string& unit, double x) {
    const double a = std::fabs(x);
    const int n = static_cast<int>(unit.size());
    std::string scale;
    if (a >= 1000.0)
        scale = FormatGeneral(x * 0.001, width - n - 1, digits) + "k" + unit;
    else if (a >= 1.0)
        scale = FormatGeneral(x, width - n, digits) + unit;
    else
        scale = FormatGeneral(x * 1000.0, width - n - 1, digits) + "m" + unit;

    // The value text covers the leading blanks of the scale text. It never covers the number
    // itself (its sign above all): a value text that would reach into it, or touch it, is
    // followed by one blank and the whole scale, and the column is that much wider.
    const std::size_t number = scale.find_first_not_of(' ');
    if (number == std::string::npos)
        return valueText;
    if (valueText.size() >= number)
        return valueText.empty() ? scale.substr(number) : valueText + ' ' + scale.substr(number);
    return valueText + scale.substr(valueText.size());
}

ReadoutText BuildReadout(const ReadoutValues& v) {
    ReadoutText out;

    // 1. status message and the two flags
    bool locked = false;
    if (!v.connected) {
        out.status = v.portProblem.empty() ? "Communication down" : v.portProblem;
    } else if (!v.communicationUp) {
        out.status = "Hardware not detected!";
    } else if (!v.locked) {
        out.status = "Inputfrequency out of lockrange!";
        out.boardPresent = true;
    } else {
        out.boardPresent = true;
        locked = true;
        if (v.inputGainCheck > 0)
            out.status = "Input amplitude too high.";
        else if (v.inputGainCheck < 0)
            out.status = "Input amplitude too low.";
        else
            out.status = "System ready";
    }

    // 3. value texts and lock word. The value takes its sign from OutputPol exactly 1; the
    // scale and the " Neg" flag treat every non-zero OutputPol as positive.
    const bool pllMode = v.opMode == 0;
    const bool valuePositive = v.outputPol == 1;
    const bool scalePositive = v.outputPol != 0;
    const double phaseDegrees = v.phase * kDegreesPerRadian;
    const double phaseScale = v.phaseSensitivity * kDegreesPerRadian / v.outputGainFactor;
    std::string a = " -";
    std::string b = " -";
    std::string c = " -";
    std::string w = pllMode ? "UnLocked" : "Unlocked";
    if (locked && pllMode) {
        a = FormatFrequencyText(v.inputFrq);
        b = FormatFrequencyText(v.pllFrq);
        if (std::fabs(0.1 * v.pllFrq) >= v.outputSensitivity)
            c = "out of range";
        else
            c = FormatFrequencyText(valuePositive ? v.pllFrq : -v.pllFrq);
        w = "Locked";
    } else if (locked) {
        a = "Locked";
        b = FormatDegrees(phaseDegrees);
        if (std::fabs(0.1 * phaseDegrees) >= phaseScale)
            c = "out of range";
        else
            c = FormatDegrees(valuePositive ? phaseDegrees : -phaseDegrees);
        w = "Locked";
    }

    // 4. the columns, filled in the unlocked states too
    const int width = kReadoutColumnWidth;
    const std::string input = FormatScaleColumn(a, width, 3, "V", v.inputRange);
    std::string deltaF;
    std::string output;
    if (pllMode) {
        deltaF = FormatScaleColumn(b, width, 4, "Hz/V", v.fmSensitivity);
        output = FormatScaleColumn(c, width, 4, "Hz/V",
                                   scalePositive ? v.outputSensitivity : -v.outputSensitivity);
    } else {
        deltaF = FormatScaleColumn(b, width, 3, "Deg/V", v.phaseSensitivity * kDegreesPerRadian);
        output = FormatScaleColumn(c, width, 3, "Deg/V", scalePositive ? phaseScale : -phaseScale);
    }

    // 5. flags
    if (v.inputAutoGain)
        w += " Auto";
    if (v.outputLP)
        w += " LP";
    if (!scalePositive)
        w += " Neg";
    if (pllMode && v.autoTipGuard)
        w += " Guard";

    // 6. the four lines
    out.readout = "Input : " + input + kCrLf + "DeltaF: " + deltaF + kCrLf + "Output: " + output +
                  kCrLf + "Status: " + w + kCrLf;
    return out;
}
