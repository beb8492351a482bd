#pragma once

// Where the automation object lives on the session bus, and the few fixed names around it.

/// The well-known name an automation start takes (the programmatic identifier): an instance
/// on the board.
inline constexpr const char* kAutomationService = "Korvane.Application";
/// The name an automation start on the simulated board takes (-Automation --simulate)
/// instead: a client gets simulated data only when it asks for this name.
inline constexpr const char* kSimulatedAutomationService = "Korvane.SimulatedApplication";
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
/// The interface of the settings that take more than one value, on the same object.
inline constexpr const char* kSettingsInterface = "Korvane.Settings";
/// The read-only property of Korvane.Settings with the reason the holder's last write or call
/// was refused: "Korvane.Error.<Name>: <reason>", or "" when it was not refused.
inline constexpr const char* kLastRefusalProperty = "LastRefusal";
/// Sets the search range, start and end in Hz, in one call.
inline constexpr const char* kSetSearchRangeMethod = "SetSearchRange";
/// Sets the phase sweep range, start and end in Hz, in one call.
inline constexpr const char* kSetPhaseSweepRangeMethod = "SetPhaseSweepRange";
/// Errors of a write or call that did nothing: this prefix and the reason's name
/// ("SweepRunning", "SearchRunning", "InvalidValue", "RelativePath"; AutomationRefusal.h).
inline constexpr const char* kRefusalErrorPrefix = "Korvane.Error.";
/// The method that writes the sweep file; it takes only an absolute path.
inline constexpr const char* kPhaseSweepSaveMethod = "PhaseSweepSave";
/// The interface of the readings and their recording, on the same object.
inline constexpr const char* kMonitorInterface = "Korvane.Monitor";
/// The signal with one reading of the status poll, sent to every connection that listens.
inline constexpr const char* kReadingSignal = "Reading";
/// Starts recording the readings to a new file; it takes only an absolute path.
inline constexpr const char* kStartRecordingMethod = "StartRecording";
/// The same, and an existing regular file there is replaced (asked for explicitly).
inline constexpr const char* kStartRecordingReplacingMethod = "StartRecordingReplacing";
/// Ends the recording; returns whether everything reached the file and how many readings.
inline constexpr const char* kStopRecordingMethod = "StopRecording";
/// The error of a recording whose file could not be created or written, after
/// kRefusalErrorPrefix; its message is the controller's reason. Not a refusal: it was tried.
inline constexpr const char* kRecordingFailedReason = "RecordingFailed";
/// The read-only property of Korvane.Monitor that says the instance runs on the simulated
/// board; constant, so never announced as changed.
inline constexpr const char* kSimulatedProperty = "Simulated";
/// The standard interface of properties, and its signal of changed values.
inline constexpr const char* kDBusPropertiesInterface = "org.freedesktop.DBus.Properties";
inline constexpr const char* kPropertiesChangedSignal = "PropertiesChanged";
/// The annotation that carries a member's dispatch identifier in the interface description.
inline constexpr const char* kDispatchIdAnnotation = "Korvane.DispatchId";
/// The annotation with a property's or argument's unit ("Hz", "s", "ms", "rad", "deg", "V",
/// "points", "readings", "selection" or "no unit").
inline constexpr const char* kUnitAnnotation = "Korvane.Unit";
/// The annotation with a property's or argument's description, its unit included.
inline constexpr const char* kDocStringAnnotation = "org.freedesktop.DBus.DocString";
/// The configuration LoadConfig and SaveConfig use for an empty name.
inline constexpr const char* kLastConfigName = "Korvane-LastConfig";
/// Longest configuration name the automation object passes on (bytes). Longer names are
/// refused as an invalid value, so a client cannot bloat the profile file.
inline constexpr int kMaxConfigNameBytes = 1024;
/// The interface description, compiled into the library (Qt resource path).
inline constexpr const char* kInterfaceDescriptionResource =
    ":/korvane/automation/Korvane.IKorvane.xml";
