/*
 * Records each request and answers questions and save dialogs at once from queues filled
 * beforehand, first in, first out. Construction installs the object and destruction puts back the
 * prompts it replaced, so nested objects must end in reverse order.
 */
#include "CScriptedPrompts.h"

#include "CDialogServices.h"

CScriptedPrompts::CScriptedPrompts() : m_previous(CDialogServices::SetPrompts(this)) {}

CScriptedPrompts::~CScriptedPrompts() {
    CDialogServices::SetPrompts(m_previous);
}

void CScriptedPrompts::MessageBox(QWidget* parent, const QString& text, Icon icon) {
    m_messages.push_back({text, icon, parent});
}

int CScriptedPrompts::Ask(QWidget*, const QString& text, const QStringList& choices) {
    m_questions.push_back({text, choices});
    if (m_questionAnswers.empty()) {
        // An empty list of choices gives -1, as in CQtUserPrompts.
        return int(choices.size()) - 1;
    }
    const int choice = m_questionAnswers.front();
    m_questionAnswers.pop_front();
    return choice;
}

std::optional<QString> CScriptedPrompts::GetSaveFileName(QWidget*, const SaveFileRequest& request) {
    m_saveRequests.push_back(request);
    if (m_saveAnswers.empty()) {
        return std::nullopt;
    }
    const bool answered = m_saveAnswers.front().has_value();
    const QString path = m_saveAnswers.front().value_or(QString());
    m_saveAnswers.pop_front();
    if (!answered) {
        return std::nullopt;
    }
    return path;
}
