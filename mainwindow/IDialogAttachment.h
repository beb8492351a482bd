#pragma once

/// Something attached to the main dialog that keeps it open: while one is attached, the dialog
/// refuses to close (the automation object while a client holds the instance). Neither owns the
/// other; the dialog tells the attachment when it goes away first.
class IDialogAttachment {
public:
    virtual ~IDialogAttachment() = default;

    /// The main dialog is going away while the attachment is still set: forget the dialog.
    virtual void DetachDialog() = 0;
};
