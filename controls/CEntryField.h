#pragma once

#include "CEntryValue.h"
#include "IEntryTextBox.h"
#include "ISpinBuddy.h"

#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <memory>

class CSpinControl;
class ITimerService;

/// The numeric entry field: a line edit that holds a number with a range, decimals and a unit,
/// shows it with apostrophes between digit groups ("1'000'000.00Hz") and lets the user type it,
/// step it with the Up and Down keys, or step it with the spin control inside its right edge.
///
/// Typed text is taken over only when the owner reads the field (GetValue). Steps change the
/// value at once and call the owner's change callback after the notify delay (timer 601,
/// 700 ms unless set) has passed without a further step.
///
/// Use: a member of the dialog (it must not outlive the dialog), attached in the dialog's
/// initialisation with Create(id, dialog, ...). Create takes the place of the dialog's
/// QLineEdit named "id<id>": same parent, geometry, layout cell, tab position, label buddy,
/// and the object name "id<id>", so CDialogServices::FindControl finds the field from then on.
/// The replaced line edit stays hidden and disabled; do not use pointers to it (for example
/// from a Ui class) afterwards.
class CEntryField : public QLineEdit, public ISpinBuddy, private IEntryTextBox {
    Q_OBJECT

public:
    static constexpr int kSpinControlId = 1000;
    static constexpr int kNotifyTimerId = CEntryValue::kNotifyTimerId;
    /// Width of the spin control inside the field's right edge.
    static constexpr int kSpinWidth = 15;

    using ChangeCallback = std::function<void(CEntryField&)>;

    explicit CEntryField(QWidget* parent = nullptr);
    ~CEntryField() override;

    /// Attaches the field to `dialog`'s line edit "id<id>", creates the spin control (shown
    /// when `showSpin` is 1, else hidden; the arrow keys step either way), stores `value`
    /// unclamped and sets the parameters, which clamps and shows it. Returns nonzero when the
    /// field was attached and its spin control created; 0 when the dialog has no line edit
    /// with that id (the field then stays unattached).
    int Create(int id, QWidget* dialog, double value, const QString& unit, std::uint16_t decimals,
               double step, bool logarithmic, double minimum, double maximum, int showSpin);

    // --- value
    /// Stores unit, decimals, step, stepping kind and range, then clamps and shows the value.
    void SetParameters(const QString& unit, std::uint16_t decimals, double step, bool logarithmic,
                       double minimum, double maximum);
    /// Stores and shows the value (clamped), clears the edited flag; no callback.
    void SetValue(double value);
    void SetValue(int value) { SetValue(double(value)); }
    /// As SetValue, and calls the change callback when the stored value actually changed.
    void SetValueAndNotify(double value);
    /// Reads typed text first when the user edited the field, then returns the value.
    double GetValue();
    /// GetValue() + 0.5 truncated toward zero.
    int GetIntValue();
    /// The user edited the text, or the program changed the value (clamping, stepping) and
    /// the owner has not yet taken it.
    bool IsModified() const;
    /// Clears the changed flag only (not the edited flag).
    void ClearChanged();
    /// Settle delay between the last step and the change callback, in milliseconds.
    void SetNotifyDelay(int ms);
    void StepUp();
    void StepDown();
    /// Clamps the value into the range and shows it.
    void UpdateText();

    /// The owner's change callback, called with the field; an empty function removes it.
    void SetChangeCallback(ChangeCallback callback);
    /// The owner and its member function; called only when both are set.
    template <class Owner>
    void SetChangeCallback(Owner* owner, void (Owner::*handler)(CEntryField&)) {
        if (owner && handler) {
            SetChangeCallback([owner, handler](CEntryField& field) { (owner->*handler)(field); });
        } else {
            SetChangeCallback(ChangeCallback());
        }
    }

    // --- parts
    /// The value logic (range, decimals, flags) as it stands.
    const CEntryValue& Model() const { return m_model; }
    /// The spin control; null before Create.
    CSpinControl* Spin() const { return m_spin; }
    /// Replaces the timer service that carries the notify timer (the default runs on Qt
    /// timers).
    void SetTimerService(std::unique_ptr<ITimerService> timers);
    ITimerService& Timers() const { return *m_timers; }
    /// A tick of timer `id`; the timer service calls it.
    void OnTimer(int id);
    /// Where the spin control sits for the field's current size.
    QRect SpinRect() const;

    // --- spin control notifications
    /// Takes the keyboard focus, then steps up (line up) or down (line down).
    void OnSpinScroll(CSpinControl& spin, Qt::Orientation orientation, int code) override;
    /// The buddy hand-over needs nothing here.
    void OnSpinBuddyCommand(CSpinControl& spin, int controlId, int code) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool TakeOver(QLineEdit* old);

    // IEntryTextBox over the line edit's text and modification flag
    std::string GetText() const override;
    void ReplaceText(const std::string& text) override;
    bool IsEdited() const override;
    void SetEdited(bool edited) override;

    CEntryValue m_model;
    std::unique_ptr<ITimerService> m_timers;
    ChangeCallback m_callback;
    CSpinControl* m_spin = nullptr; // child widget, owned by Qt
    bool m_attached = false;
};
