#pragma once

#include "CKorvane.h"
#include "IAutomationDialog.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class CKorvaneAppAutoProxy;
struct AutomationMember;

/// Stands in for the main dialog: hands out the controller it is given and records what the
/// automation object does with the dialog and its window.
class StandInDialog final : public IAutomationDialog {
public:
    CKorvane* Controller() const override { return controller; }
    void SetAttachedAutomation(IAutomationAttachment* attachment) override {
        attached = attachment;
        ++attachCalls;
    }
    bool IsWindowVisible() const override { return visible; }
    void ShowWindowNormal() override {
        visible = true;
        minimised = false;
        ++showCalls;
    }
    void HideWindow() override {
        visible = false;
        ++hideCalls;
    }
    bool UserHasTakenControl() const override { return userControl; }
    void RequestClose() override { ++closeRequests; }

    CKorvane* controller = nullptr;
    IAutomationAttachment* attached = nullptr;
    int attachCalls = 0;
    bool visible = true;
    bool minimised = false;
    int showCalls = 0;
    int hideCalls = 0;
    bool userControl = false;
    int closeRequests = 0;
};

/// A controller on the simulated board (LPT1, sensor at 150 kHz, no noise), its timers and
/// the sweep's periodic event on the virtual clock, its profile in a temporary folder; and the
/// stand-in main dialog that owns it. The port is open and the first status tick has run.
class AutomationFixture : public ::testing::Test {
protected:
    AutomationFixture();
    ~AutomationFixture() override;

    CKorvane& Controller() { return *m_controller; }
    /// The dialog loses its controller (as before it creates it, or after it destroyed it).
    void DestroyController();
    /// Runs the virtual clock until `done` holds, at most `limitMs`; returns `done()`.
    template <class Predicate> bool RunUntil(Predicate done, std::uint64_t limitMs = 600000);

    std::string ProfilePath() const { return m_profilePath; }
    std::string ProfileText() const;
    void WriteProfile(const std::string& text) const;

    /// Reads or writes a member through the dispatcher's table, by its name on the bus.
    static QVariant Read(const CKorvaneAppAutoProxy& proxy, const char* property);
    static void Write(CKorvaneAppAutoProxy& proxy, const char* property, const QVariant& value);
    static QVariant Invoke(CKorvaneAppAutoProxy& proxy, const char* method,
                           const QVariant& argument = QVariant());
    static const AutomationMember& Member(const char* name);

    SimOptions m_options;
    std::unique_ptr<SimulatedPlatform> m_sim;
    ImmediateDelay m_delay;
    VirtualClock m_clock;
    QTemporaryDir m_home;
    std::string m_profilePath;
    std::unique_ptr<CKorvane> m_controller;
    StandInDialog m_dialog;
};

template <class Predicate> bool AutomationFixture::RunUntil(Predicate done, std::uint64_t limitMs) {
    for (std::uint64_t t = 0; t < limitMs && !done(); t += 10) {
        m_clock.Advance(10);
    }
    return done();
}
