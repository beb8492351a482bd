#include "CMainDialogView.h"

#include "CKorvaneAppDlg.h"
#include "IAutomationAttachment.h"
#include "IDialogAttachment.h"

class CMainDialogView::Attachment final : public IDialogAttachment {
public:
    explicit Attachment(IAutomationAttachment& automation) : m_automation(automation) {}
    void DetachDialog() override { m_automation.DetachDialog(); }
    IAutomationAttachment& Automation() const { return m_automation; }

private:
    IAutomationAttachment& m_automation;
};

CMainDialogView::CMainDialogView(CKorvaneAppDlg& dialog, std::function<bool()> userHasTakenControl)
    : m_dialog(dialog), m_userHasTakenControl(std::move(userHasTakenControl)) {}

CMainDialogView::~CMainDialogView() = default;

CKorvane* CMainDialogView::Controller() const {
    return m_dialog.GetController();
}

void CMainDialogView::SetAttachedAutomation(IAutomationAttachment* attachment) {
    std::unique_ptr<Attachment> next = attachment ? std::make_unique<Attachment>(*attachment)
                                                  : nullptr;
    m_dialog.SetAttachedAutomation(next.get());
    m_attachment = std::move(next);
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
