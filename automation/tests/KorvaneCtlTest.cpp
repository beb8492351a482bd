// korvanectl as a user runs it, against instances the private bus starts: its commands, its
// output, its exit codes, and Ctrl-C.
#include "BusFixture.h"
#include "CtlExitCodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <optional>

#ifndef KORVANECTL
#error "KORVANECTL names the program under test"
#endif

namespace {

struct CtlRun {
    int code = -1;
    QString out;
    QString err;
};

class KorvaneCtlTest : public BusFixture {
protected:
    /// The value of the line "NAME = VALUE ..." in korvanectl's fit output.
    static std::optional<double> FitValue(const QString& out, const char* name) {
        const QString prefix = QLatin1String(name) + QStringLiteral(" = ");
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(prefix)) {
                bool ok = false;
                const double value =
                    line.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toDouble(&ok);
                return ok ? std::optional<double>(value) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    /// Runs korvanectl with `args` (and `input` on standard input) to its end.
    CtlRun Ctl(const QStringList& args, const QByteArray& input = QByteArray(),
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(HomePath());
        process.start(QStringLiteral(KORVANECTL), args);
        EXPECT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(120000));
        CtlRun run;
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
};

TEST_F(KorvaneCtlTest, ListAndHelpNeedNoInstance) {
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const CtlRun list = Ctl({QStringLiteral("list")}, {}, noBus);
    EXPECT_EQ(list.code, kCtlOk) << list.err.toStdString();
    EXPECT_EQ(list.out.count(QLatin1Char('\n')), 41);
    EXPECT_TRUE(list.out.contains(QLatin1String("PhaseSweepSave(Filename: text)")));

    const CtlRun help = Ctl({QStringLiteral("--help")}, {}, noBus);
    EXPECT_EQ(help.code, kCtlOk);
    for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  130 "}) {
        EXPECT_TRUE(help.out.contains(QLatin1String(code))) << "exit code" << code;
    }
    EXPECT_EQ(Ctl({QStringLiteral("frobnicate")}).code, kCtlUsage);
    EXPECT_EQ(Ctl({}).code, kCtlUsage);
    const CtlRun unreachable = Ctl({QStringLiteral("search")}, {}, noBus);
    EXPECT_EQ(unreachable.code, kCtlUnreachable);
    EXPECT_TRUE(unreachable.err.contains(QLatin1String("session bus")))
        << unreachable.err.toStdString();
}

TEST_F(KorvaneCtlTest, AShellScriptRunsOnOneInstance) {
    const QByteArray script = "# edge cases, one instance\n"
                              "set SearchStepTime 0.5\n"
                              "get SearchStepTime\n"
                              "set searchsteptime 0.0005\n"
                              "get SearchStepTime\n"
                              "set PLLLockRangeSel 300\n"
                              "get PLLLockRangeSel\n"
                              "set PLLCenterFrq 149'900\n"
                              "get PLLCenterFrq\n"
                              "set IsLocked true\n"
                              "call SaveConfig \"Bench 2\"\n"
                              "call GetPhaseSweepResultAt -1\n"
                              "call SearchCenterFrqAbort\n"
                              "get OutputPosPolarity\n";
    QProcessEnvironment german = QProcessEnvironment::systemEnvironment();
    german.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    const CtlRun run = Ctl({QStringLiteral("shell")}, script, german);
    EXPECT_EQ(run.code, kCtlOk) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << run.out.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("0.5"));
    EXPECT_EQ(lines.at(1), QStringLiteral("0.002"));
    EXPECT_EQ(lines.at(2), QStringLiteral("3"));
    EXPECT_NEAR(lines.at(3).toDouble(), 149900.0, 0.01) << "a '.' whatever the locale";
    EXPECT_EQ(lines.at(4), QStringLiteral("true"));
    EXPECT_EQ(lines.at(5), QStringLiteral("0"));
    EXPECT_EQ(lines.at(6), QStringLiteral("true"));
    EXPECT_TRUE(run.err.contains(QLatin1String("IsLocked is read-only")));
    EXPECT_FALSE(ProfileValue("Bench 2", "CenterFrq").isEmpty());
}

TEST_F(KorvaneCtlTest, TwoClientsAtOnceGetAnInstanceEach) {
    // Both ask for the name at the same moment and may be handed the same fresh instance: the
    // one refused asks again and gets a new one.
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
        process->setWorkingDirectory(HomePath());
        process->start(QStringLiteral(KORVANECTL), {QStringLiteral("shell")});
    }
    first.write("set PLLCenterFrq 120000\nwait 300\nget PLLCenterFrq\n");
    second.write("set PLLCenterFrq 130000\nwait 300\nget PLLCenterFrq\n");
    for (QProcess* process : {&first, &second}) {
        process->closeWriteChannel();
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), kCtlOk) << process->readAllStandardError().toStdString();
    }
    EXPECT_NEAR(first.readAllStandardOutput().trimmed().toDouble(), 120000.0, 0.01);
    EXPECT_NEAR(second.readAllStandardOutput().trimmed().toDouble(), 130000.0, 0.01);
}

TEST_F(KorvaneCtlTest, AScriptStopsAtTheFirstBadLine) {
    const QByteArray script = "get IsConnected\n"
                              "set PLLCenterFrq 1,5\n"
                              "call SaveConfig Reached\n";
    const CtlRun run = Ctl({QStringLiteral("shell")}, script);
    EXPECT_EQ(run.code, kCtlUsage);
    EXPECT_TRUE(run.err.contains(QLatin1String("line 2:"))) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("true"));
    EXPECT_TRUE(ProfileValue("Reached", "CenterFrq").isEmpty()) << "nothing after the bad line";

    const CtlRun unknown = Ctl({QStringLiteral("shell")}, "get NoSuchThing\n");
    EXPECT_EQ(unknown.code, kCtlUsage);
    const CtlRun refused = Ctl({QStringLiteral("shell")}, "call LoadConfig\n");
    EXPECT_EQ(refused.code, kCtlUsage);
}

TEST_F(KorvaneCtlTest, SearchPrintsTheCenterFound) {
    // Without a lock first: an instance that starts locked (its last configuration has the
    // center found) goes straight to averaging.
    const CtlRun none =
        Ctl({QStringLiteral("search"), QStringLiteral("--start"), QStringLiteral("200000"),
             QStringLiteral("--end"), QStringLiteral("205000"), QStringLiteral("--step-time"),
             QStringLiteral("0.002")});
    EXPECT_EQ(none.code, kCtlFailed);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_TRUE(none.err.contains(QLatin1String("without a lock"))) << none.err.toStdString();

    const CtlRun found = Ctl({QStringLiteral("search"), QStringLiteral("--start"),
                              QStringLiteral("145000"), QStringLiteral("--end=155000"),
                              QStringLiteral("--step-time"), QStringLiteral("0.005")});
    EXPECT_EQ(found.code, kCtlOk) << found.err.toStdString();
    EXPECT_NEAR(found.out.trimmed().toDouble(), 150000.0, 700.0) << found.out.toStdString();

    EXPECT_EQ(Ctl({QStringLiteral("search"), QStringLiteral("--start")}).code, kCtlUsage);
    EXPECT_EQ(Ctl({QStringLiteral("search"), QStringLiteral("--bogus"), QStringLiteral("1")}).code,
              kCtlUsage);
}

TEST_F(KorvaneCtlTest, SweepSavesTheCsv) {
    const CtlRun run =
        Ctl({QStringLiteral("sweep"), QStringLiteral("--start"), QStringLiteral("148000"),
             QStringLiteral("--end"), QStringLiteral("152000"), QStringLiteral("--samples"),
             QStringLiteral("32"), QStringLiteral("--time"), QStringLiteral("5"),
             QStringLiteral("-o"), QStringLiteral("sweep.csv")});
    EXPECT_EQ(run.code, kCtlOk) << run.err.toStdString();
    QFile csv(HomePath() + QStringLiteral("/sweep.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "written where korvanectl was started";
    const QStringList lines =
        QString::fromLatin1(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 32);
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("148000,")));
    // The resonance fitted to the sweep follows on standard output.
    const std::optional<double> f0 = FitValue(run.out, "f0");
    ASSERT_TRUE(f0) << run.out.toStdString();
    EXPECT_NEAR(*f0, 150000.0, 5.0);
    EXPECT_TRUE(FitValue(run.out, "Q").has_value());
    EXPECT_TRUE(run.out.contains(QLatin1String("\npoints = ")));

    // The same from the saved file, without an instance; in a shell, from the instance too.
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const CtlRun fromFile = Ctl({QStringLiteral("fit"), QStringLiteral("sweep.csv")}, {}, noBus);
    EXPECT_EQ(fromFile.code, kCtlOk) << fromFile.err.toStdString();
    ASSERT_TRUE(FitValue(fromFile.out, "f0"));
    EXPECT_NEAR(*FitValue(fromFile.out, "f0"), *f0, 0.01) << "the file keeps 9 digits";
    const CtlRun shell = Ctl({QStringLiteral("shell")}, "fit\nget IsConnected\n");
    EXPECT_EQ(shell.code, kCtlFailed) << "a fresh instance has no sweep to fit";
    EXPECT_TRUE(shell.err.contains(QLatin1String("line 1: no fit: fewer than 5")))
        << shell.err.toStdString();
    EXPECT_TRUE(shell.out.isEmpty()) << "the script stops there";
    const CtlRun shellAfterSweep =
        Ctl({QStringLiteral("shell")},
            "sweep --start 148000 --end 152000 --samples 32 --time 5 -o b.csv\nfit\nfit b.csv\n");
    EXPECT_EQ(shellAfterSweep.code, kCtlOk) << shellAfterSweep.err.toStdString();
    EXPECT_EQ(shellAfterSweep.out.count(QLatin1String("f0 = ")), 3) << "sweep, fit, fit b.csv";

    EXPECT_EQ(Ctl({QStringLiteral("sweep")}).code, kCtlUsage) << "-o is needed";
    const CtlRun unwritable =
        Ctl({QStringLiteral("sweep"), QStringLiteral("--samples"), QStringLiteral("2"),
             QStringLiteral("--time"), QStringLiteral("2"), QStringLiteral("-o"),
             QStringLiteral("/nonexistent-folder/x.csv")});
    EXPECT_EQ(unwritable.code, kCtlFailed);
    EXPECT_TRUE(unwritable.err.contains(QLatin1String("could not be written")));
}

TEST_F(KorvaneCtlTest, FitSaysWhyThereIsNoFit) {
    QDir home(HomePath());
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile file(home.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // All below the resonance: the phase never crosses zero.
    write("below.csv", "149000,75\n149100,72\n149200,68\n149300,62\n149400,55\n149500,45\n");
    write("broken.csv", "149000,75\n149100,seventy\n");
    struct Case {
        QStringList args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{QStringLiteral("fit"), QStringLiteral("below.csv")}, kCtlFailed, "no phase crossing"},
        {{QStringLiteral("fit"), QStringLiteral("broken.csv")}, kCtlUsage, "line 2"},
        {{QStringLiteral("fit"), QStringLiteral("missing.csv")}, kCtlUsage, "missing.csv"},
        {{QStringLiteral("fit")}, kCtlUsage, "one sweep file"},
        {{QStringLiteral("fit"), QStringLiteral("a.csv"), QStringLiteral("b.csv")},
         kCtlUsage,
         "one sweep file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CtlRun run = Ctl(c.args);
        EXPECT_EQ(run.code, c.code);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
}

TEST_F(KorvaneCtlTest, WatchPrintsOneLinePerPoll) {
    const CtlRun run = Ctl({QStringLiteral("watch"), QStringLiteral("--count"), QStringLiteral("3"),
                            QStringLiteral("--interval"), QStringLiteral("20")});
    EXPECT_EQ(run.code, kCtlOk) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QLatin1String("input "))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(" Hz  deviation ")));
        EXPECT_TRUE(line.contains(QLatin1String("locked")));
        EXPECT_TRUE(line.contains(QLatin1String("System ready")) ||
                    line.contains(QLatin1String("Inputfrequency out of lockrange!")))
            << line.toStdString();
    }
}

TEST_F(KorvaneCtlTest, CtrlCAbortsASearch) {
    QProcess process;
    process.setWorkingDirectory(HomePath());
    process.start(QStringLiteral(KORVANECTL),
                  {QStringLiteral("--progress"), QStringLiteral("search"),
                   QStringLiteral("--start"), QStringLiteral("200000"), QStringLiteral("--end"),
                   QStringLiteral("3000000"), QStringLiteral("--step"), QStringLiteral("1"),
                   QStringLiteral("--step-time"), QStringLiteral("1")});
    ASSERT_TRUE(process.waitForStarted());
    QString err;
    ASSERT_TRUE(WaitUntil(
        [&] {
            err += QString::fromUtf8(process.readAllStandardError());
            return err.contains(QLatin1String("Searching 200000 to 3000000 Hz"));
        },
        30000))
        << err.toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(20000));
    err += QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), kCtlInterrupted);
    EXPECT_TRUE(err.contains(QLatin1String("the search was aborted"))) << err.toStdString();
}

} // namespace
