#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <iosfwd>
#include <optional>

class CKorvaneClient;
class InterfaceCatalog;
class QTextStream;

/// What Ctrl-C does: while a command waits (`waiting`), it sets `interrupted` and the command
/// ends early; otherwise it ends korvanectl.
struct CtlInterrupt {
    std::atomic<bool> interrupted{false};
    std::atomic<bool> waiting{false};
};

/// The commands of korvanectl on one held instance: search, sweep, watch, and the lines of a
/// shell script (get, set, call, search, sweep, watch, wait, list). Results go to `out`,
/// progress and errors to `err`. Every command returns an exit code of CtlExitCodes.h.
class CCtlSession {
public:
    /// `interrupt` is polled while a command waits. `progress` shows a progress line on `err`
    /// (a terminal), redrawn in place.
    CCtlSession(CKorvaneClient& client, const InterfaceCatalog& catalog, std::ostream& out,
                std::ostream& err, CtlInterrupt& interrupt, bool progress);

    int Search(const QStringList& options);
    int Sweep(const QStringList& options);
    int Watch(const QStringList& options);
    int Wait(const QStringList& options);
    /// "fit": the resonance fitted to the instance's last sweep; "fit FILE": to a sweep file.
    int Fit(const QStringList& words);
    int Get(const QStringList& words);
    int Set(const QStringList& words);
    int Call(const QStringList& words);

    /// Runs one shell line; sets `quit` for "quit" and "exit". Blank lines and comments do
    /// nothing.
    int RunLine(const QString& line, bool& quit);
    /// Runs lines from `in` until its end or "quit". A script (not `interactive`) stops at the
    /// first line that fails and returns its code; interactively every error is shown, the
    /// shell goes on, and a prompt is shown before each line.
    int Shell(QTextStream& in, bool interactive);

    /// Fits the sweep file at `path` and prints the fit on `out`: kCtlOk, kCtlFailed when
    /// there is no fit, kCtlUsage when the file cannot be read or has a bad line. Needs no
    /// instance. `where` prefixes the error messages.
    static int FitFile(const QString& path, std::ostream& out, std::ostream& err,
                       const QString& where = QString());

    /// Poll period of search, sweep and wait, in ms.
    void SetPollPeriod(int ms) { m_pollMs = ms; }

private:
    int Failed(int code, const QString& message);
    int ClientFailure();
    /// Sets the properties named by `options` ("--start" → "SearchStartFrq", ...), parsed as
    /// their member types. Returns kCtlOk or an error code.
    int ApplyOptions(const QStringList& options,
                     const std::function<QString(const QString& option)>& propertyOf,
                     QString* outputFile, QStringList* rest);
    /// Waits until `running` is false, showing `progress(elapsed ms)`; returns kCtlOk,
    /// kCtlInterrupted or an error code.
    int WaitWhile(const std::function<std::optional<bool>()>& running,
                  const std::function<QString(double elapsedMs)>& progress);
    void ShowProgress(const QString& text);
    void EndProgress();
    void Pause(int ms);
    /// Fits the instance's sweep and prints the fit. With `required` false, no fit is only
    /// said on the error stream and is not a failure.
    int FitInstanceSweep(bool required);

    CKorvaneClient& m_client;
    const InterfaceCatalog& m_catalog;
    std::ostream& m_out;
    std::ostream& m_err;
    CtlInterrupt& m_interrupt;
    bool m_progress;
    bool m_progressShown = false;
    QString m_where; ///< "line N: " while a script runs
    int m_pollMs = 100;
};
