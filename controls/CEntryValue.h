#pragma once

#include "IEntryTextBox.h"

#include <cstdint>
#include <functional>
#include <string>

class ITimerService;

/// The value logic of a numeric entry field, without any widget: the number with its range,
/// decimals and unit, the display text with apostrophes between digit groups ("1'234.50Hz"),
/// the parser for typed text, linear and logarithmic stepping, the changed flag and the
/// settle timer that reports steps to the owner.
///
/// The text and the edited flag live in the text box it is given; the notify timer runs on
/// the timer service it is given (none: steps never notify).
class CEntryValue {
public:
    static constexpr int kNotifyTimerId = 601;
    static constexpr int kDefaultNotifyDelayMs = 700;
    static constexpr double kDefaultMinimum = -2147483648.0;
    static constexpr double kDefaultMaximum = 2147483647.0;

    explicit CEntryValue(IEntryTextBox& textBox);
    CEntryValue(const CEntryValue&) = delete;
    CEntryValue& operator=(const CEntryValue&) = delete;

    /// The timer service that carries the notify timer (not owned; may be null).
    void SetTimerService(ITimerService* timers);
    /// Called when the owner is to take the value (notify timer expiry, SetValueAndNotify).
    void SetChangeCallback(std::function<void()> callback);

    // --- operations of the field
    /// Stores the value as given, without clamping and without showing it (first step of the
    /// field's Create; SetParameters follows and clamps).
    void SetInitialValue(double value) { m_value = value; }
    /// Stores unit, decimals, step, stepping kind and range, then clamps and shows the value.
    void SetParameters(const std::string& unit, std::uint16_t decimals, double step,
                       bool logarithmic, double minimum, double maximum);
    /// Stores the value, shows it and clears the edited flag; the owner is not called.
    void SetValue(double value);
    /// As SetValue; calls the owner when the stored (clamped) value differs from the old one.
    void SetValueAndNotify(double value);
    /// Takes typed text over first when the edited flag is set, then returns the value.
    double GetValue();
    /// GetValue() + 0.5, truncated toward zero (limited to the int range; NaN gives 0).
    int GetIntValue();
    /// Edited flag or changed flag.
    bool IsModified() const;
    /// Clears the changed flag only.
    void ClearChanged() { m_changed = false; }
    void SetNotifyDelay(int ms) { m_notifyDelayMs = ms; }
    void StepUp() { Step(true); }
    void StepDown() { Step(false); }
    /// Clamps the value into the range and shows it.
    void UpdateText();
    /// Expiry of the notify timer: stop it, set the changed flag, call the owner.
    void OnNotifyTimer();

    // --- state
    double Value() const { return m_value; }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    std::uint16_t Decimals() const { return m_decimals; }
    const std::string& Unit() const { return m_unit; }
    double StepSize() const { return m_step; }
    bool IsLogarithmic() const { return m_logarithmic; }
    int NotifyDelay() const { return m_notifyDelayMs; }
    bool IsChanged() const { return m_changed; }

    // --- the text rules, on their own
    /// The display text: the value with `decimals` digits after the point (as the C format
    /// "%-.*lf%s", always with "." whatever the locale), the unit appended, and group
    /// separators inserted by InsertGroupSeparators.
    static std::string FormatText(double value, std::uint16_t decimals, const std::string& unit);
    /// Inserts "'" between every three integer digits counted leftwards from the point.
    static void InsertGroupSeparators(std::string& text);
    /// Reads typed text: all apostrophes are dropped, then the leading number is read as the
    /// C function atof reads decimal text (blanks, sign, digits, ".", exponent); whatever
    /// follows is ignored, and text without a leading number gives 0.
    static double ParseText(const std::string& text);
    /// One logarithmic step from `value`: doubling or halving, through ±1/10^decimals at 0.
    static double LogStep(double value, std::uint16_t decimals, bool up);

private:
    void Step(bool up);
    void RestartNotifyTimer();
    void Notify();

    IEntryTextBox& m_textBox;
    ITimerService* m_timers = nullptr;
    std::function<void()> m_callback;

    double m_value = 0.0;
    double m_minimum = kDefaultMinimum;
    double m_maximum = kDefaultMaximum;
    std::uint16_t m_decimals = 0;
    std::string m_unit;
    double m_step = 1.0;
    bool m_logarithmic = false;
    int m_notifyDelayMs = kDefaultNotifyDelayMs;
    bool m_changed = false;
};
