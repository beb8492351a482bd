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

/// The text of the service file that starts `program` with `arguments` for `service`.
/// Arguments are quoted for the bus's Exec line where they need it.
QString ActivationEntryText(const QString& service, const QString& program,
                            const QStringList& arguments);

/// Writes `<dataFolder>/dbus-1/services/Korvane.Application.service` (starting `program` in
/// automation mode, on the board), `Korvane.SimulatedApplication.service` beside it (the
/// same on the simulated board, for clients that ask for it) and `<dataFolder>/dbus-1/
/// interfaces/Korvane.IKorvane.xml`, each atomically and only when its content differs.
/// Whatever options the user's start had, none goes into an entry. Returns false when a file
/// could not be written; `error` then says which and why.
bool RenewActivationEntry(const QString& dataFolder, const QString& program,
                          QString* error = nullptr);
