#pragma once

#include <QString>
#include <QStringList>

// The registration of the automation server with the session bus: the activation entry (a
// D-Bus service file for Korvane.Application) and the interface description, both in the
// user's data folder, where the session bus looks first. A user start writes them again, so
// that a damaged or outdated registration is repaired; files that are already right are not
// touched.

/// $XDG_DATA_HOME (when set and absolute), else ~/.local/share.
QString UserDataFolder();

/// The text of the service file that starts `program` with `arguments` for Korvane.Application.
/// Arguments are quoted for the bus's Exec line where they need it.
QString ActivationEntryText(const QString& program, const QStringList& arguments);

/// Writes `<dataFolder>/dbus-1/services/Korvane.Application.service` (starting `program` in
/// automation mode, with `extraArguments`) and `<dataFolder>/dbus-1/interfaces/
/// Korvane.IKorvane.xml`, each atomically and only when its content differs. Returns false
/// when a file could not be written; `error` then says which and why.
bool RenewActivationEntry(const QString& dataFolder, const QString& program,
                          const QStringList& extraArguments, QString* error = nullptr);
