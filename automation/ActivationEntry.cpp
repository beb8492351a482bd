#include "ActivationEntry.h"

#include "AutomationNames.h"
#include "InterfaceDescription.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

/// Quotes `arg` for an Exec line, which the bus splits like a shell does.
QString QuoteExecArgument(const QString& arg) {
    static const QString kPlain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=/.,:@%");
    bool plain = !arg.isEmpty();
    for (const QChar c : arg) {
        if (!kPlain.contains(c)) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return arg;
    }
    QString quoted = arg;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool WriteIfDifferent(const QString& path, const QByteArray& content, QString* error) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) {
        return true;
    }
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error) {
            *error = QStringLiteral("cannot create the folder of %1").arg(path);
        }
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        if (error) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

} // namespace

QString UserDataFolder() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) {
        return xdg;
    }
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString ActivationEntryText(const QString& service, const QString& program,
                            const QStringList& arguments) {
    QStringList exec{QuoteExecArgument(program)};
    for (const QString& arg : arguments) {
        exec << QuoteExecArgument(arg);
    }
    return QStringLiteral("# Written by Korvane when a user starts it; starts the program for\n"
                          "# automation clients.\n"
                          "[D-BUS Service]\n"
                          "Name=%1\n"
                          "Exec=%2\n")
        .arg(service, exec.join(QLatin1Char(' ')));
}

bool RenewActivationEntry(const QString& dataFolder, const QString& program, QString* error) {
    const QString services = dataFolder + QStringLiteral("/dbus-1/services/");
    const QString description = dataFolder + QStringLiteral("/dbus-1/interfaces/") +
                                QLatin1String(kAutomationInterface) + QStringLiteral(".xml");
    const struct {
        const char* service;
        QStringList arguments;
    } entries[] = {
        {kAutomationService, {QStringLiteral("-Automation")}},
        {kSimulatedAutomationService, {QStringLiteral("-Automation"), QStringLiteral("--simulate")}},
    };
    bool ok = true;
    for (const auto& entry : entries) {
        const QString service = QLatin1String(entry.service);
        ok = WriteIfDifferent(services + service + QStringLiteral(".service"),
                              ActivationEntryText(service, program, entry.arguments).toUtf8(),
                              error) &&
             ok;
    }
    return WriteIfDifferent(description, InterfaceDescriptionXml().toUtf8(), error) && ok;
}
