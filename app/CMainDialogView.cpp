#include "CMainDialogView.h"

#include "CKorvaneAppDlg.h"

CMainDialogView::CMainDialogView(CKorvaneAppDlg& dialog, std::function<bool()> userHasTakenControl)
    : m_dialog(dialog), m_userHasTakenControl(std::move(userHasTakenControl)) {}

CKorvane* CMainDialogView::Controller() const {
    return m_dialog.GetController();
}

void CMainDialogView::SetAttachedAutomation(IAutomationAttachment* attachment) {
    m_dialog.SetAttachedAutomation(attachment);
}

bool CMainDialogView::IsWindowVisible() const {
    return m_dialog.isVisible();
}

void CMainDialogView::ShowWindowNormal() {
    m_dialog.setAttribute(Qt::WA_DontShowOnScreen, false);
    m_dialog.showNormal();
    m_dialog.raise();
    m_dialog.activateWindow();
}

void CMainDialogView::HideWindow() {
    // QWidget's own hide: QDialog's would also end the dialog's modal run, which is the
    // program's life.
    m_dialog.QWidget::setVisible(false);
}

bool CMainDialogView::UserHasTakenControl() const {
    return m_userHasTakenControl && m_userHasTakenControl();
}

void CMainDialogView::RequestClose() {
    // The dialog's own close request: it also ends dialogs open above it first, and it shows a
    // hidden dialog off screen so the close takes its usual path.
    m_dialog.RequestClose();
}
