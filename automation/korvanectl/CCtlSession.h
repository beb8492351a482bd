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

/// The options of search, checked (frequencies in Hz, the step time in seconds).
struct SearchOptions {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> step;
    std::optional<double> stepTime;
};

/// The options of sweep, checked (frequencies in Hz, the time per point in ms); `file` is an
/// absolute path in a folder that exists and can be written.
struct SweepOptions {
    std::optional<double> start;
    std::optional<double> end;
    std::optional<long long> samples;
    std::optional<long long> timeMs;
    QString file;
};

/// The options of record, checked: the seconds to record (none: until Ctrl-C) and the file, an
/// absolute path in a folder that exists and can be written.
struct RecordOptions {
    std::optional<double> durationS;
    QString file;
    /// --force: an existing file is replaced (never one another recording writes to).
    bool replace = false;
    /// No --output: the file is named after the time, with "-2", "-3", ... added when a file
    /// of that name exists already.
    bool defaultName = false;
};

/// The commands of korvanectl on one held instance: search, sweep, watch, record, and the lines
/// of a shell script (get, set, call, search, sweep, watch, record, wait, list). Results go to
/// `out`, progress and errors to `err`. Every command returns an exit code of CtlExitCodes.h.
class CCtlSession {
public:
    /// Reads and checks the options of search, before anything touches an instance; nothing
    /// and the reason in `why` when one cannot be taken.
    static std::optional<SearchOptions> ParseSearch(const QStringList& options, QString* why);
    /// The same for sweep; a relative output file is taken against the working folder.
    static std::optional<SweepOptions> ParseSweep(const QStringList& options, QString* why);
    /// The same for record: --duration above 0 s, --output (-o) as sweep's, by default
    /// korvane-YYYYMMDD-HHMMSS.csv (local time) in the working folder.
    static std::optional<RecordOptions> ParseRecord(const QStringList& options, QString* why);

    /// `interrupt` is polled while a command waits. `progress` shows a progress line on `err`
    /// (a terminal), redrawn in place.
    CCtlSession(CKorvaneClient& client, const InterfaceCatalog& catalog, std::ostream& out,
                std::ostream& err, CtlInterrupt& interrupt, bool progress);

    /// Checks the options, then searches (ParseSearch, Search(SearchOptions)).
    int Search(const QStringList& options);
    /// Sets the search range and step, searches and prints the center frequency found.
    int Search(const SearchOptions& options);
    /// Checks the options, then sweeps (ParseSweep, Sweep(SweepOptions)).
    int Sweep(const QStringList& options);
    /// Sets the sweep range (in one call) and the points, checks that the instance holds them,
    /// sweeps, saves the file and prints the fit.
    int Sweep(const SweepOptions& options);
    int Watch(const QStringList& options);
    /// Checks the options, then records (ParseRecord, Record(RecordOptions)).
    int Record(const QStringList& options);
    /// Records the readings to the file for the duration, or until Ctrl-C (which ends it as
    /// the duration does), stops the recording and prints the file and the number of
    /// readings: kCtlOk. A recording that ends on its own (a full disk) is kCtlFailed with the
    /// instance's reason, as is one that did not reach the file completely.
    int Record(const RecordOptions& options);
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
    /// first line that fails (an error, or a method that returns false) and returns its code;
    /// interactively every error is shown, the shell goes on, a prompt is shown before each
    /// line, and the code of the last line that failed is returned (kCtlOk when none did).
    int Shell(QTextStream& in, bool interactive);

    /// Fits the sweep file at `path` and prints the fit on `out`: kCtlOk, kCtlFailed when
    /// there is no fit, kCtlUsage when the file cannot be read or has a bad line. Needs no
    /// instance. `where` prefixes the error messages.
    static int FitFile(const QString& path, std::ostream& out, std::ostream& err,
                       const QString& where = QString());

    /// Poll period of search, sweep and wait, in ms.
    void SetPollPeriod(int ms) { m_pollMs = ms; }

private:
    /// Why the last write or call was refused, from Korvane.Settings.LastRefusal, as
    /// "refused: REASON (Korvane.Error.NAME)"; "" when it was not refused.
    QString RefusalReason();
    int Failed(int code, const QString& message);
    /// The client's last failure as an exit code, said on `err` after `what` (a member name).
    int ClientFailure(const QString& what = QString());
    /// kCtlOk when the port is open and the board answers; otherwise says so for `command`.
    int RequireBoard(const QString& command);
    /// Sets `property` to `value`; kCtlOk or the client's failure.
    int SetProperty(const QString& property, const QVariant& value);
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
