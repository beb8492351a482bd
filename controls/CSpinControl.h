#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class ITimerService;

/// A small self-drawn control with two arrow buttons. Pressing a button notifies the buddy
/// (see ISpinBuddy) at once; while the button stays pressed with the pointer over it, further
/// notifications follow after 400 ms (timer 500) and then every 50 ms (timer 501). The
/// pointer sliding off the pressed button pauses the repeat; sliding back resumes it.
///
/// The control never takes the keyboard focus; its buddy decides about the focus.
class CSpinControl : public QWidget {
    Q_OBJECT

public:
    // --- style flags of Create
    /// Buttons above each other, vertical notifications; else side by side, horizontal.
    static constexpr std::uint32_t kVertical = 0x1;
    /// A free option flag, read and written only by SetOption/GetOption.
    static constexpr std::uint32_t kOption = 0x4;
    /// The control is shown at once; without it, it is created hidden.
    static constexpr std::uint32_t kVisible = 0x10000000;

    // --- state bits (GetState)
    static constexpr std::uint16_t kStateDisabled = 1;
    static constexpr std::uint16_t kStateOutside = 4;
    static constexpr std::uint16_t kStateUpperPressed = 8;
    static constexpr std::uint16_t kStateLowerPressed = 16;

    // --- timers
    static constexpr int kInitialDelayTimerId = 500;
    static constexpr int kRepeatTimerId = 501;
    static constexpr int kInitialDelayMs = 400;
    static constexpr int kRepeatMs = 50;

    // --- colour slots: 0 background, 1 arrows, 2 bevel shadow, 3 bevel light, 4 frame
    static constexpr int kColorSlots = 5;
    /// A slot value: 0x00RRGGBB, or kDefaultColor for the slot's default.
    using ColorValue = std::int32_t;
    static constexpr ColorValue kDefaultColor = -1;

    explicit CSpinControl(QWidget* parent = nullptr);
    ~CSpinControl() override;

    /// Makes the control a child of `parent` with the given style, geometry (in the parent's
    /// coordinates) and control id. The buddy is the parent. Returns 0 without a parent.
    int Create(std::uint32_t style, const QRect& rect, QWidget* parent, int controlId);

    // --- buddy and options
    /// Makes `buddy` the receiver of the notifications: the previous buddy is told kLostBuddy,
    /// then the new one kBecameBuddy. Returns the previous buddy, or nullptr (and changes
    /// nothing) when `buddy` is null.
    QWidget* SetBuddy(QWidget* buddy);
    QWidget* GetBuddy() const { return m_buddy.data(); }
    /// Sets (nonzero) or clears the option flag; returns 1 when it was set before, else 0.
    int SetOption(int set);
    /// kOption (4) when the option flag is set, else 0.
    int GetOption() const;
    /// Sets colour slot 0..4 and repaints at once; returns the slot's previous value. A slot
    /// outside 0..4 returns 0 and changes nothing.
    ColorValue SetColor(int slot, ColorValue color);
    /// The slot's value (kDefaultColor when unset); 0 for a slot outside 0..4.
    ColorValue GetColor(int slot) const;
    /// The colour a slot draws with: its value, or its default from the palette.
    QColor ResolvedColor(int slot) const;

    // --- state
    int ControlId() const { return m_controlId; }
    std::uint32_t Style() const { return m_style; }
    std::uint16_t GetState() const { return m_state; }
    bool IsVertical() const { return (m_style & kVertical) != 0; }
    /// Hit-test and repaint rectangle of the upper/left (`first`) or lower/right button.
    QRect ButtonRect(bool first) const;

    // --- timers
    /// Replaces the timer service that carries timers 500 and 501 (the default runs on Qt
    /// timers). Running timers of the old service are stopped.
    void SetTimerService(std::unique_ptr<ITimerService> timers);
    ITimerService& Timers() const { return *m_timers; }
    /// A tick of timer `id`; the timer service calls it.
    void OnTimer(int id);
    /// Ends a press without notifying: clears both pressed bits, stops the repeat.
    void CancelMode();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Press(const QPoint& pos);
    void Notify(bool first);
    void StopRepeat();
    std::uint16_t PressedBit() const;

    std::uint32_t m_style = 0;
    int m_controlId = 0;
    QPointer<QWidget> m_buddy;
    std::uint16_t m_state = 0;
    std::array<ColorValue, kColorSlots> m_colors{kDefaultColor, kDefaultColor, kDefaultColor,
                                                 kDefaultColor, kDefaultColor};
    std::unique_ptr<ITimerService> m_timers;
};
