#include "CCtlSession.h"

#include "CKorvaneClient.h"
#include "CtlExitCodes.h"
#include "CtlText.h"
#include "InterfaceCatalog.h"
#include "ReadoutFormat.h"
#include "ResonanceFitter.h"
#include "SweepCsv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

namespace {

using CtlText::FormatDouble;
using CtlText::FormatFixed;

/// Options of search and sweep, and the property each one sets.
const std::map<QString, QString> kSearchOptions = {
    {QStringLiteral("--start"), QStringLiteral("SearchStartFrq")},
    {QStringLiteral("--end"), QStringLiteral("SearchEndFrq")},
    {QStringLiteral("--step"), QStringLiteral("SearchStepFrq")},
    {QStringLiteral("--step-time"), QStringLiteral("SearchStepTime")},
};
const std::map<QString, QString> kSweepOptions = {
    {QStringLiteral("--start"), QStringLiteral("PhaseSweepStartFrq")},
    {QStringLiteral("--end"), QStringLiteral("PhaseSweepEndFrq")},
    {QStringLiteral("--samples"), QStringLiteral("PhaseSweepSamples")},
    {QStringLiteral("--time"), QStringLiteral("PhaseSweepTimePerSample")},
};

QString PropertyOf(const std::map<QString, QString>& table, const QString& option) {
    const auto it = table.find(option);
    return it == table.end() ? QString() : it->second;
}

std::string Text(const QString& text) {
    return text.toStdString();
}

std::optional<bool> AsBool(const std::optional<QVariant>& value) {
    return value ? std::optional<bool>(value->toBool()) : std::nullopt;
}

/// "[#####.....]  50%" for a fraction of 0 to 1.
QString Bar(double fraction) {
    constexpr int kWidth = 30;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kWidth);
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) +
           QString(kWidth - filled, QLatin1Char('.')) +
           QStringLiteral("] %1%").arg(static_cast<int>(fraction * 100.0), 3);
}

} // namespace

CCtlSession::CCtlSession(CKorvaneClient& client, const InterfaceCatalog& catalog, std::ostream& out,
                         std::ostream& err, CtlInterrupt& interrupt, bool progress)
    : m_client(client), m_catalog(catalog), m_out(out), m_err(err), m_interrupt(interrupt),
      m_progress(progress) {}

int CCtlSession::Failed(int code, const QString& message) {
    EndProgress();
    m_err << "korvanectl: " << Text(m_where) << Text(message) << std::endl;
    return code;
}

int CCtlSession::ClientFailure() {
    const int code = m_client.LastFailure() == CKorvaneClient::Failure::BadArgument
                         ? kCtlUsage
                         : kCtlUnreachable;
    return Failed(code, m_client.LastError());
}

void CCtlSession::ShowProgress(const QString& text) {
    if (!m_progress) {
        return;
    }
    m_err << '\r' << Text(text) << "\x1b[K" << std::flush;
    m_progressShown = true;
}

void CCtlSession::EndProgress() {
    if (m_progressShown) {
        m_err << std::endl;
        m_progressShown = false;
    }
}

void CCtlSession::Pause(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!m_interrupt.interrupted && timer.elapsed() < ms) {
        QThread::msleep(
            static_cast<unsigned long>(std::clamp<qint64>(ms - timer.elapsed(), 1, 50)));
    }
}

int CCtlSession::ApplyOptions(const QStringList& options,
                              const std::function<QString(const QString&)>& propertyOf,
                              QString* outputFile, QStringList* rest) {
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString option = options.at(i);
        QString value;
        bool hasValue = false;
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (option.startsWith(QLatin1String("--")) && equals > 0) {
            value = option.mid(equals + 1);
            option = option.left(equals);
            hasValue = true;
        }
        const bool isOutput =
            outputFile && (option == QLatin1String("-o") || option == QLatin1String("--output"));
        const QString property = isOutput ? QString() : propertyOf(option);
        if (!isOutput && property.isEmpty()) {
            if (option.startsWith(QLatin1Char('-'))) {
                return Failed(kCtlUsage, QStringLiteral("unknown option %1").arg(option));
            }
            rest->append(options.at(i));
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= options.size()) {
                return Failed(kCtlUsage, QStringLiteral("%1 needs a value").arg(option));
            }
            value = options.at(++i);
        }
        if (isOutput) {
            *outputFile = value;
            continue;
        }
        const CatalogMember* member = m_catalog.Find(property);
        QString why;
        const auto typed = member ? CtlText::ParseValue(value, member->type, &why) : std::nullopt;
        if (!typed) {
            return Failed(kCtlUsage, QStringLiteral("%1: %2").arg(option, why));
        }
        if (!m_client.Set(property, *typed)) {
            return ClientFailure();
        }
    }
    return kCtlOk;
}

int CCtlSession::WaitWhile(const std::function<std::optional<bool>()>& running,
                           const std::function<QString(double)>& progress) {
    m_interrupt.interrupted = false;
    m_interrupt.waiting = true;
    QElapsedTimer timer;
    timer.start();
    int code = kCtlOk;
    while (true) {
        const std::optional<bool> busy = running();
        if (!busy) {
            code = ClientFailure();
            break;
        }
        if (!*busy) {
            break;
        }
        if (m_interrupt.interrupted) {
            code = kCtlInterrupted;
            break;
        }
        ShowProgress(progress(static_cast<double>(timer.elapsed())));
        Pause(m_pollMs);
    }
    m_interrupt.waiting = false;
    EndProgress();
    return code;
}

// --- search ---------------------------------------------------------------------------------

int CCtlSession::Search(const QStringList& options) {
    QStringList rest;
    const auto property = [](const QString& o) { return PropertyOf(kSearchOptions, o); };
    if (const int code = ApplyOptions(options, property, nullptr, &rest); code != kCtlOk) {
        return code;
    }
    if (!rest.isEmpty()) {
        return Failed(kCtlUsage, QStringLiteral("search: unexpected '%1'").arg(rest.first()));
    }
    const double start = m_client.GetDouble(QStringLiteral("SearchStartFrq"));
    const double end = m_client.GetDouble(QStringLiteral("SearchEndFrq"));
    const double step = m_client.GetDouble(QStringLiteral("SearchStepFrq"), 1.0);
    const double stepTime = m_client.GetDouble(QStringLiteral("SearchStepTime"));
    const auto before = m_client.Get(QStringLiteral("PLLCenterFrq"));
    if (!before) {
        return ClientFailure();
    }
    const auto started = m_client.Call(QStringLiteral("SearchCenterFrqStart"));
    if (!started) {
        return ClientFailure();
    }
    if (!started->toBool()) {
        return Failed(kCtlFailed,
                      QStringLiteral("the search did not start: a search or a sweep is running"));
    }
    // Longest possible search: every step up to the end, then ten readings to average.
    const double steps = step > 0.0 ? std::max(0.0, std::floor((end - start) / step)) + 1.0 : 1.0;
    const double worstMs = steps * stepTime * 1000.0 + 1100.0;
    const int code =
        WaitWhile([this] { return AsBool(m_client.Get(QStringLiteral("IsSearching"))); },
                  [&](double elapsedMs) {
                      return QStringLiteral("Searching %1 to %2 Hz in %3 Hz steps  %4  %5 s")
                          .arg(QString::fromStdString(FormatDouble(start)),
                               QString::fromStdString(FormatDouble(end)),
                               QString::fromStdString(FormatDouble(step)), Bar(elapsedMs / worstMs),
                               QString::fromStdString(FormatFixed(elapsedMs / 1000.0, 1)));
                  });
    if (code == kCtlInterrupted) {
        m_client.Call(QStringLiteral("SearchCenterFrqAbort"));
        return Failed(kCtlInterrupted, QStringLiteral("interrupted: the search was aborted"));
    }
    if (code != kCtlOk) {
        return code;
    }
    const auto after = m_client.Get(QStringLiteral("PLLCenterFrq"));
    if (!after) {
        return ClientFailure();
    }
    if (after->toDouble() != before->toDouble()) {
        m_out << FormatDouble(after->toDouble()) << std::endl;
        return kCtlOk;
    }
    if (!m_client.GetBool(QStringLiteral("IsConnected"))) {
        return Failed(kCtlFailed,
                      QStringLiteral("the search ended: the parallel port is not open"));
    }
    if (!m_client.GetBool(QStringLiteral("IsCommunicationUp"))) {
        return Failed(kCtlFailed, QStringLiteral("the search ended: the board does not answer"));
    }
    return Failed(kCtlFailed,
                  QStringLiteral("the search ended without a lock: no input found from %1 to %2 "
                                 "Hz (or the search was stopped in the program)")
                      .arg(QString::fromStdString(FormatDouble(start)),
                           QString::fromStdString(FormatDouble(end))));
}

// --- sweep ----------------------------------------------------------------------------------

int CCtlSession::Sweep(const QStringList& options) {
    QString file;
    QStringList rest;
    const auto property = [](const QString& o) { return PropertyOf(kSweepOptions, o); };
    if (const int code = ApplyOptions(options, property, &file, &rest); code != kCtlOk) {
        return code;
    }
    if (!rest.isEmpty()) {
        return Failed(kCtlUsage, QStringLiteral("sweep: unexpected '%1'").arg(rest.first()));
    }
    if (file.isEmpty()) {
        return Failed(kCtlUsage, QStringLiteral("sweep needs -o FILE.csv"));
    }
    // The program writes the file; it does not share our working folder.
    const QString path = QFileInfo(file).absoluteFilePath();
    const int samples = m_client.GetInt(QStringLiteral("PhaseSweepSamples"));
    const int perSample = m_client.GetInt(QStringLiteral("PhaseSweepTimePerSample"));
    const auto started = m_client.Call(QStringLiteral("PhaseSweepStart"));
    if (!started) {
        return ClientFailure();
    }
    if (!started->toBool()) {
        return Failed(kCtlFailed, QStringLiteral("the sweep did not start: a search or a sweep "
                                                 "is running, or the port was never opened"));
    }
    // The sweep takes one period per point and one more, then 100 ms to end.
    const double expectedMs = (samples + 1.0) * perSample + 100.0;
    const int code =
        WaitWhile([this] { return AsBool(m_client.Get(QStringLiteral("IsPhaseSweepMeasuring"))); },
                  [&](double elapsedMs) {
                      return QStringLiteral("Sweeping %1 points  %2")
                          .arg(samples)
                          .arg(Bar(std::min(elapsedMs / expectedMs, 0.99)));
                  });
    if (code == kCtlInterrupted) {
        m_client.Call(QStringLiteral("PhaseSweepAbort"));
        return Failed(kCtlInterrupted,
                      QStringLiteral("interrupted: the sweep was aborted, nothing saved"));
    }
    if (code != kCtlOk) {
        return code;
    }
    const auto saved = m_client.Call(QStringLiteral("PhaseSweepSave"), {path});
    if (!saved) {
        return ClientFailure();
    }
    if (!saved->toBool()) {
        return Failed(kCtlFailed,
                      QStringLiteral("the sweep results could not be written to %1").arg(path));
    }
    if (m_progress) {
        m_err << "korvanectl: sweep saved to " << Text(path) << std::endl;
    }
    return FitInstanceSweep(false);
}

// --- fit ------------------------------------------------------------------------------------

int CCtlSession::Fit(const QStringList& words) {
    if (words.size() > 1) {
        return Failed(kCtlUsage, QStringLiteral("usage: fit [FILE.csv]"));
    }
    if (words.size() == 1) {
        return FitFile(words.first(), m_out, m_err, m_where);
    }
    return FitInstanceSweep(true);
}

int CCtlSession::FitInstanceSweep(bool required) {
    const auto values = m_client.CallAnalysis(QStringLiteral("FitPhaseSweep"));
    if (!values) {
        if (m_client.LastFailure() != CKorvaneClient::Failure::NoResult) {
            return ClientFailure();
        }
        const QString reason = QStringLiteral("no fit: %1").arg(m_client.LastError());
        if (required) {
            return Failed(kCtlFailed, reason);
        }
        m_err << "korvanectl: " << Text(m_where) << Text(reason) << std::endl;
        return kCtlOk;
    }
    const std::optional<CtlText::FitReport> fit = CtlText::FitReportFromReply(*values);
    if (!fit) {
        return Failed(kCtlUnreachable,
                      QStringLiteral("the program answered the fit with values it should not"));
    }
    m_out << CtlText::FormatFit(*fit) << std::flush;
    return kCtlOk;
}

int CCtlSession::FitFile(const QString& path, std::ostream& out, std::ostream& err,
                         const QString& where) {
    const SweepCsv::ReadResult file = SweepCsv::Read(QFile::encodeName(path).toStdString());
    if (!file.ok) {
        // A file that cannot be opened names itself in the error already.
        err << "korvanectl: " << Text(where) << (file.line == 0 ? std::string() : Text(path) + ": ")
            << file.error << std::endl;
        return kCtlUsage;
    }
    const ResonanceFit fit =
        ResonanceFitter().FitDegrees(file.table.frequencies, file.table.phasesDegrees);
    if (!fit.Ok()) {
        err << "korvanectl: " << Text(where) << Text(path) << ": no fit: " << fit.reason
            << std::endl;
        return kCtlFailed;
    }
    out << CtlText::FormatFit(CtlText::FitReportFromFit(fit)) << std::flush;
    return kCtlOk;
}

// --- watch and wait ---------------------------------------------------------------------------

int CCtlSession::Watch(const QStringList& options) {
    std::optional<long long> interval;
    long long count = 0;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const QString option = options.at(i);
        if ((option == QLatin1String("--interval") || option == QLatin1String("--count")) &&
            i + 1 < options.size()) {
            const auto n = CtlText::ParseInteger(
                options.at(++i), option == QLatin1String("--count") ? 0 : 1, 3600000);
            if (!n) {
                return Failed(
                    kCtlUsage,
                    QStringLiteral("%1: '%2' is not a valid number").arg(option, options.at(i)));
            }
            (option == QLatin1String("--count") ? count : interval.emplace()) = *n;
        } else {
            return Failed(kCtlUsage, QStringLiteral("watch: unexpected '%1'").arg(option));
        }
    }
    if (!interval) {
        const int rate = m_client.GetInt(QStringLiteral("StatusCheckRate"), 300);
        interval = rate > 0 ? rate : 300;
    }
    m_interrupt.interrupted = false;
    m_interrupt.waiting = true;
    int code = kCtlOk;
    for (long long shown = 0; count == 0 || shown < count; ++shown) {
        if (shown > 0) {
            Pause(static_cast<int>(*interval));
        }
        if (m_interrupt.interrupted) {
            break;
        }
        const auto values = m_client.GetAll();
        if (!values) {
            code = ClientFailure();
            break;
        }
        const QVariantMap& v = *values;
        ReadoutValues readout;
        readout.connected = v.value(QStringLiteral("IsConnected")).toBool();
        readout.communicationUp = v.value(QStringLiteral("IsCommunicationUp")).toBool();
        readout.locked = v.value(QStringLiteral("IsLocked")).toBool();
        readout.inputGainCheck = v.value(QStringLiteral("InputGainCheck")).toInt();
        const bool pllMode = v.value(QStringLiteral("OperatingMode")).toInt() == 0;
        m_out << "input " << FormatFixed(v.value(QStringLiteral("CurrentInputFrq")).toDouble(), 2)
              << " Hz  ";
        if (pllMode) {
            m_out << "deviation "
                  << FormatFixed(v.value(QStringLiteral("CurrentPLLFrq")).toDouble(), 2) << " Hz  ";
        } else {
            const double phase = v.value(QStringLiteral("CurrentInputPhase")).toDouble();
            m_out << "phase " << FormatFixed(phase * kDegreesPerRadian, 2) << " deg  ";
        }
        m_out << (readout.locked ? "locked  " : "unlocked  ") << BuildReadout(readout).status
              << std::endl;
    }
    m_interrupt.waiting = false;
    return code;
}

int CCtlSession::Wait(const QStringList& options) {
    if (options.size() > 1) {
        return Failed(kCtlUsage, QStringLiteral("wait takes at most one value, in ms"));
    }
    if (options.size() == 1) {
        const auto ms = CtlText::ParseInteger(options.first(), 0, 3600000);
        if (!ms) {
            return Failed(kCtlUsage,
                          QStringLiteral("wait: '%1' is not a time in ms").arg(options.first()));
        }
        m_interrupt.interrupted = false;
        m_interrupt.waiting = true;
        Pause(static_cast<int>(*ms));
        m_interrupt.waiting = false;
        return m_interrupt.interrupted ? kCtlInterrupted : kCtlOk;
    }
    return WaitWhile(
        [this]() -> std::optional<bool> {
            const auto searching = m_client.Get(QStringLiteral("IsSearching"));
            const auto sweeping = m_client.Get(QStringLiteral("IsPhaseSweepMeasuring"));
            if (!searching || !sweeping) {
                return std::nullopt;
            }
            return searching->toBool() || sweeping->toBool();
        },
        [](double elapsedMs) {
            return QStringLiteral("Waiting  %1 s")
                .arg(QString::fromStdString(FormatFixed(elapsedMs / 1000.0, 1)));
        });
}

// --- get, set, call -------------------------------------------------------------------------

int CCtlSession::Get(const QStringList& words) {
    if (words.size() != 1) {
        return Failed(kCtlUsage, QStringLiteral("usage: get NAME"));
    }
    const CatalogMember* member = m_catalog.Find(words.first());
    if (!member || !member->isProperty) {
        return Failed(kCtlUsage,
                      QStringLiteral("no property '%1' (see korvanectl list)").arg(words.first()));
    }
    const auto value = m_client.Get(member->name);
    if (!value) {
        return ClientFailure();
    }
    m_out << CtlText::FormatValue(*value) << std::endl;
    return kCtlOk;
}

int CCtlSession::Set(const QStringList& words) {
    if (words.size() != 2) {
        return Failed(kCtlUsage, QStringLiteral("usage: set NAME VALUE"));
    }
    const CatalogMember* member = m_catalog.Find(words.first());
    if (!member || !member->isProperty) {
        return Failed(kCtlUsage,
                      QStringLiteral("no property '%1' (see korvanectl list)").arg(words.first()));
    }
    QString why;
    const auto value = CtlText::ParseValue(words.at(1), member->type, &why);
    if (!value) {
        return Failed(kCtlUsage, QStringLiteral("%1: %2").arg(member->name, why));
    }
    if (!member->writable) {
        m_err << "korvanectl: " << Text(m_where) << Text(member->name)
              << " is read-only: the write changes nothing" << std::endl;
    }
    return m_client.Set(member->name, *value) ? kCtlOk : ClientFailure();
}

int CCtlSession::Call(const QStringList& words) {
    if (words.isEmpty()) {
        return Failed(kCtlUsage, QStringLiteral("usage: call METHOD [ARGUMENT]"));
    }
    const CatalogMember* member = m_catalog.Find(words.first());
    if (!member || member->isProperty) {
        return Failed(kCtlUsage,
                      QStringLiteral("no method '%1' (see korvanectl list)").arg(words.first()));
    }
    const qsizetype expected = member->parameter.isEmpty() ? 0 : 1;
    if (words.size() - 1 != expected) {
        return Failed(kCtlUsage, expected
                                     ? QStringLiteral("%1 takes one argument, %2 (%3)")
                                           .arg(member->name, member->parameter,
                                                InterfaceCatalog::TypeName(member->parameterType))
                                     : QStringLiteral("%1 takes no argument").arg(member->name));
    }
    QVariantList args;
    if (expected) {
        QString why;
        const auto value = CtlText::ParseValue(words.at(1), member->parameterType, &why);
        if (!value) {
            return Failed(kCtlUsage,
                          QStringLiteral("%1: %2: %3").arg(member->name, member->parameter, why));
        }
        args << *value;
    }
    const auto result = m_client.Call(member->name, args);
    if (!result) {
        return ClientFailure();
    }
    if (result->isValid()) {
        m_out << CtlText::FormatValue(*result) << std::endl;
    }
    return kCtlOk;
}

// --- shell ----------------------------------------------------------------------------------

int CCtlSession::RunLine(const QString& line, bool& quit) {
    QStringList words;
    QString why;
    if (!CtlText::SplitWords(line, words, &why)) {
        return Failed(kCtlUsage, why);
    }
    if (words.isEmpty()) {
        return kCtlOk;
    }
    const QString command = words.takeFirst().toLower();
    if (command == QLatin1String("quit") || command == QLatin1String("exit")) {
        quit = true;
        return kCtlOk;
    }
    if (command == QLatin1String("get")) {
        return Get(words);
    }
    if (command == QLatin1String("set")) {
        return Set(words);
    }
    if (command == QLatin1String("call")) {
        return Call(words);
    }
    if (command == QLatin1String("search")) {
        return Search(words);
    }
    if (command == QLatin1String("sweep")) {
        return Sweep(words);
    }
    if (command == QLatin1String("watch")) {
        return Watch(words);
    }
    if (command == QLatin1String("wait")) {
        return Wait(words);
    }
    if (command == QLatin1String("fit")) {
        return Fit(words);
    }
    if (command == QLatin1String("list")) {
        m_out << Text(m_catalog.ListingText()) << std::flush;
        return kCtlOk;
    }
    if (command == QLatin1String("help")) {
        m_out << "get NAME | set NAME VALUE | call METHOD [ARGUMENT] | search [OPTIONS] |\n"
                 "sweep [OPTIONS] -o FILE | fit [FILE] | watch [--interval MS] [--count N] |\n"
                 "wait [MS] | list | quit\n"
              << std::flush;
        return kCtlOk;
    }
    return Failed(kCtlUsage, QStringLiteral("unknown command '%1' (try help)").arg(command));
}

int CCtlSession::Shell(QTextStream& in, bool interactive) {
    int lineNumber = 0;
    int code = kCtlOk;
    bool quit = false;
    while (!quit) {
        if (interactive) {
            m_err << "korvane> " << std::flush;
        }
        const QString line = in.readLine();
        if (line.isNull()) {
            if (interactive) {
                m_err << std::endl;
            }
            break;
        }
        ++lineNumber;
        m_where = interactive ? QString() : QStringLiteral("line %1: ").arg(lineNumber);
        code = RunLine(line, quit);
        if (code != kCtlOk && !interactive) {
            break;
        }
    }
    m_where.clear();
    return interactive ? kCtlOk : code;
}
