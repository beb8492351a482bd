/*
 * Turns a stream of bytes into lines, runs their units in order and writes at most one response
 * line for each. Receive collects bytes, ProcessInput cuts them at LF, RunLine parses, Continue
 * runs the units and FinishLine sends the joined replies. A unit that has to wait leaves the
 * units, position and paths in place, and Resume takes up at that same unit. Input that arrives
 * meanwhile is stored, so lines keep their order.
 */
#include "ScpiSession.h"

#include "ScpiCommand.h"
#include "ScpiInstrument.h"

ScpiSession::ScpiSession(ScpiInstrument& instrument, std::string peer,
                         std::function<void(std::string_view)> write)
    : m_instrument(instrument), m_peer(std::move(peer)), m_write(std::move(write)) {
    m_instrument.Attach(*this);
}

ScpiSession::~ScpiSession() {
    m_instrument.Detach(*this);
}

void ScpiSession::Receive(std::string_view bytes) {
    // The rest of an overlong line is thrown away as it arrives; bytes after its LF are handled
    // normally.
    if (m_dropping) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            return;
        }
        m_dropping = false;
        m_spoken = true; // the long line is complete now
        bytes.remove_prefix(end + 1);
    }
    m_input.append(bytes);
    ProcessInput();
}

void ScpiSession::ProcessInput() {
    while (!m_waiting) {
        const auto end = m_input.find('\n');
        if (end == std::string::npos) {
            if (m_input.size() > kMaxLine) {
                // Too long already: none of it runs, and the rest up to its LF goes too.
                m_input.clear();
                m_dropping = true;
                m_status.PushError(ScpiError::TooMuchData, "the line is longer than 64 KiB");
            }
            return;
        }
        m_spoken = true;
        const std::string line = m_input.substr(0, end);
        m_input.erase(0, end + 1);
        // A long line can arrive together with its LF and so miss the check above. Its LF is
        // already removed, so nothing more needs dropping.
        if (line.size() > kMaxLine) {
            m_status.PushError(ScpiError::TooMuchData, "the line is longer than 64 KiB");
            continue;
        }
        RunLine(line);
    }
}

void ScpiSession::RunLine(std::string_view line) {
    m_units = ScpiParser::Parse(line);
    m_next = 0;
    // Each line starts from the root; paths carry over only between units of one line.
    m_paths.clear();
    m_response.clear();
    m_hasResponse = false;
    Continue();
}

void ScpiSession::Continue() {
    const auto& commands = ScpiCommands();
    // Tested before each unit because a handler must not reach for a controller that has gone.
    // Replies gathered so far are still sent.
    while (m_next < m_units.size() && m_instrument.Available()) {
        const ScpiUnit& unit = m_units[m_next];
        // An unreadable or unknown header ends the line, but units before it have already run.
        if (unit.error != 0) {
            m_status.PushError(unit.error, unit.errorDetail);
            break;
        }
        int error = 0;
        const auto match = m_instrument.Tree().Find(unit, m_paths, error);
        if (!match) {
            m_status.PushError(error);
            break;
        }
        const ScpiCommand& command = commands[match->index];
        // A command with both forms waits only as a query; one without a query form waits when
        // set.
        if (command.waits && (unit.query || command.query == nullptr) &&
            m_instrument.OperationRunning()) {
            m_waiting = true; // this unit runs again on Resume
            return;
        }
        // Advanced before the checks below, so that their `continue` moves on to the next unit
        // instead of repeating this one.
        ++m_next;
        // Common commands leave the paths alone, so a header after one still follows on from the
        // unit before it.
        if (!unit.common) {
            m_paths = match->paths;
        }
        const ScpiHandler handler = unit.query ? command.query : command.set;
        if (handler == nullptr) {
            m_status.PushError(ScpiError::UndefinedHeader,
                               unit.query ? "no query form" : "query only");
            continue;
        }
        if (!Admitted(command, unit.query)) {
            continue;
        }
        ScpiContext context(*this, unit.params, command.setting);
        handler(context);
    }
    FinishLine();
}

bool ScpiSession::Admitted(const ScpiCommand& command, bool query) {
    const ScpiAccess access = query ? command.queryAccess : command.setAccess;
    // These two levels pass even in read-only mode and while another session holds the lock.
    if (access == ScpiAccess::Free || access == ScpiAccess::Connection) {
        return true;
    }
    if (m_instrument.GetOptions().readOnly) {
        m_status.PushError(ScpiError::CommandProtected, "the server serves queries only");
        return false;
    }
    const ScpiSession* holder = m_instrument.LockHolder();
    if (access == ScpiAccess::Instrument && holder != nullptr && holder != this) {
        m_status.PushError(ScpiError::CommandProtected,
                           "another connection holds the lock (" + holder->Peer() + ")");
        return false;
    }
    return true;
}

void ScpiSession::FinishLine() {
    m_units.clear();
    m_next = 0;
    if (m_hasResponse) {
        m_response += '\n';
        // The reply is moved out and the flag reset before writing, so the session is already
        // ready for its next line when the callback runs.
        std::string response;
        response.swap(m_response);
        m_hasResponse = false;
        m_write(response);
    }
}

void ScpiSession::Resume() {
    // An operation may have started again between the wake hook and this call; the session then
    // stays waiting.
    if (!m_waiting || m_instrument.OperationRunning()) {
        return;
    }
    // Cleared first, since ProcessInput does nothing while it is set. If Continue has to wait
    // again, the stored lines stay untouched.
    m_waiting = false;
    Continue();
    ProcessInput();
}

void ScpiSession::ArmOperationComplete() {
    if (m_instrument.OperationRunning()) {
        m_opcArmed = true;
    } else {
        m_status.SetEventStatusBits(ScpiStatus::kOperationComplete);
    }
}

void ScpiSession::ClearStatus() {
    m_status.Clear();
    // Without this, an earlier request would still set the completion bit after the status was
    // cleared.
    m_opcArmed = false;
}

void ScpiSession::UpdateConditions(std::uint16_t operation, std::uint16_t questionable) {
    m_status.UpdateConditions(operation, questionable);
    // The request is disarmed as it is met, so it sets the bit once and not at the end of later
    // operations.
    if (m_opcArmed && operation == 0) {
        m_opcArmed = false;
        m_status.SetEventStatusBits(ScpiStatus::kOperationComplete);
    }
}

void ScpiSession::AddResponse(std::string text) {
    // Replies "1" and "2" become "1;2". The flag, not the text's length, decides on the ';', so an
    // empty reply keeps its place.
    if (m_hasResponse) {
        m_response += ';';
    }
    m_response += text;
    m_hasResponse = true;
}
