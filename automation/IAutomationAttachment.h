#pragma once

/// The automation object as the main dialog knows it. The object attaches itself to the main
/// dialog when a client creates it (IAutomationDialog::SetAttachedAutomation) and detaches when
/// the last client lets go; while it is attached the main dialog refuses to close. Neither
/// owns the other.
class IAutomationAttachment {
public:
    virtual ~IAutomationAttachment() = default;

    /// The main dialog is going away while the object is still attached: the object forgets
    /// the dialog and answers every later call as it does without one.
    virtual void DetachDialog() = 0;
};
