// korvanectl: drives the Korvane program through its automation interface on the session bus.
#include "CCtlSession.h"
#include "CKorvaneClient.h"
#include "CtlExitCodes.h"
#include "InterfaceCatalog.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#ifndef KORVANE_VERSION
#define KORVANE_VERSION "unknown"
#endif

namespace {

CtlInterrupt g_interrupt;

extern "C" void OnInterrupt(int signal) {
    if (g_interrupt.waiting) {
        g_interrupt.interrupted = true;
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

const char* const kUsage =
    "Usage: korvanectl COMMAND [OPTIONS]\n"
    "Drives the Korvane program through its automation interface (Korvane.Application on the\n"
    "session bus). Each run starts an instance of the program of its own and holds it until it\n"
    "ends; the instance ends with it unless a user has taken over its window.\n"
    "\n"
    "Commands:\n"
    "  list                 members of Korvane.IKorvane: dispatch id, kind, type, access\n"
    "                       (from the interface description; starts no instance)\n"
    "  search [--start HZ] [--end HZ] [--step HZ] [--step-time S]\n"
    "                       search the input frequency and make it the center frequency;\n"
    "                       prints the center frequency found, or says why the search ended\n"
    "  sweep [--start HZ] [--end HZ] [--samples N] [--time MS] -o FILE.csv\n"
    "                       run a phase sweep, save it as comma-separated values, and\n"
    "                       print the resonance fitted to it (as fit does; when there is\n"
    "                       no fit, the reason goes to standard error)\n"
    "  fit FILE.csv         fit the resonance of a driven damped oscillator to a saved\n"
    "                       sweep and print f0 (Hz), Q and the phase offset (deg), each\n"
    "                       with its standard uncertainty, the rms of the residuals (deg)\n"
    "                       and the points fitted (starts no instance)\n"
    "  watch [--interval MS] [--count N]\n"
    "                       print input frequency, deviation (or phase), lock and status once\n"
    "                       per interval (default: the status check rate) until Ctrl-C\n"
    "  shell [FILE]         run commands on one instance, from FILE, a script on standard\n"
    "                       input, or typed at the prompt (Ctrl-D or quit ends it):\n"
    "                         get NAME            print a property\n"
    "                         set NAME VALUE      write a property\n"
    "                         call METHOD [ARG]   call a method, print its result\n"
    "                         search ..., sweep ..., watch ... as above\n"
    "                         fit [FILE]          fit the instance's last sweep, or FILE\n"
    "                         wait [MS]           wait MS ms, or until no search or sweep runs\n"
    "                         list, help, quit\n"
    "                       Words are separated by blanks; \"double quotes\" group, # starts a\n"
    "                       comment. A script stops at the first line that fails.\n"
    "\n"
    "Option (with any command):\n"
    "  --progress           show progress on standard error even when it is not a terminal\n"
    "\n"
    "Numbers are read and printed with '.' as the decimal point, whatever the locale;\n"
    "apostrophes may group digits (150'000). Booleans: true/false, yes/no, on/off, 1/0.\n"
    "\n"
    "Exit codes:\n"
    "  0    done\n"
    "  1    the instrument did not do it: the search ended without a lock, the sweep did not\n"
    "       start, the file could not be written, fit found no resonance\n"
    "  2    usage: unknown command, option, member or value; a sweep file that cannot be\n"
    "       read or has a bad line\n"
    "  3    the program cannot be reached: no session bus, it cannot be started, it refused\n"
    "       the call, or it went away\n"
    "  130  interrupted by Ctrl-C during a search, sweep or wait (the search or sweep is\n"
    "       aborted); watch ends with 0\n";

int Usage(const QString& message) {
    std::cerr << "korvanectl: " << message.toStdString() << "\n"
              << "Try 'korvanectl --help' for more information.\n";
    return kCtlUsage;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const bool forceProgress = args.removeAll(QStringLiteral("--progress")) > 0;
    if (args.isEmpty()) {
        return Usage(QStringLiteral("no command given"));
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        std::cout << kUsage;
        return kCtlOk;
    }
    if (command == QLatin1String("--version")) {
        std::cout << "korvanectl " << KORVANE_VERSION << "\n";
        return kCtlOk;
    }
    const InterfaceCatalog catalog;
    if (!catalog.Error().isEmpty()) {
        std::cerr << "korvanectl: the interface description is damaged: "
                  << catalog.Error().toStdString() << "\n";
        return kCtlUsage;
    }
    if (command == QLatin1String("list")) {
        if (!args.isEmpty()) {
            return Usage(QStringLiteral("list takes no arguments"));
        }
        std::cout << catalog.ListingText().toStdString();
        return kCtlOk;
    }
    if (command == QLatin1String("fit")) {
        if (args.size() != 1) {
            return Usage(QStringLiteral("fit takes one sweep file"));
        }
        return CCtlSession::FitFile(args.first(), std::cout, std::cerr);
    }
    const bool known = command == QLatin1String("search") || command == QLatin1String("sweep") ||
                       command == QLatin1String("watch") || command == QLatin1String("shell");
    if (!known) {
        return Usage(QStringLiteral("unknown command '%1'").arg(command));
    }
    QFile scriptFile;
    if (command == QLatin1String("shell")) {
        if (args.size() > 1) {
            return Usage(QStringLiteral("shell takes at most one file"));
        }
        if (args.size() == 1) {
            scriptFile.setFileName(args.first());
            if (!scriptFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
                return Usage(QStringLiteral("cannot read %1: %2")
                                 .arg(args.first(), scriptFile.errorString()));
            }
        }
    }

    std::signal(SIGINT, OnInterrupt);
    CKorvaneClient client;
    if (!client.Connect()) {
        std::cerr << "korvanectl: " << client.LastError().toStdString() << "\n";
        return kCtlUnreachable;
    }
    const bool progress = forceProgress || isatty(STDERR_FILENO) != 0;
    CCtlSession session(client, catalog, std::cout, std::cerr, g_interrupt, progress);
    if (command == QLatin1String("search")) {
        return session.Search(args);
    }
    if (command == QLatin1String("sweep")) {
        return session.Sweep(args);
    }
    if (command == QLatin1String("watch")) {
        return session.Watch(args);
    }
    if (scriptFile.isOpen()) {
        QTextStream in(&scriptFile);
        return session.Shell(in, false);
    }
    QTextStream in(stdin);
    return session.Shell(in, isatty(STDIN_FILENO) != 0);
}
