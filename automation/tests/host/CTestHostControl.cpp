/*
 * Lets a caller outside the process drive the dialog and read its state, while a 500 ms timer
 * polls the session bus and ends the event loop with exit code 1 once the connection is lost.
 */
#include "CTestHostControl.h"

#include "CKorvaneAppDlg.h"
#include "CScriptedPrompts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

CTestHostControl::CTestHostControl(CKorvaneAppDlg& dialog, CScriptedPrompts& prompts)
    : m_dialog(dialog), m_prompts(prompts) {
    connect(&m_busCheck, &QTimer::timeout, this, &CTestHostControl::CheckBus);
    m_busCheck.start(500);
}

void CTestHostControl::RequestClose() {
    // The zero timer defers close() to a later event-loop pass, after this slot has returned;
    // m_dialog as context cancels it if the dialog dies first.
    QTimer::singleShot(0, &m_dialog, [this] { m_dialog.close(); });
}

int CTestHostControl::CannotExitCount() const {
    int count = 0;
    for (const CScriptedPrompts::Message& message : m_prompts.Messages()) {
        count += message.text == QLatin1String("Cannot exit") ? 1 : 0;
    }
    return count;
}

bool CTestHostControl::IsWindowVisible() const {
    return m_dialog.isVisible();
}

bool CTestHostControl::IsAutomationAttached() const {
    return m_dialog.GetAttachedAutomation() != nullptr;
}

void CTestHostControl::ClickWindow() {
    QTest::mouseClick(&m_dialog, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

void CTestHostControl::CheckBus() {
    if (!QDBusConnection::sessionBus().isConnected()) {
        QCoreApplication::exit(1);
    }
}
