#pragma once

#include "IAutomationDialog.h"

#include <functional>
#include <memory>

class CKorvaneAppDlg;

/// The program's main dialog behind the automation object's dialog reference: the one place
/// where the automation layer and the window layer meet, so that neither knows the other.
///
/// The dialog runs modally; QDialog ends a modal run when the dialog is hidden, so hiding for a
/// client hides the window without that side effect, and closing a hidden dialog (the end of an
/// automation start) first puts it back into the shown state off screen so that its close ends
/// the run as usual.
class CMainDialogView final : public IAutomationDialog {
public:
    /// `userHasTakenControl` tells whether the user has worked with the window.
    CMainDialogView(CKorvaneAppDlg& dialog, std::function<bool()> userHasTakenControl);
    ~CMainDialogView() override;

    CKorvaneAppDlg& Dialog() const { return m_dialog; }

    CKorvane* Controller() const override;
    void SetAttachedAutomation(IAutomationAttachment* attachment) override;
    bool IsWindowVisible() const override;
    void ShowWindowNormal() override;
    void HideWindow() override;
    bool UserHasTakenControl() const override;
    void RequestClose() override;

private:
    /// The automation object as the dialog's attachment.
    class Attachment;

    CKorvaneAppDlg& m_dialog;
    std::function<bool()> m_userHasTakenControl;
    std::unique_ptr<Attachment> m_attachment;
};
