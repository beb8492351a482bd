#pragma once

#include "KorvaneFixture.h"

#include <string>

/// One step of a random use of the controller: what it does (kind) and two choices (a, b) that
/// pick its values from small tables of valid, boundary and invalid ones.
struct Step {
    int kind = 0;
    int a = 0;
    int b = 0;
};

/// Kinds of Step, 0 .. kStepKinds - 1 (ControllerSteps.cpp lists them).
inline constexpr int kStepKinds = 36;

/// A controller on the simulated board that runs Steps and checks the one-truth rules:
/// - with no operation running, the registers the board decoded from the wire are the user's
///   settings; during a search or a sweep they are the user's settings under its overlay;
/// - the getters report the user's settings (an overlay never shows), and so does every
///   profile saved;
/// - a sweep that ran to its end on a board that stayed plugged measured the sensor (no point
///   was taken while a setting it depends on differed from the sweep's own);
/// - no reading, result or event holds a value that is not finite; every frame on the wire is
///   well formed;
/// - a reading carries the raw value of the mode in force only, the user's settings in force,
///   and the readout's average never mixes in a value from before the mode changed;
/// - a refused call changed nothing: no setting, no register, no frame, no event.
class ControllerSteps : public KorvaneFixture {
protected:
    ControllerSteps();
    ~ControllerSteps() override;

    /// Opens LPT1 with a profile of two sections on disk.
    void Begin();
    void Run(const Step& step);
    /// "" when every rule holds, else what is broken.
    std::string Check();
    /// Runs `steps` and checks after each; "" or the first rule broken, with its step.
    std::string RunAll(const std::vector<Step>& steps);

private:
    /// Everything a refused call must leave as it was.
    struct Snapshot {
        std::vector<double> settings;
        std::vector<std::uint32_t> registers;
        long frames = 0;
        std::size_t events = 0;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take();
    void Act(const Step& step);
    void Note(const std::string& broken);
    static void OnEvent(void* self, const ListenerEvent& event);
    /// The rules of one reading: raw values of the mode in force only, the settings in force,
    /// and a readout that averages nothing from before the mode changed.
    void CheckReading(const KorvaneReading& reading);

    std::string m_broken;
    std::string m_step;        ///< the step being checked, as text
    bool m_trusted = true;     ///< the board holds what the controller last programmed
    bool m_sawDown = false;    ///< since the unplug, the controller noticed the board gone
    bool m_sweepClean = false; ///< the running sweep has had the board throughout
    bool m_sweeping = false;   ///< a sweep ran at the last check
    std::size_t m_events = 0;  ///< events seen by the watcher
    std::vector<double> m_modeValues; ///< raw values of the readings since the mode changed
};
