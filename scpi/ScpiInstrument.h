#pragma once

#include "ScpiTree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKorvane;
class ScpiSession;
struct ListenerEvent;

/// What every SCPI connection shares: the controller (the one instrument), the command tree,
/// the read-only mode, the lock, and the conditions of the OPERation and QUEStionable
/// registers, which it follows through the controller's events and hands to every session.
///
/// Plain C++, on the user-interface thread like the controller. Sessions attach themselves.
/// The controller may end first (the window closes before the server goes): from then on no
/// session runs a command.
/// When a running search or sweep ends and a session waits for it (*WAI, *OPC?), the wake hook
/// is called from inside the controller's notification; it must only arrange for
/// ResumeWaiting to run later (the server posts it to the event loop), since handlers may not
/// call the controller from inside a notification.
class ScpiInstrument {
public:
    struct Options {
        bool readOnly = false;     ///< serve queries only
        std::string version = "0"; ///< the program's version, for *IDN?
    };

    /// OPERation condition bits.
    static constexpr std::uint16_t kSearching = 0x0001;
    static constexpr std::uint16_t kSweeping = 0x0008;
    /// QUEStionable condition bits.
    static constexpr std::uint16_t kUnlocked = 0x0001;
    static constexpr std::uint16_t kNoBoard = 0x0002;
    static constexpr std::uint16_t kInputRange = 0x0004;

    ScpiInstrument(CKorvane& controller, Options options);
    ~ScpiInstrument();
    ScpiInstrument(const ScpiInstrument&) = delete;
    ScpiInstrument& operator=(const ScpiInstrument&) = delete;

    CKorvane& Controller() { return *m_controller; }
    /// False once the controller has gone (the window ended): nothing may run any more.
    bool Available() const { return m_controller != nullptr; }
    const Options& GetOptions() const { return m_options; }
    const ScpiTree& Tree() const { return m_tree; }

    // --- sessions and the lock
    void Attach(ScpiSession& session);
    /// Also releases the lock the session holds.
    void Detach(ScpiSession& session);
    /// Takes the lock for `session`: true when it holds it now.
    bool RequestLock(ScpiSession& session);
    /// Gives the lock back: false when `session` did not hold it.
    bool ReleaseLock(ScpiSession& session);
    /// The session holding the lock, or null.
    const ScpiSession* LockHolder() const { return m_lockHolder; }

    // --- conditions
    std::uint16_t OperationCondition() const;
    std::uint16_t QuestionableCondition() const;
    /// A search or a sweep runs.
    bool OperationRunning() const;
    /// The result of the last search that ended (SearchResult), -1 before the first.
    int LastSearchResult() const { return m_lastSearchResult; }

    void SetWakeHook(std::function<void()> hook) { m_wake = std::move(hook); }
    /// Lets every waiting session go on, now that no operation runs.
    void ResumeWaiting();

private:
    static void Handle(void* listener, const ListenerEvent& event);
    /// Hands changed conditions to the sessions; wakes the waiting ones when an operation ended.
    void Refresh();

    CKorvane* m_controller; ///< null once the controller announced its end
    Options m_options;
    ScpiTree m_tree;
    std::vector<ScpiSession*> m_sessions;
    ScpiSession* m_lockHolder = nullptr;
    std::uint16_t m_operation = 0;
    std::uint16_t m_questionable = 0;
    int m_lastSearchResult = -1;
    std::function<void()> m_wake;
};
