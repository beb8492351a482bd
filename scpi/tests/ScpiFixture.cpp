/*
 * Builds an instrument on the simulated board and connects numbered sessions to it, whose answers
 * gather in strings of the same index until a test takes them.
 */
#include "ScpiFixture.h"

ScpiFixture::ScpiFixture(ScpiInstrument::Options options) {
    OpenPort();
    options.version = options.version == "0" ? "9.8.7" : options.version;
    m_instrument = std::make_unique<ScpiInstrument>(*m_korvane, options);
    m_instrument->SetWakeHook([this] { ++m_wakes; });
    Connect();
}

int ScpiFixture::Connect(const std::string& peer) {
    const int index = static_cast<int>(m_sessions.size());
    // The slot must exist before the session, whose callback finds it by index because growing the
    // vector may move the strings.
    m_output.emplace_back();
    m_sessions.push_back(std::make_unique<ScpiSession>(
        *m_instrument, peer, [this, index](std::string_view text) { m_output[index] += text; }));
    return index;
}

std::string ScpiFixture::Send(const std::string& line, int index) {
    m_sessions[index]->Receive(line + "\n");
    return TakeOutput(index);
}

std::string ScpiFixture::TakeOutput(int index) {
    std::string out;
    out.swap(m_output[index]);
    return out;
}

std::vector<std::string> ScpiFixture::Errors(int index) {
    std::vector<std::string> errors;
    ScpiStatus& status = m_sessions[index]->Status();
    while (status.ErrorCount() > 0) {
        errors.push_back(status.PopError());
    }
    return errors;
}

void ScpiFixture::RunOperationToEnd() {
    // At most 100000 steps of 10 clock units, so an operation that never ends fails the assertion
    // instead of hanging the test.
    for (int i = 0; i < 100000 && m_instrument->OperationRunning(); ++i) {
        m_clock.Advance(10);
    }
    ASSERT_FALSE(m_instrument->OperationRunning()) << "the operation did not end";
    if (m_wakes > 0) {
        m_wakes = 0;
        m_instrument->ResumeWaiting();
    }
}
