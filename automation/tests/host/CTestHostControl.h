#pragma once

#include <QObject>
#include <QTimer>

class CKorvaneAppDlg;
class CScriptedPrompts;

/// The test door of korvane-testhost, at /KorvaneTestHost on the host's bus connection: what a
/// user would do with the window (close it, click into it) and what a user would see (the
/// "Cannot exit" message, whether the window shows, whether a client is attached). Tests reach
/// it by the instance's unique bus name; it is not part of the program.
class CTestHostControl final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Korvane.TestHost")
public:
    CTestHostControl(CKorvaneAppDlg& dialog, CScriptedPrompts& prompts);

public slots:
    /// Asks the window to close as the title-bar button does, once the call is answered.
    void RequestClose();
    /// How many "Cannot exit" messages the user has seen.
    int CannotExitCount() const;
    bool IsWindowVisible() const;
    bool IsAutomationAttached() const;
    /// A mouse click into the window: the user works with it.
    void ClickWindow();

private:
    /// Ends the program when the bus goes away, as the test's private bus does at its end.
    void CheckBus();

    CKorvaneAppDlg& m_dialog;
    CScriptedPrompts& m_prompts;
    QTimer m_busCheck;
};
