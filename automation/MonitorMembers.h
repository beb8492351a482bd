#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <span>

class CKorvaneAppAutoProxy;
struct KorvaneReading;

/// A property of Korvane.Monitor (all of them read-only) with the call that reads it.
struct MonitorProperty {
    const char* name;
    const char* signature; ///< "b", "s", "t"
    QVariant (*read)(const CKorvaneAppAutoProxy& proxy);
};

/// An argument of the signal Reading, or a parameter or result of a method of Korvane.Monitor.
struct MonitorArgument {
    const char* name;
    const char* signature;
};

/// A method of Korvane.Monitor with its signature.
struct MonitorMethod {
    const char* name;
    std::span<const MonitorArgument> parameters;
    std::span<const MonitorArgument> results;
};

// The members of Korvane.Monitor as the dispatcher serves them: the table a test holds against
// the interface description in resources/Korvane.IKorvane.xml.

/// The properties, in the description's order.
std::span<const MonitorProperty> MonitorProperties();
/// The property called `name` (case-sensitive), or null.
const MonitorProperty* FindMonitorProperty(const QString& name);
/// The methods StartRecording, StartRecordingReplacing and StopRecording.
std::span<const MonitorMethod> MonitorMethods();
/// The arguments of the signal Reading, in order.
std::span<const MonitorArgument> ReadingArguments();

/// The values of `reading` as the signal Reading carries them, in ReadingArguments' order and
/// types.
QVariantList ReadingSignalValues(const KorvaneReading& reading);
/// Every property's value, read through `proxy`.
QVariantMap MonitorPropertyValues(const CKorvaneAppAutoProxy& proxy);
