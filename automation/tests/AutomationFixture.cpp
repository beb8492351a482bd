/*
 * Builds a controller inside the test process, on a simulated board and a virtual clock, and
 * reaches the automation members through their table without a bus. The constructor connects the
 * parts, opens the port and lets the first status check run, so a test starts with communication
 * up. Read, Write and Invoke look an entry up by name and run its function on the proxy.
 */
#include "AutomationFixture.h"

#include "AutomationMembers.h"
#include "InstrumentPlatform.h"

#include <fstream>
#include <sstream>

AutomationFixture::AutomationFixture() {
    m_options.noise = 0.0;
    m_sim = std::make_unique<SimulatedPlatform>(m_options);
    m_profilePath = m_home.filePath(QStringLiteral("korvane.ini")).toStdString();
    InstrumentPlatform platform;
    platform.portIo = m_sim.get();
    platform.portAccess = m_sim.get();
    platform.delay = &m_delay;
    platform.timers = &m_clock;
    platform.clock = &m_clock;
    platform.periodicEvents = &m_clock;
    platform.profilePath = m_profilePath;
    m_controller = std::make_unique<CKorvane>(platform);
    EXPECT_EQ(m_controller->OpenPort("1"), 1);
    // Virtual time stands still until it is advanced; one check period lets the status check run
    // that brings communication up.
    m_clock.Advance(static_cast<std::uint64_t>(m_controller->GetCheckRate()));
    EXPECT_EQ(m_controller->IsCommunicationUp(), 1);
    m_dialog.controller = m_controller.get();
}

AutomationFixture::~AutomationFixture() = default;

void AutomationFixture::DestroyController() {
    // Cleared first, so the dialog never hands out a pointer to a destroyed controller.
    m_dialog.controller = nullptr;
    m_controller.reset();
}

std::string AutomationFixture::ProfileText() const {
    std::ifstream in(m_profilePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void AutomationFixture::WriteProfile(const std::string& text) const {
    std::ofstream(m_profilePath, std::ios::binary) << text;
}

const AutomationMember& AutomationFixture::Member(const char* name) {
    const AutomationMember* member = FindAutomationMember(name);
    if (!member) {
        ADD_FAILURE() << "no member " << name;
        // The function returns a reference, so an unknown name records a failure and falls back to
        // the first entry.
        return AutomationMembers().front();
    }
    return *member;
}

QVariant AutomationFixture::Read(const CKorvaneAppAutoProxy& proxy, const char* property) {
    return Member(property).read(proxy);
}

void AutomationFixture::Write(CKorvaneAppAutoProxy& proxy, const char* property,
                              const QVariant& value) {
    const AutomationMember& member = Member(property);
    // A member without a write function is skipped silently.
    if (member.write) {
        member.write(proxy, value);
    }
}

QVariant AutomationFixture::Invoke(CKorvaneAppAutoProxy& proxy, const char* method,
                                   const QVariant& argument) {
    return Member(method).call(proxy, argument);
}
