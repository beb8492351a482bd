#pragma once

#include "KorvaneFixture.h"
#include "ScpiInstrument.h"
#include "ScpiSession.h"

#include <memory>
#include <string>
#include <vector>

/// SCPI sessions on a controller of the simulated board and the virtual clock (LPT1 open).
/// Wakes are counted, not posted: the test calls ResumeWaiting as the server's event loop would.
class ScpiFixture : public KorvaneFixture {
protected:
    explicit ScpiFixture(ScpiInstrument::Options options = {});

    /// A session for the client `peer`; its responses collect in Output(index).
    int Connect(const std::string& peer = "127.0.0.1:40000");
    void Disconnect(int index) { m_sessions[index].reset(); }
    /// Sends `line` (LF added) on session `index`; returns what it answered since the last call.
    std::string Send(const std::string& line, int index = 0);
    /// What session `index` answered and nobody took yet, cleared.
    std::string TakeOutput(int index = 0);
    /// Every queued error of session `index`, oldest first, as SYSTem:ERRor? gives them.
    std::vector<std::string> Errors(int index = 0);
    /// Runs the virtual clock until no search or sweep runs (bounded); then resumes the waiting
    /// sessions when a wake came.
    void RunOperationToEnd();

    std::unique_ptr<ScpiInstrument> m_instrument;
    std::vector<std::unique_ptr<ScpiSession>> m_sessions;
    std::vector<std::string> m_output;
    int m_wakes = 0;
};
