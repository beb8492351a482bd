#include "CAutomationServer.h"

#include "ActivationEntry.h"
#include "AutomationNames.h"
#include "CAutomationPublisher.h"
#include "CKorvaneApp.h"
#include "CMainDialogView.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QWidget>

#include <iostream>

CAutomationServer::CAutomationServer() = default;

CAutomationServer::~CAutomationServer() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

bool CAutomationServer::RegisterRunning(CKorvaneApp& app) {
    m_app = &app;
    if (QCoreApplication* qtApp = QCoreApplication::instance()) {
        qtApp->installEventFilter(this);
    }
    // On the simulated board, the name only a client that asks for simulated data gets.
    m_publisher = std::make_unique<CAutomationPublisher>(
        QDBusConnection::sessionBus(), [this] { return MainDialog(); },
        QLatin1String(app.IsSimulatedStart() ? kSimulatedAutomationService : kAutomationService));
    if (!m_publisher->Publish()) {
        std::cerr << "korvane: cannot serve automation clients: "
                  << m_publisher->LastError().toStdString() << "\n";
        return false;
    }
    return true;
}

void CAutomationServer::RenewRegistration(CKorvaneApp&) {
    // The entry starts the program on the board, whatever this start was given: a client gets
    // the simulated board only when it asks for it, never because a user once simulated.
    // As with any registration repair, a failure is not the user's concern at this point.
    RenewActivationEntry(UserDataFolder(), QCoreApplication::applicationFilePath());
}

IAutomationDialog* CAutomationServer::MainDialog() {
    CKorvaneAppDlg* dialog = m_app ? m_app->GetMainDialog() : nullptr;
    if (!dialog) {
        return nullptr;
    }
    if (m_views.empty() || &m_views.back()->Dialog() != dialog) {
        m_views.push_back(
            std::make_unique<CMainDialogView>(*dialog, [this] { return m_userHasTakenControl; }));
    }
    return m_views.back().get();
}

bool CAutomationServer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!m_userHasTakenControl && event->spontaneous() &&
        (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        const CKorvaneAppDlg* dialog = m_app ? m_app->GetMainDialog() : nullptr;
        if (dialog && widget->window() == dialog) {
            m_userHasTakenControl = true;
        }
    }
    return QObject::eventFilter(watched, event);
}
