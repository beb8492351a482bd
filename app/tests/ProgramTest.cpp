// The korvane executable as a user runs it from a shell.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

Result RunKorvane(const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KORVANE_BINARY), args);
    Result result;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

QProcessEnvironment WithoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

TEST(Program, HelpAndVersion) {
    Result help = RunKorvane({QStringLiteral("--help")}, WithoutDisplay());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: korvane"))) << help.out.toStdString();
    EXPECT_NE(help.out.indexOf(QStringLiteral("--simulate")), -1);
    EXPECT_TRUE(help.err.isEmpty());

    Result version = RunKorvane({QStringLiteral("--version")}, WithoutDisplay());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("korvane 1.0.0\n"));
}

struct BadCase {
    QStringList args;
    const char* message;
};

TEST(Program, BadCommandLinesExitWithTwo) {
    for (const BadCase& c :
         {BadCase{{"--bogus"}, "unknown option '--bogus'"}, BadCase{{"--simulate=f0=abc"}, "abc"},
          BadCase{{"--simulate=colour=red"}, "colour"},
          BadCase{{"extra"}, "unknown option 'extra'"}}) {
        const Result r = RunKorvane(c.args, WithoutDisplay());
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_NE(r.err.indexOf(QString::fromLatin1(c.message)), -1) << r.err.toStdString();
        EXPECT_NE(r.err.indexOf(QStringLiteral("--help")), -1);
        EXPECT_TRUE(r.out.isEmpty());
    }
}

TEST(Program, WithoutADisplayItSaysSo) {
    const Result r = RunKorvane({QStringLiteral("--simulate")}, WithoutDisplay());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.indexOf(QStringLiteral("no display")), -1) << r.err.toStdString();
    EXPECT_NE(r.err.indexOf(QStringLiteral("QT_QPA_PLATFORM=offscreen")), -1);
}

} // namespace
