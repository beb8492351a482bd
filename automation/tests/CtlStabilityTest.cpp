// korvanectl stability: its options, its JSON and its table, and the program run on real files
// (a recording with gaps, a list of values) without a session bus: what it prints against the
// analysis layer, the exact deviations of a drift, and every way a file or an option is refused.
#include "CtlStability.h"
#include "CtlExitCodes.h"
#include "RecordingCsv.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#ifndef KORVANECTL
#error "KORVANECTL names the program under test"
#endif

namespace {

// --- in process ------------------------------------------------------------------------------

TEST(CtlStability, ParsesItsOptions) {
    QString why;
    const auto all = CtlStability::Parse(
        {QStringLiteral("--tau"), QStringLiteral("16,1,4,4,1'000"), QStringLiteral("--rate"),
         QStringLiteral("12.5"), QStringLiteral("--column"), QStringLiteral("input_frq_hz"),
         QStringLiteral("--fractional"), QStringLiteral("--json"), QStringLiteral("rec.csv")},
        &why);
    ASSERT_TRUE(all) << why.toStdString();
    EXPECT_EQ(all->factors, (std::vector<std::size_t>{1, 4, 16, 1000})) << "sorted, each once";
    EXPECT_EQ(all->rate, 12.5);
    EXPECT_EQ(all->column, QStringLiteral("input_frq_hz"));
    EXPECT_TRUE(all->fractional);
    EXPECT_TRUE(all->json);
    EXPECT_EQ(all->file, QStringLiteral("rec.csv"));

    const auto plain = CtlStability::Parse({QStringLiteral("values.txt")}, &why);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->factors.empty());
    EXPECT_FALSE(plain->rate);
    EXPECT_FALSE(plain->json || plain->fractional);

    struct Bad {
        QStringList args;
        const char* why;
    };
    const Bad bad[] = {
        {{}, "needs a file"},
        {{QStringLiteral("--json")}, "needs a file"},
        {{QStringLiteral("a"), QStringLiteral("b")}, "one file"},
        {{QStringLiteral("--tau"), QStringLiteral("0"), QStringLiteral("f")}, "--tau '0'"},
        {{QStringLiteral("--tau"), QStringLiteral("1,,2"), QStringLiteral("f")}, "--tau '1,,2'"},
        {{QStringLiteral("--tau"), QStringLiteral("2.5"), QStringLiteral("f")}, "--tau '2.5'"},
        {{QStringLiteral("--tau")}, "--tau needs a value"},
        {{QStringLiteral("--rate"), QStringLiteral("0"), QStringLiteral("f")}, "--rate '0'"},
        {{QStringLiteral("--rate"), QStringLiteral("fast"), QStringLiteral("f")}, "--rate 'fast'"},
        {{QStringLiteral("--column"), QStringLiteral(""), QStringLiteral("f")}, "--column needs"},
        {{QStringLiteral("--hadamard"), QStringLiteral("f")}, "unknown option '--hadamard'"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args.join(QLatin1Char(' ')).toStdString());
        why.clear();
        EXPECT_FALSE(CtlStability::Parse(b.args, &why));
        EXPECT_TRUE(why.contains(QLatin1String(b.why))) << why.toStdString();
    }
}

CtlStability::Report SmallReport() {
    CtlStability::Report report;
    report.file = "rec.csv";
    report.column = "shift_hz";
    report.unit = "Hz";
    report.tau0 = 0.1;
    report.values = 1000;
    report.stretches = 2;
    report.confidence = StabilityEdf::kOneSigma;
    StabilityPoint one;
    one.m = 1;
    one.tau = 0.1;
    one.alpha = 0;
    one.alphaMeasured = true;
    for (StabilityDeviation* d : {&one.adev, &one.oadev, &one.mdev, &one.tdev, &one.totdev}) {
        d->value = 0.25;
        d->terms = 998;
        d->edf = 600;
        d->low = 0.2;
        d->high = 0.3125;
    }
    one.tdev.value = 1.5e-7;
    one.tdev.low = 1.2e-7;
    one.tdev.high = 1.875e-7;
    StabilityPoint far = one;
    far.m = 400;
    far.tau = 40;
    far.alphaMeasured = false;
    far.adev = StabilityDeviation(); // no terms
    far.oadev.high = std::numeric_limits<double>::infinity();
    report.points = {one, far};
    return report;
}

TEST(CtlStability, PrintsTheJsonObject) {
    EXPECT_EQ(CtlStability::FormatJson(SmallReport()),
              "{\"tau0\": 0.1, \"n\": 1000, \"m\": [1, 400], \"tau\": [0.1, 40], "
              "\"adev\": [0.25, null], \"oadev\": [0.25, 0.25], \"mdev\": [0.25, 0.25], "
              "\"tdev\": [1.5e-07, 1.5e-07], \"totdev\": [0.25, 0.25], "
              "\"adev_lo\": [0.2, null], \"adev_hi\": [0.3125, null]}\n");
}

TEST(CtlStability, PrintsATableAPersonReads) {
    const std::string table = CtlStability::FormatTable(SmallReport());
    const std::string expected =
        "rec.csv: shift_hz in Hz, 1000 values in 2 stretches, tau0 = 0.1 s\n"
        "deviations in Hz, TDEV in cycles (Hz s)\n"
        "under each value its 68.3 % interval for the noise named (* taken from a shorter tau)\n"
        "a reading not locked, not connected or missing ends a stretch; no term spans two\n"
        "\n"
        "        m        tau/s  noise          ADEV        OADEV         MDEV         TDEV"
        "       TOTDEV\n"
        "        1          0.1  WFM       2.500e-01    2.500e-01    2.500e-01    1.500e-07"
        "    2.500e-01\n"
        "                                   -20/+25%     -20/+25%     -20/+25%     -20/+25%"
        "     -20/+25%\n"
        "      400           40  WFM*              -    2.500e-01    2.500e-01    1.500e-07"
        "    2.500e-01\n"
        "                                               -20/+inf%     -20/+25%     -20/+25%"
        "     -20/+25%\n";
    EXPECT_EQ(table, expected);
    CtlStability::Report fractional = SmallReport();
    fractional.fractional = true;
    fractional.points.front().adev.low = 0.2475; // -1.0 %
    const std::string f = CtlStability::FormatTable(fractional);
    EXPECT_NE(f.find("shift_hz in Hz, divided by its mean, 1000 values"), std::string::npos) << f;
    EXPECT_NE(f.find("deviations as fractions (no unit), TDEV in s"), std::string::npos) << f;
    EXPECT_NE(f.find("-1.0/+25%"), std::string::npos) << f;
}

// --- the program on real files ----------------------------------------------------------------

struct CtlRun {
    int code = -1;
    std::string out;
    std::string err;
};

class CtlStabilityRun : public ::testing::Test {
protected:
    /// Runs korvanectl stability with `args` in the temporary folder, without a session bus.
    CtlRun Stability(QStringList args) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(m_dir.path());
        args.prepend(QStringLiteral("stability"));
        process.start(QStringLiteral(KORVANECTL), args);
        EXPECT_TRUE(process.waitForFinished(60000));
        CtlRun run;
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput().toStdString();
        run.err = process.readAllStandardError().toStdString();
        return run;
    }

    std::string Write(const char* name, const std::string& text) {
        QFile file(m_dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return file.fileName().toStdString();
    }

    /// 3000 readings at 20 Hz near 150 kHz with white noise; readings 1000 to 1009 unlocked
    /// (their shift column holds garbage), reading 2000 disconnected with empty fields.
    std::string Recording() {
        std::mt19937_64 random(8);
        std::normal_distribution<double> gauss(0.0, 0.01);
        // The format recorded before the readings carried their due time and settings.
        std::string text =
            "time_s,utc,input_frq_hz,pll_frq_hz,shift_hz,phase_deg,locked,gain_check,connected\n";
        char line[256];
        for (int i = 0; i < 3000; ++i) {
            const bool unlocked = i >= 1000 && i < 1010;
            const double shift = 12.0 + gauss(random);
            if (i == 2000) {
                std::snprintf(line, sizeof line, "%.3f,2025-01-31T22:00:00Z,,,,,0,0,0\n", i * 0.05);
            } else {
                std::snprintf(line, sizeof line,
                              "%.3f,2025-01-31T22:00:00Z,%.6f,%.6f,%.6f,-0.5,%d,1,1\n", i * 0.05,
                              150000.0 + shift, 150000.0 + shift, unlocked ? 9999.0 : shift,
                              unlocked ? 0 : 1);
            }
            text += line;
        }
        return Write("rec.csv", text);
    }

    static QJsonObject Json(const CtlRun& run) {
        QJsonParseError error;
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
        return doc.object();
    }

    static std::vector<double> Numbers(const QJsonObject& json, const char* key) {
        std::vector<double> numbers;
        for (const QJsonValue& v : json.value(QLatin1String(key)).toArray()) {
            numbers.push_back(v.isNull() ? std::nan("") : v.toDouble());
        }
        return numbers;
    }

    QTemporaryDir m_dir;
};

TEST_F(CtlStabilityRun, JsonOfARecordingIsTheAnalysisOfItsShift) {
    const std::string path = Recording();
    const CtlRun run = Stability({QStringLiteral("--json"), QStringLiteral("rec.csv")});
    ASSERT_EQ(run.code, kCtlOk) << run.err;
    EXPECT_EQ(run.err, "");
    // The keys in the order given, one object on one line.
    const char* keys[] = {"tau0", "n",    "m",      "tau",     "adev",   "oadev",
                          "mdev", "tdev", "totdev", "adev_lo", "adev_hi"};
    std::size_t at = 0;
    for (const char* key : keys) {
        const std::size_t found = run.out.find("\"" + std::string(key) + "\": ", at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    const QJsonObject json = Json(run);
    EXPECT_EQ(json.size(), 11);

    // The same file through the analysis layer: every number to the last digit.
    const RecordingCsv::Result read = RecordingCsv::Read(path, {});
    ASSERT_TRUE(read.ok) << read.error;
    const StabilityAnalyzer analyzer(read.series);
    EXPECT_EQ(analyzer.StretchCount(), 3u);
    const std::vector<StabilityPoint> points =
        analyzer.Analyze(StabilityAnalyzer::Octaves(analyzer.LongestStretch()));
    // tau0 from the times as written (to the millisecond): the median of their differences.
    EXPECT_NEAR(json.value(QLatin1String("tau0")).toDouble(), 0.05, 1e-12);
    EXPECT_EQ(json.value(QLatin1String("n")).toInt(), 3000 - 11);
    ASSERT_EQ(Numbers(json, "m"), (std::vector<double>{1, 2, 4, 8, 16, 32, 64, 128}))
        << "octaves up to a quarter of the longest stretch (1000 values)";
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(points[i].m);
        EXPECT_EQ(Numbers(json, "tau")[i], points[i].tau);
        EXPECT_EQ(Numbers(json, "adev")[i], points[i].adev.value);
        EXPECT_EQ(Numbers(json, "oadev")[i], points[i].oadev.value);
        EXPECT_EQ(Numbers(json, "mdev")[i], points[i].mdev.value);
        EXPECT_EQ(Numbers(json, "tdev")[i], points[i].tdev.value);
        EXPECT_EQ(Numbers(json, "totdev")[i], points[i].totdev.value);
        EXPECT_EQ(Numbers(json, "adev_lo")[i], points[i].adev.low);
        EXPECT_EQ(Numbers(json, "adev_hi")[i], points[i].adev.high);
    }
    // White noise of 10 mHz, and nothing of the unlocked readings' 9999 Hz.
    EXPECT_NEAR(Numbers(json, "adev")[0], 0.01, 0.001);

    // The table says the same in words.
    const CtlRun table = Stability({QStringLiteral("rec.csv")});
    ASSERT_EQ(table.code, kCtlOk) << table.err;
    EXPECT_NE(table.out.find("rec.csv: shift_hz in Hz, 2989 values in 3 stretches"),
              std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("tau0 = 0.05 s"), std::string::npos);
    EXPECT_NE(table.out.find("      128          6.4  WFM"), std::string::npos) << table.out;
}

TEST_F(CtlStabilityRun, ChosenTausColumnsRatesAndFractions) {
    Recording();
    // --tau in any order; --column; --fractional takes the input frequency by default.
    const QJsonObject chosen =
        Json(Stability({QStringLiteral("--tau"), QStringLiteral("5,1,3"), QStringLiteral("--json"),
                        QStringLiteral("rec.csv")}));
    EXPECT_EQ(Numbers(chosen, "m"), (std::vector<double>{1, 3, 5}));
    EXPECT_NEAR(Numbers(chosen, "tau")[2], 0.25, 1e-12);
    const QJsonObject input = Json(Stability(
        {QStringLiteral("--column"), QStringLiteral("input_frq_hz"), QStringLiteral("--tau"),
         QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("rec.csv")}));
    // The input frequency moves with the shift, and the unlocked readings are gaps in it too.
    EXPECT_NEAR(Numbers(input, "oadev")[0], Numbers(chosen, "oadev")[0], 1e-5);
    const QJsonObject fractional =
        Json(Stability({QStringLiteral("--fractional"), QStringLiteral("--tau"),
                        QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("rec.csv")}));
    EXPECT_NEAR(Numbers(fractional, "oadev")[0], Numbers(input, "oadev")[0] / 150012.0, 1e-12);

    // A list of values at 4 readings a second: a drift of 0.5 a reading is 2 units a second,
    // and every Allan deviation of it is 2 tau / sqrt(2), exactly.
    std::string list = "# a drift\n";
    for (int i = 0; i < 64; ++i) {
        list += std::to_string(0.5 * i) + "\n";
    }
    Write("drift.txt", list);
    const QJsonObject drift =
        Json(Stability({QStringLiteral("--rate"), QStringLiteral("4"), QStringLiteral("--json"),
                        QStringLiteral("drift.txt")}));
    EXPECT_EQ(drift.value(QLatin1String("tau0")).toDouble(), 0.25);
    EXPECT_EQ(drift.value(QLatin1String("n")).toInt(), 64);
    ASSERT_EQ(Numbers(drift, "m"), (std::vector<double>{1, 2, 4, 8, 16}));
    for (std::size_t i = 0; i < 5; ++i) {
        const double tau = Numbers(drift, "tau")[i];
        EXPECT_NEAR(Numbers(drift, "adev")[i], 2 * tau / std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(Numbers(drift, "oadev")[i], 2 * tau / std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(Numbers(drift, "mdev")[i], 2 * tau / std::sqrt(2.0), 1e-12);
    }
    const CtlRun text = Stability({QStringLiteral("drift.txt")});
    EXPECT_NE(text.out.find("drift.txt: a list of values, 64 values, tau0 = 1 s"),
              std::string::npos)
        << text.out;
}

TEST_F(CtlStabilityRun, RefusesWithAClearMessageAndCodeTwo) {
    Recording();
    Write("two.txt", "1\n2\n");
    Write("word.txt", "1\n2\nthree\n4\n");
    Write("gaps.csv", "time_s,shift_hz,locked\n0,1,1\n1,2,0\n2,3,0\n3,4,1\n");
    Write("zero.txt", "1\n-1\n1\n-1\n");
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{QStringLiteral("two.txt")}, "two.txt: 2 values; the analysis needs at least 3"},
        {{QStringLiteral("gaps.csv")},
         "gaps.csv: 2 values that are not gaps; the analysis needs at least 3"},
        {{QStringLiteral("word.txt")}, "word.txt: line 3: \"three\" is not a number"},
        {{QStringLiteral("--column"), QStringLiteral("frequency"), QStringLiteral("rec.csv")},
         "rec.csv: line 1: no column \"frequency\"; the columns are time_s, utc"},
        {{QStringLiteral("--column"), QStringLiteral("utc"), QStringLiteral("rec.csv")},
         "rec.csv: line 2: utc \"2025-01-31T22:00:00Z\" is not a number"},
        {{QStringLiteral("--rate"), QStringLiteral("10"), QStringLiteral("rec.csv")},
         "the recording's time column gives the rate"},
        {{QStringLiteral("--column"), QStringLiteral("x"), QStringLiteral("two.txt")},
         "a list of values has no columns"},
        {{QStringLiteral("missing.csv")}, "missing.csv: cannot be opened: No such file"},
        {{QStringLiteral("--fractional"), QStringLiteral("zero.txt")},
         "zero.txt: the mean of the values is 0"},
        {{QStringLiteral("--tau"), QStringLiteral("5000"), QStringLiteral("rec.csv")},
         "--tau 5000 is more than the 2989 values of rec.csv"},
        {{QStringLiteral("--tau"), QStringLiteral("-1"), QStringLiteral("rec.csv")},
         "--tau '-1' is not a list of whole numbers"},
        {{QStringLiteral("--frobnicate"), QStringLiteral("rec.csv")}, "unknown option"},
        {{}, "stability needs a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CtlRun run = Stability(c.args);
        EXPECT_EQ(run.code, kCtlUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("korvanectl: ", 0), 0u) << run.err;
    }
}

} // namespace
