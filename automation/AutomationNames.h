#pragma once

// Where the automation object lives on the session bus, and the few fixed names around it.

/// The well-known name an automation start takes (the programmatic identifier).
inline constexpr const char* kAutomationService = "Korvane.Application";
/// The object path of the automation object.
inline constexpr const char* kAutomationPath = "/Korvane";
/// The dispatch interface: 32 properties and 8 methods.
inline constexpr const char* kAutomationInterface = "Korvane.IKorvane";
/// The interface with Release, which ends a client's hold before its connection closes.
inline constexpr const char* kSessionInterface = "Korvane.Session";
inline constexpr const char* kReleaseMethod = "Release";
/// The interface of the analyses beyond the dispatch interface, on the same object.
inline constexpr const char* kAnalysisInterface = "Korvane.Analysis";
/// Fits the resonance to the controller's sweep results.
inline constexpr const char* kFitPhaseSweepMethod = "FitPhaseSweep";
/// Errors of Korvane.Analysis: this prefix and the reason's name ("NoCrossing", ...).
inline constexpr const char* kAnalysisErrorPrefix = "Korvane.Analysis.Error.";
/// The error of a fit asked for while a sweep is still measuring.
inline constexpr const char* kSweepRunningReason = "SweepRunning";
/// The annotation that carries a member's dispatch identifier in the interface description.
inline constexpr const char* kDispatchIdAnnotation = "Korvane.DispatchId";
/// The configuration LoadConfig and SaveConfig use for an empty name.
inline constexpr const char* kLastConfigName = "Korvane-LastConfig";
/// Longest configuration name the automation object passes on (bytes). Longer names are
/// refused with a false result, so a client cannot bloat the profile file.
inline constexpr int kMaxConfigNameBytes = 1024;
/// The interface description, compiled into the library (Qt resource path).
inline constexpr const char* kInterfaceDescriptionResource =
    ":/korvane/automation/Korvane.IKorvane.xml";
