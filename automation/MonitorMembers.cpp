#include "MonitorMembers.h"

#include "AutomationNames.h"
#include "CKorvaneAppAutoProxy.h"
#include "KorvaneReading.h"

#include <array>

namespace {

using P = CKorvaneAppAutoProxy;

const std::array<MonitorProperty, 5> kProperties = {{
    {"Recording", "b", [](const P& p) { return QVariant(p.GetRecording()); }},
    {"RecordingPath", "s",
     [](const P& p) { return QVariant(QString::fromStdString(p.GetRecordingPath())); }},
    {"RecordedReadings", "t",
     [](const P& p) { return QVariant::fromValue<qulonglong>(p.GetRecordedReadings()); }},
    {"RecordingError", "s",
     [](const P& p) { return QVariant(QString::fromStdString(p.GetRecordingError())); }},
    {kSimulatedProperty, "b", [](const P& p) { return QVariant(p.GetSimulated()); }},
}};

const std::array<MonitorArgument, 9> kReadingArguments = {{
    {"time", "d"},
    {"utc", "x"},
    {"inputFrq", "d"},
    {"pllFrq", "d"},
    {"shift", "d"},
    {"phase", "d"},
    {"locked", "b"},
    {"gainCheck", "n"},
    {"connected", "b"},
}};

const std::array<MonitorArgument, 1> kStartParameters = {{{"path", "s"}}};
const std::array<MonitorArgument, 2> kStopResults = {{{"complete", "b"}, {"readings", "t"}}};

const std::array<MonitorMethod, 3> kMethods = {{
    {kStartRecordingMethod, kStartParameters, {}},
    {kStartRecordingReplacingMethod, kStartParameters, {}},
    {kStopRecordingMethod, {}, kStopResults},
}};

} // namespace

std::span<const MonitorProperty> MonitorProperties() {
    return kProperties;
}

const MonitorProperty* FindMonitorProperty(const QString& name) {
    for (const MonitorProperty& property : kProperties) {
        if (name == QLatin1String(property.name)) {
            return &property;
        }
    }
    return nullptr;
}

std::span<const MonitorMethod> MonitorMethods() {
    return kMethods;
}

std::span<const MonitorArgument> ReadingArguments() {
    return kReadingArguments;
}

QVariantList ReadingSignalValues(const KorvaneReading& reading) {
    return {reading.timeS,
            QVariant::fromValue<qlonglong>(reading.utcMs),
            reading.inputFrqHz,
            reading.pllFrqHz,
            reading.shiftHz,
            reading.phaseDeg,
            reading.locked != 0,
            QVariant::fromValue<short>(
                static_cast<short>(reading.gainCheck < 0 ? -1 : (reading.gainCheck > 0 ? 1 : 0))),
            reading.connected != 0};
}

QVariantMap MonitorPropertyValues(const CKorvaneAppAutoProxy& proxy) {
    QVariantMap values;
    for (const MonitorProperty& property : kProperties) {
        values.insert(QLatin1String(property.name), property.read(proxy));
    }
    return values;
}
