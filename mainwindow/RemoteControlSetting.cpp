#include "RemoteControlSetting.h"

#include "CSettingsStore.h"

namespace {

const QString kSection = QStringLiteral("RemoteControl");

CSettingsStore Store() {
    return CSettingsStore(QStringLiteral("Wendmark"), QStringLiteral("Korvane"));
}

} // namespace

RemoteControlSetting RemoteControlSetting::Load() {
    const CSettingsStore store = Store();
    RemoteControlSetting setting;
    setting.enabled = store.ReadInt(kSection, QStringLiteral("Enabled"), 0) != 0;
    setting.listen = store.ReadString(kSection, QStringLiteral("Listen"), QString());
    setting.allow = store.ReadString(kSection, QStringLiteral("Allow"), QString());
    setting.readOnly = store.ReadInt(kSection, QStringLiteral("ReadOnly"), 0) != 0;
    return setting;
}

bool RemoteControlSetting::Save() const {
    const CSettingsStore store = Store();
    return store.WriteInt(kSection, QStringLiteral("Enabled"), enabled ? 1 : 0) &&
           store.WriteString(kSection, QStringLiteral("Listen"), listen) &&
           store.WriteString(kSection, QStringLiteral("Allow"), allow) &&
           store.WriteInt(kSection, QStringLiteral("ReadOnly"), readOnly ? 1 : 0);
}
