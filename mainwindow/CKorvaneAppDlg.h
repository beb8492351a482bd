#pragma once

#include "CEntryField.h"
#include "InstrumentPlatform.h"
#include "ReadoutFormat.h"
#include "ui_dialog102.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <cstdint>

#include <functional>
#include <memory>

class CKorvane;
class IDialogAttachment;
class QPushButton;
struct ListenerEntry;
struct ListenerEvent;

/// The main dialog (template 102, "Wendmark Korvane"): the user's control panel of the
/// instrument. It owns the one controller CKorvane from its initialisation until its window
/// is destroyed, listens to it, and shows what the controller reports: every control follows
/// the controller's change notification, also for changes made elsewhere (automation, a loaded
/// configuration, the controller itself). Only the two frequencies are typed and reach the
/// controller through ApplyFrequencies.
///
/// Life: construct, Initialize (the dialog's initialisation), exec. The cancel path (Esc, the
/// close button) saves "Korvane-LastConfig" and ends the dialog; ending it destroys the window
/// side: listener removed, port closed, controller destroyed, placement saved.
class CKorvaneAppDlg : public QDialog {
public:
    /// Runs the phase plot dialog modally for the controller (the phase plot layer sets it).
    using PhasePlotRunner = std::function<void(CKorvane& controller, QWidget* owner)>;
    /// Makes the modeless monitor window for the controller, owned by `owner` (the monitor
    /// layer sets it); the window ends when it is closed.
    using MonitorFactory = std::function<QWidget*(CKorvane& controller, QWidget* owner)>;

    /// Name of the configuration loaded at start and saved at exit.
    static constexpr const char* kLastConfig = "Korvane-LastConfig";
    /// Command id of the About entry on the window menu.
    static constexpr int kAboutCommand = 16;

    /// `platform` is what the controller is created with; its objects must outlive the dialog.
    explicit CKorvaneAppDlg(const InstrumentPlatform& platform, QWidget* parent = nullptr);
    ~CKorvaneAppDlg() override;

    // --- start-up and shutdown
    /// The dialog's initialisation, in the fixed order: entry fields, controller, listener,
    /// "Korvane-LastConfig", port, controls, enable rules, status panel, placement. Returns
    /// false when the program cannot go on (no controller); ExitCode() then tells with what.
    bool Initialize();
    int ExitCode() const { return m_exitCode; }
    /// True when no automation object is attached; otherwise says "Cannot exit" and is false.
    bool CanExit();
    /// Set by the automation object when a client creates it, cleared (null) when it goes.
    void SetAttachedAutomation(IDialogAttachment* automation) { m_automation = automation; }
    IDialogAttachment* GetAttachedAutomation() const { return m_automation; }
    /// The controller; null before Initialize and after the window is destroyed.
    CKorvane* GetController() const { return m_controller.get(); }
    void SetPhasePlotRunner(PhasePlotRunner runner) { m_phasePlotRunner = std::move(runner); }
    void SetMonitorFactory(MonitorFactory factory) { m_monitorFactory = std::move(factory); }
    /// Shows the monitor window: the one open is raised, else the factory makes one. Returns it
    /// (null without a factory or a controller).
    QWidget* OpenMonitor();
    /// The monitor window while it is open, else null.
    QWidget* GetMonitor() const { return m_monitor; }
    /// The window side of the destruction; runs once, when the dialog ends.
    void DestroyWindow();
    /// Closes the dialog as the user's close does (saving "Korvane-LastConfig", refused with
    /// "Cannot exit" while an automation client holds it), for a request from outside: the
    /// system asking the program to end. Dialogs running modally above this one are closed
    /// first, and this one closes once their runs have returned; a hidden dialog closes too.
    void RequestClose();
    /// Runs the dialog modally (the program's life).
    int exec() override;

    // --- controls and commands
    /// Sends the typed or stepped frequencies of fields 1001 and 1002 to the controller.
    void ApplyFrequencies();
    /// Lock range list: enabled in mode 0 only; the Search button as UpdateSearchButton.
    void UpdateModeControls();
    /// Search button: enabled in mode 0 while a board answers, and while a search runs (to
    /// abort it).
    void UpdateSearchButton();
    /// Tip guard boxes: disabled outside mode 0; 1028 only while 1027 is set.
    void UpdateTipGuardControls();
    /// The listener handler: shows what the controller reports.
    void OnControllerEvent(const ListenerEvent& event);
    CEntryField& CenterFrqField() { return m_centerFrq; }
    CEntryField& OffsetFrqField() { return m_offsetFrq; }

    // --- readout panel
    /// Rebuilds the readout box and the status line from the controller, and enables the
    /// phase plot and search buttons when a board answers. While the port is not open, the
    /// status line says why (PortDiagnosis) until that changes.
    void RefreshStatusPanel();
    /// "LPT<n> is not available!" with the port backend's reason, when it gives one.
    QString PortDiagnosis() const;
    /// Puts `text` into the status line until the next refresh.
    void ShowStatusText(const QString& text);
    /// Puts `text` into the status line and keeps it there over the refreshes while the board
    /// stays as it is now or is unlocked (what a search without result or a changed center
    /// frequency lead to); any other state, or the next ShowStatusText, replaces it.
    void HoldStatusText(const QString& text);

    // --- recording
    /// The button that stops the controller's recording: shown while one runs, and its tool
    /// tip says where to and how many readings so far.
    QPushButton* StopRecordingButton() const { return m_stopRecording; }
    /// Stops the running recording and says in the status line what it wrote.
    void OnStopRecording();
    /// The readout box's text as built (four lines, CR LF ends), as last shown.
    const std::string& ReadoutBoxText() const { return m_readoutText; }

    // --- placement and compact mode
    /// Collapses (expand false) or expands the dialog by the height of the lower groups.
    void SetCompactMode(bool expand);
    bool IsCompact() const;
    /// Applies the stored "Position" record; false when there is none. The record's corners
    /// are in screen pixels (as the window system counts them, also on a scaled screen).
    bool RestoreMainWindowPlacement();
    void SaveMainWindowPlacement();

protected:
    void reject() override;
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void ControllerEventHandler(void* listener, const ListenerEvent& event);
    ListenerEntry Entry();
    void ConnectControls();
    void SetUpReadoutFonts();
    void LayOut();
    void CentreOnScreen();
    void ShowControllerSettings();
    /// After a setter: when the controller refused it, shows its settings again and why.
    bool ShowRefusal();
    /// After a center frequency was applied: says what was set and why when the controller
    /// moved it into the board's range.
    void ShowAdjustedCenter(double typed, double set);
    void ShowSearchResult(std::int32_t result);
    void ShowRecordingState();
    /// Sets the status line's text (and its tool tip, where a long text shows in full).
    void SetStatusLine(const QString& text);
    /// Ends a running recording as the program ends, and says so on standard error.
    void EndRecordingWithProgram();
    void OnSettingChanged(int subCode);
    void SetSearchCaption(bool searching);
    void SetModeButtons(int opMode);
    /// What compact mode cuts off: the four groups and the buttons beside them.
    QList<QWidget*> LowerPart() const;
    void ShowLowerPart(bool shown);
    static void SetChecked(QAbstractButton* box, int value);

    // handlers of the controls
    void OnFieldChanged(CEntryField& field);
    void OnSearch();
    void OnLockRangeSelected(int index);
    void OnInputGainSelected(int index);
    void OnOutputGainSelected(int index);
    void OnModeClicked(QAbstractButton* button);
    void OnPhasePlot();
    void OnConfig();
    void OnAbout();
    void OnCompactButton();
    void OnWindowMenu(int commandId);

    InstrumentPlatform m_platform;
    Ui::Dialog102 m_ui;
    QIcon m_icon;
    CEntryField m_centerFrq; ///< field 1001, takes the place of the template's line edit
    CEntryField m_offsetFrq; ///< field 1002
    std::unique_ptr<CKorvane> m_controller;
    IDialogAttachment* m_automation = nullptr; ///< not owned
    PhasePlotRunner m_phasePlotRunner;
    MonitorFactory m_monitorFactory;
    QPointer<QWidget> m_monitor; ///< owned by this dialog as its Qt parent
    std::string m_readoutText;
    QPushButton* m_stopRecording = nullptr; ///< owned by the dialog as its Qt parent
    QString m_heldStatus;                   ///< HoldStatusText's text, empty when none is held
    std::string m_heldOver;                 ///< the board's status message when it was held
    std::string m_boardStatus;              ///< the board's status message at the last refresh
    bool m_closingFromOutside = false;      ///< RequestClose is closing the dialog
    bool m_boardPresent = false; ///< a board answered at the last refresh
    int m_placementFlags = 0;    ///< "flags" of the placement record, kept as read
    int m_exitCode = 0;
    bool m_initialized = false;
    bool m_windowDestroyed = false;
    bool m_centreWhenShown = false; ///< no stored placement: centre at the first show
    int m_runLevel = 0;             ///< event-loop depth of this dialog's own run
    bool m_closeRequested = false;  ///< RequestClose waits for modal runs above this one
};
