#pragma once

class CKorvane;
class IAutomationAttachment;

/// The main dialog as the automation object sees it: the one window whose controller every
/// member reaches, and whose attached-automation-object member keeps it from closing.
///
/// The automation object never owns the dialog. The dialog tells the object when it goes away
/// (IAutomationAttachment::DetachDialog), and the object forgets it.
class IAutomationDialog {
public:
    virtual ~IAutomationDialog() = default;

    /// The controller the dialog owns at this moment; null before it is created and after it
    /// is destroyed.
    virtual CKorvane* Controller() const = 0;

    /// Sets (or, with null, clears) the dialog's attached automation object. While one is set,
    /// the dialog refuses to close.
    virtual void SetAttachedAutomation(IAutomationAttachment* attachment) = 0;

    // --- the dialog's window
    virtual bool IsWindowVisible() const = 0;
    /// Shows the window in its normal state, restoring it when it is minimised.
    virtual void ShowWindowNormal() = 0;
    /// Hides the window; the dialog stays open and the instrument keeps running.
    virtual void HideWindow() = 0;

    // --- end of an automation start
    /// Whether the user has worked with the window (a key press or a mouse click in it) since
    /// the program started. An instance that a client started and the user never touched ends
    /// with the client's hold.
    virtual bool UserHasTakenControl() const = 0;
    /// Asks the dialog to close the way a user's close request does.
    virtual void RequestClose() = 0;
};
