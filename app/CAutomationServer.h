#pragma once

#include "IAutomationServer.h"

#include <QObject>

#include <memory>
#include <vector>

class CAutomationPublisher;
class CMainDialogView;
class IAutomationDialog;

/// The automation layer of the program `korvane`: what CKorvaneApp calls at start.
///
/// An automation start publishes the automation object (CAutomationPublisher) with the main
/// dialog that the application runs; a user start renews the activation entry in the user's
/// data folder (ActivationEntry.h). Construct it after CKorvaneApp, so that it goes before the
/// application's Qt objects do.
class CAutomationServer final : public QObject, public IAutomationServer {
    Q_OBJECT
public:
    CAutomationServer();
    ~CAutomationServer() override;

    bool RegisterRunning(CKorvaneApp& app) override;
    void RenewRegistration(CKorvaneApp& app) override;

    /// The publisher of an automation start, else null.
    CAutomationPublisher* Publisher() const { return m_publisher.get(); }

protected:
    /// Notes the user's key presses and mouse clicks in the main dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    IAutomationDialog* MainDialog();

    CKorvaneApp* m_app = nullptr;
    std::unique_ptr<CAutomationPublisher> m_publisher;
    /// Views handed out; kept until the end, as the automation object may still refer to one.
    std::vector<std::unique_ptr<CMainDialogView>> m_views;
    bool m_userHasTakenControl = false;
};
