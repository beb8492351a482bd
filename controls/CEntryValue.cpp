/*
 * Keeps one number and its displayed text in step. UpdateText clamps m_value and writes the
 * formatted text; GetValue goes the other way and parses the text, but only when the edited flag
 * is set. Steps start from GetValue, write back through UpdateText and restart the notify timer,
 * whose expiry calls the owner. The edited flag lives in the text box and m_changed lives here;
 * IsModified joins the two.
 */
#include "CEntryValue.h"

#include "ITimerService.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <system_error>

namespace {

constexpr char kGroupSeparator = '\'';
constexpr char kDecimalPoint = '.';

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The "C" locale, so that parsing never depends on the user's decimal point.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

/// Length of the leading decimal number of `s` from `start` (sign, digits, ".", exponent);
/// 0 when no digit is there.
std::size_t NumberLength(const std::string& s, std::size_t start) {
    std::size_t i = start;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        ++digits;
    }
    if (i < s.size() && s[i] == kDecimalPoint) {
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    // An exponent counts only when a digit follows: "5e3V" has length 3, but "5em" has length 1
    // and its rest is ignored.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        std::size_t k = j;
        while (k < s.size() && IsDigit(s[k])) {
            ++k;
        }
        if (k > j) {
            i = k;
        }
    }
    return i - start;
}

} // namespace

CEntryValue::CEntryValue(IEntryTextBox& textBox) : m_textBox(textBox) {}

void CEntryValue::SetTimerService(ITimerService* timers) {
    m_timers = timers;
}

void CEntryValue::SetChangeCallback(std::function<void()> callback) {
    m_callback = std::move(callback);
}

void CEntryValue::SetParameters(const std::string& unit, std::uint16_t decimals, double step,
                                bool logarithmic, double minimum, double maximum) {
    m_unit = unit;
    m_decimals = decimals;
    m_step = step;
    m_logarithmic = logarithmic;
    m_minimum = minimum;
    m_maximum = maximum;
    UpdateText();
}

void CEntryValue::SetValue(double value) {
    m_value = value;
    UpdateText();
    m_textBox.SetEdited(false);
}

// The comparison uses the clamped value: with a maximum of 10 already stored, setting 50 calls
// nobody. m_changed is set during the callback, so the owner sees IsModified true there, and is
// cleared afterwards.
void CEntryValue::SetValueAndNotify(double value) {
    const double old = m_value;
    m_changed = true;
    SetValue(value);
    if (m_value != old) {
        Notify();
    }
    m_changed = false;
}

double CEntryValue::GetValue() {
    if (m_textBox.IsEdited()) {
        m_value = ParseText(m_textBox.GetText());
        UpdateText();
        // UpdateText may have reset the flag through ReplaceText; setting it again keeps a mere
        // read from hiding the user's edit from IsModified.
        m_textBox.SetEdited(true);
    }
    return m_value;
}

int CEntryValue::GetIntValue() {
    const double rounded = GetValue() + 0.5;
    // NaN fails both comparisons below, so it is caught before the cast, which is undefined
    // outside the int range. The bounds allow for truncation: 2147483647.9 still fits, and so does
    // -2147483648.9.
    if (std::isnan(rounded)) {
        return 0;
    }
    if (rounded >= 2147483648.0) {
        return INT_MAX;
    }
    if (rounded <= -2147483649.0) {
        return INT_MIN;
    }
    return static_cast<int>(rounded);
}

bool CEntryValue::IsModified() const {
    return m_textBox.IsEdited() || m_changed;
}

void CEntryValue::UpdateText() {
    if (m_value < m_minimum) {
        m_value = m_minimum;
        m_changed = true;
    }
    if (m_value > m_maximum) {
        m_value = m_maximum;
        m_changed = true;
    }
    m_textBox.ReplaceText(FormatText(m_value, m_decimals, m_unit));
}

void CEntryValue::OnNotifyTimer() {
    if (m_timers) {
        // Stopped before the callback, so that a timer started by a step inside the callback is
        // left running.
        m_timers->StopTimer(kNotifyTimerId);
    }
    m_changed = true;
    Notify();
}

void CEntryValue::Step(bool up) {
    // Takes typed text over first, so a step after typing 5 goes on from 5.
    const double v = GetValue();
    if (m_logarithmic) {
        m_value = LogStep(v, m_decimals, up);
    } else {
        m_value = up ? v + m_step : v - m_step;
    }
    UpdateText();
    RestartNotifyTimer();
}

void CEntryValue::RestartNotifyTimer() {
    if (m_timers) {
        // Each step begins the delay anew, so a quick run of steps ends in one callback.
        m_timers->StopTimer(kNotifyTimerId);
        m_timers->StartTimer(kNotifyTimerId, m_notifyDelayMs);
    }
}

void CEntryValue::Notify() {
    if (m_callback) {
        m_callback();
    }
}

std::string CEntryValue::FormatText(double value, std::uint16_t decimals, const std::string& unit) {
    // Room for the 309 integer digits of the largest double, sign, point and the decimals;
    // grown further should the library want more.
    std::string text(330 + std::size_t(decimals), '\0');
    for (;;) {
        const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                                std::chars_format::fixed, int(decimals));
        if (error == std::errc()) {
            text.resize(std::size_t(end - text.data()));
            break;
        }
        text.resize(text.size() * 2);
    }
    text += unit;
    InsertGroupSeparators(text);
    return text;
}

void CEntryValue::InsertGroupSeparators(std::string& text) {
    if (text.empty()) {
        return;
    }
    std::size_t point = text.rfind(kDecimalPoint);
    if (point == std::string::npos) {
        // Just behind the last digit, looking from the second character on.
        point = 1;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (IsDigit(text[i])) {
                point = i + 1;
            }
        }
    }
    int count = 0;
    // Walks left from the last integer digit and stops at a sign. "1234.50Hz" starts at p = 3 and
    // gets its separator at p = 1, giving "1'234.50Hz", while "-123" gets none. Should point be 0,
    // p wraps to a huge value and the size test ends the loop.
    for (std::size_t p = point - 1; p >= 1 && p < text.size(); --p) {
        if (!IsDigit(text[p]) || !IsDigit(text[p - 1])) {
            break;
        }
        if (++count == 3) {
            text.insert(p, 1, kGroupSeparator);
            count = 0;
        }
    }
}

double CEntryValue::ParseText(const std::string& text) {
    std::string plain;
    plain.reserve(text.size());
    for (char c : text) {
        if (c != kGroupSeparator) {
            plain += c;
        }
    }
    std::size_t start = 0;
    while (start < plain.size() && IsBlank(plain[start])) {
        ++start;
    }
    // Cutting the number out first keeps strtod_l from reading forms such as "0x10" or "inf",
    // which give 0 here.
    const std::size_t length = NumberLength(plain, start);
    if (length == 0) {
        return 0.0;
    }
    // strtod gives the nearest double, or ±HUGE_VAL and 0 beyond the double range, as atof does.
    const std::string number = plain.substr(start, length);
    return strtod_l(number.c_str(), nullptr, CLocale());
}

double CEntryValue::LogStep(double value, std::uint16_t decimals, bool up) {
    const double d = std::pow(10.0, double(decimals));
    const bool atZero = std::trunc(value * d) == 0.0;
    // Growing means moving away from zero: up doubles 4 to 8 but halves -4 to -2, and down halves
    // 4 but doubles -4.
    const bool grow = up == (value >= 0.0);
    double next;
    if (atZero) {
        next = (grow ? 1.0 : -1.0) / d;
    } else {
        next = grow ? 2.0 * value : value * 0.5;
    }
    // A result too small to show becomes 0: with 2 decimals, 0.01 halves to 0.005, which scales to
    // 0.5 and truncates to 0. The next step up from 0 gives 0.01 again.
    if (std::trunc(next * d) == 0.0) {
        next = 0.0;
    }
    return next;
}
