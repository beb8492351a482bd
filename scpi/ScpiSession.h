#pragma once

#include "ScpiParser.h"
#include "ScpiStatus.h"
#include "ScpiTree.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class ScpiInstrument;
struct ScpiCommand;

/// One SCPI connection, without the socket: it takes the bytes the client sent, cuts them into
/// lines (LF; CR LF too), runs each line's units through the command tree and hands the
/// response (LF-terminated) to `write`. It holds what is the connection's own: the error queue
/// and status registers, the data format and byte order, and the path within a line.
///
/// A line over kMaxLine bytes runs none of its units: -223 is queued and everything up to its
/// LF is dropped. *WAI and *OPC? while a search or sweep runs make the session wait: the rest of
/// the line and every later line wait too, until ScpiInstrument::ResumeWaiting (after the
/// operation's end) lets it go on. The server stops reading from a waiting session's socket.
class ScpiSession {
public:
    /// The longest line that runs, bytes without its LF.
    static constexpr std::size_t kMaxLine = 64 * 1024;

    /// `peer` names the client ("127.0.0.1:40102") for SYSTem:LOCK:OWNer?.
    ScpiSession(ScpiInstrument& instrument, std::string peer,
                std::function<void(std::string_view)> write);
    ~ScpiSession();
    ScpiSession(const ScpiSession&) = delete;
    ScpiSession& operator=(const ScpiSession&) = delete;

    /// Takes bytes from the client and runs every complete line, unless the session waits.
    void Receive(std::string_view bytes);
    /// The session waits for a running search or sweep to end.
    bool IsWaiting() const { return m_waiting; }
    /// A complete line has come since the connection opened.
    bool HasSpoken() const { return m_spoken; }
    /// Goes on after a wait when no operation runs any more (else stays waiting).
    void Resume();

    const std::string& Peer() const { return m_peer; }
    ScpiStatus& Status() { return m_status; }
    ScpiInstrument& Instrument() { return m_instrument; }

    // --- the connection's presentation
    bool RealFormat() const { return m_realFormat; }
    void SetRealFormat(bool real) { m_realFormat = real; }
    bool SwappedBytes() const { return m_swapped; }
    void SetSwappedBytes(bool swapped) { m_swapped = swapped; }
    /// *OPC: set the operation-complete bit when the running operation has ended.
    void ArmOperationComplete();
    /// *CLS: the status cleared and a pending *OPC forgotten.
    void ClearStatus();

    /// New shared conditions (from the instrument).
    void UpdateConditions(std::uint16_t operation, std::uint16_t questionable);
    /// Response data for the line being run.
    void AddResponse(std::string text);

private:
    void ProcessInput();
    void RunLine(std::string_view line);
    /// Runs the units of the line from m_next on, until the end or a wait.
    void Continue();
    /// False when the unit may not run here (read-only, another's lock): -203 queued.
    bool Admitted(const ScpiCommand& command, bool query);
    void FinishLine();

    ScpiInstrument& m_instrument;
    std::string m_peer;
    std::function<void(std::string_view)> m_write;
    ScpiStatus m_status;

    std::string m_input;     ///< bytes of lines not yet run
    bool m_dropping = false; ///< dropping the rest of a line that was too long
    bool m_spoken = false;
    bool m_waiting = false;
    bool m_opcArmed = false;

    std::vector<ScpiUnit> m_units; ///< the line being run
    std::size_t m_next = 0;
    std::vector<ScpiTree::Path> m_paths; ///< where the next unit is read from
    std::string m_response;
    bool m_hasResponse = false;

    bool m_realFormat = false;
    bool m_swapped = false;
};
