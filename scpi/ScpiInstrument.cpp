/*
 * Links one controller to its sessions by turning controller events into condition bits and
 * passing these on when they change. An event enters at Handle, which calls Refresh, which updates
 * each attached session. If the last operation ended while a session waits, the wake hook is
 * called, and a later ResumeWaiting lets those sessions go on. Sessions are held as plain
 * pointers, so each must detach before it ends.
 */
#include "ScpiInstrument.h"

#include "CKorvane.h"
#include "KorvaneEvents.h"
#include "ScpiCommand.h"
#include "ScpiSession.h"

#include <algorithm>

namespace {

// The index the tree returns is used directly on ScpiCommands() by the session, so the patterns
// must keep the table's order with none left out.
std::vector<std::string_view> Patterns() {
    std::vector<std::string_view> patterns;
    for (const ScpiCommand& command : ScpiCommands()) {
        patterns.emplace_back(command.pattern);
    }
    return patterns;
}

} // namespace

ScpiInstrument::ScpiInstrument(CKorvane& controller, Options options)
    : m_controller(&controller), m_options(std::move(options)), m_tree(Patterns()) {
    // Read before listening starts, so that the first event is compared with the real state
    // instead of zeros.
    m_operation = OperationCondition();
    m_questionable = QuestionableCondition();
    m_controller->AddListener({this, &ScpiInstrument::Handle});
}

ScpiInstrument::~ScpiInstrument() {
    if (m_controller != nullptr) {
        m_controller->RemoveListener({this, &ScpiInstrument::Handle});
    }
}

void ScpiInstrument::Attach(ScpiSession& session) {
    m_sessions.push_back(&session);
    // Refresh skips unchanged conditions, so without this a new session would not learn the
    // present ones until the next change.
    session.UpdateConditions(m_operation, m_questionable);
}

void ScpiInstrument::Detach(ScpiSession& session) {
    std::erase(m_sessions, &session);
    // Otherwise the lock would stay with a session that is gone and shut out the others.
    if (m_lockHolder == &session) {
        m_lockHolder = nullptr;
    }
}

// Asking again while holding the lock succeeds but is not counted: one release frees it.
bool ScpiInstrument::RequestLock(ScpiSession& session) {
    if (m_lockHolder == nullptr) {
        m_lockHolder = &session;
    }
    return m_lockHolder == &session;
}

bool ScpiInstrument::ReleaseLock(ScpiSession& session) {
    if (m_lockHolder != &session) {
        return false;
    }
    m_lockHolder = nullptr;
    return true;
}

std::uint16_t ScpiInstrument::OperationCondition() const {
    if (m_controller == nullptr) {
        return 0;
    }
    std::uint16_t bits = 0;
    if (m_controller->IsSearching()) {
        bits |= kSearching;
    }
    if (m_controller->IsPhaseSweepMeasuring()) {
        bits |= kSweeping;
    }
    return bits;
}

std::uint16_t ScpiInstrument::QuestionableCondition() const {
    if (m_controller == nullptr) {
        return kNoBoard;
    }
    // The lock and input bits mean something only while a board answers, so a lost board reports
    // kNoBoard alone. An answering board that is unlocked with a nonzero gain check gives 1 + 4 =
    // 5.
    const bool answering = m_controller->IsConnected() && m_controller->IsCommunicationUp();
    std::uint16_t bits = 0;
    if (answering && !m_controller->IsLocked()) {
        bits |= kUnlocked;
    }
    if (!answering) {
        bits |= kNoBoard;
    }
    if (answering && m_controller->GetInputGainCheck() != 0) {
        bits |= kInputRange;
    }
    return bits;
}

bool ScpiInstrument::OperationRunning() const {
    return OperationCondition() != 0;
}

void ScpiInstrument::Handle(void* listener, const ListenerEvent& event) {
    auto* self = static_cast<ScpiInstrument*>(listener);
    // Stored before Refresh, so the result is in place when a waiting session is woken.
    if (event.code == KorvaneEvent::SearchEnded && event.data != nullptr) {
        self->m_lastSearchResult = *static_cast<const std::int32_t*>(event.data);
    }
    if (event.code == KorvaneEvent::Destroyed) {
        self->m_controller = nullptr;
        return;
    }
    self->Refresh();
}

void ScpiInstrument::Refresh() {
    const std::uint16_t operation = OperationCondition();
    const std::uint16_t questionable = QuestionableCondition();
    if (operation == m_operation && questionable == m_questionable) {
        return;
    }
    // Must be worked out before m_operation is overwritten. A change from searching (1) to
    // sweeping (8) is no end, since something still runs.
    const bool ended = m_operation != 0 && operation == 0;
    m_operation = operation;
    m_questionable = questionable;
    bool waiting = false;
    for (ScpiSession* session : m_sessions) {
        session->UpdateConditions(operation, questionable);
        waiting = waiting || session->IsWaiting();
    }
    if (ended && waiting && m_wake) {
        m_wake();
    }
}

void ScpiInstrument::ResumeWaiting() {
    // A session may write, and its server may close another connection meanwhile: walk a copy
    // and skip what has gone.
    const std::vector<ScpiSession*> sessions = m_sessions;
    for (ScpiSession* session : sessions) {
        // Membership is tested first because the copied pointer may no longer be valid. If a
        // resumed session starts a new operation, Resume leaves the later ones waiting.
        if (std::find(m_sessions.begin(), m_sessions.end(), session) != m_sessions.end() &&
            session->IsWaiting()) {
            session->Resume();
        }
    }
}
