#pragma once

#include "IUserPrompts.h"

#include <deque>
#include <vector>

/// Prompts answered without a person, for tests: message boxes are recorded and closed at
/// once, file-save dialogs are answered from a queue (an empty queue cancels). While the object
/// lives it is the prompts of CDialogServices; its destruction puts the previous ones back.
class CScriptedPrompts final : public IUserPrompts {
public:
    struct Message {
        QString text;
        Icon icon;
        QWidget* parent;
    };
    struct Question {
        QString text;
        QStringList choices;
    };

    CScriptedPrompts();
    ~CScriptedPrompts() override;
    CScriptedPrompts(const CScriptedPrompts&) = delete;
    CScriptedPrompts& operator=(const CScriptedPrompts&) = delete;

    void MessageBox(QWidget* parent, const QString& text, Icon icon) override;
    /// Answers from the queue of AnswerQuestion; an empty queue takes the last choice (cancel).
    int Ask(QWidget* parent, const QString& text, const QStringList& choices) override;
    std::optional<QString> GetSaveFileName(QWidget* parent,
                                           const SaveFileRequest& request) override;

    /// Queues the answer of the next file-save dialog (nothing: the user cancels).
    void AnswerSaveFile(std::optional<QString> path) { m_saveAnswers.push_back(std::move(path)); }

    /// Queues the index of the choice taken at the next question.
    void AnswerQuestion(int choice) { m_questionAnswers.push_back(choice); }

    const std::vector<Message>& Messages() const { return m_messages; }
    const std::vector<Question>& Questions() const { return m_questions; }
    const std::vector<SaveFileRequest>& SaveRequests() const { return m_saveRequests; }

private:
    IUserPrompts* m_previous;
    std::vector<Message> m_messages;
    std::vector<SaveFileRequest> m_saveRequests;
    std::vector<Question> m_questions;
    std::deque<int> m_questionAnswers;
    std::deque<std::optional<QString>> m_saveAnswers;
};
