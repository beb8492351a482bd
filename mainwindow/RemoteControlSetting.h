#pragma once

#include <QString>

/// The "Remote control" setting of the Config dialog: whether the program serves SCPI when it
/// starts without --scpi, where, for whom, and whether only queries. Kept in the settings store
/// (section RemoteControl); the command line's --scpi options win over it.
struct RemoteControlSetting {
    bool enabled = false;
    QString listen; ///< as --scpi= takes it: "" (127.0.0.1:5025), PORT, ADDRESS[:PORT]
    QString allow;  ///< as --scpi-allow takes it: CIDR[,CIDR...]
    bool readOnly = false;

    static RemoteControlSetting Load();
    /// True when it was written.
    bool Save() const;
    bool operator==(const RemoteControlSetting&) const = default;
};
