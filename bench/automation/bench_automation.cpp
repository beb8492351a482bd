// Round trip of the automation object's property read (PLLCenterFrq) and write, against
// org.freedesktop.DBus.Peer.Ping to the same instance in the same run. The benchmark starts a
// private bus daemon whose activation entry starts the program korvane on the simulated board,
// holds one instance, and times every call; median and 99th percentile per benchmark are
// reported as counters (microseconds).
#include "CAutomationBusObject.h"
#include "CKorvane.h"
#include "IAutomationDialog.h"
#include "ImmediateDelay.h"
#include "InstrumentPlatform.h"
#include "SimulatedPlatform.h"
#include "VirtualClock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCalls = 10000;

/// The private bus and the one instance it started, for the whole run.
struct Bench {
    QProcess daemon;
    QTemporaryDir home;
    QString instance;
    QString error;

    QDBusConnection Bus() const { return QDBusConnection(QStringLiteral("bench")); }

    bool Start() {
        daemon.start(QStringLiteral(KORVANE_DBUS_DAEMON),
                     {QStringLiteral("--config-file=" KORVANE_BENCH_BUS_CONFIG),
                      QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
            error = QStringLiteral("cannot start dbus-daemon");
            return false;
        }
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("bench"));
        if (!bus.isConnected()) {
            error = QStringLiteral("cannot connect to %1").arg(address);
            return false;
        }
        using StringMap = QMap<QString, QString>;
        qDBusRegisterMetaType<StringMap>();
        const StringMap environment = {
            {QStringLiteral("HOME"), home.path()},
            {QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config")},
            {QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share")},
            {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        };
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(environment);
        bus.call(update);
        const QString service = QStringLiteral("Korvane.SimulatedApplication");
        const QDBusReply<void> started = bus.interface()->startService(service);
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(service);
        if (!started.isValid() || !owner.isValid()) {
            error = QStringLiteral("cannot start the program: %1").arg(started.error().message());
            return false;
        }
        instance = owner.value();
        // The first call makes this connection the holder.
        return Call(Read()).type() == QDBusMessage::ReplyMessage;
    }

    void Stop() {
        // Let go: the instance ends (saving into the temporary home); wait for it to be gone.
        if (!instance.isEmpty()) {
            Call(QDBusMessage::createMethodCall(instance, QStringLiteral("/Korvane"),
                                                QStringLiteral("Korvane.Session"),
                                                QStringLiteral("Release")));
            for (int i = 0; i < 200 && Bus().interface()->isServiceRegistered(instance); ++i) {
                QThread::msleep(50);
            }
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("bench"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    QDBusMessage Call(const QDBusMessage& message) const { return Bus().call(message); }

    QDBusMessage Ping() const {
        return QDBusMessage::createMethodCall(instance, QStringLiteral("/Korvane"),
                                              QStringLiteral("org.freedesktop.DBus.Peer"),
                                              QStringLiteral("Ping"));
    }
    QDBusMessage Read() const {
        QDBusMessage m = QDBusMessage::createMethodCall(
            instance, QStringLiteral("/Korvane"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        m << QStringLiteral("Korvane.IKorvane") << QStringLiteral("PLLCenterFrq");
        return m;
    }
    QDBusMessage Write(double hz) const {
        QDBusMessage m = QDBusMessage::createMethodCall(
            instance, QStringLiteral("/Korvane"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Set"));
        m << QStringLiteral("Korvane.IKorvane") << QStringLiteral("PLLCenterFrq")
          << QVariant::fromValue(QDBusVariant(hz));
        return m;
    }
};

Bench* g_bench = nullptr;

/// Times every call of `next()` over the benchmark's iterations and reports the median and the
/// 99th percentile of the round trips.
template <class Next> void TimeRoundTrips(benchmark::State& state, Next next) {
    std::vector<double> us;
    us.reserve(kCalls);
    int failures = 0;
    for (auto _ : state) {
        const QDBusMessage message = next(us.size());
        const auto start = std::chrono::steady_clock::now();
        const QDBusMessage reply = g_bench->Call(message);
        const auto end = std::chrono::steady_clock::now();
        failures += reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
        us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (failures > 0) {
        state.SkipWithError("calls failed");
        return;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_Ping(benchmark::State& state) {
    const QDBusMessage ping = g_bench->Ping();
    TimeRoundTrips(state, [&](std::size_t) { return ping; });
}

void BM_ReadPLLCenterFrq(benchmark::State& state) {
    const QDBusMessage read = g_bench->Read();
    TimeRoundTrips(state, [&](std::size_t) { return read; });
}

void BM_WritePLLCenterFrq(benchmark::State& state) {
    // Alternating values, so every write reaches the board.
    const QDBusMessage writes[2] = {g_bench->Write(150000.0), g_bench->Write(150001.0)};
    TimeRoundTrips(state, [&](std::size_t i) { return writes[i % 2]; });
}

double Median(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Percentile99(std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

/// A ping and a read in turn, so that both see the same load of the machine: the fairest
/// comparison on a busy machine. read_per_ping is the ratio of the medians (goal: at most 1.5).
void BM_PingAndReadInTurn(benchmark::State& state) {
    const QDBusMessage ping = g_bench->Ping();
    const QDBusMessage read = g_bench->Read();
    std::vector<double> pingUs;
    std::vector<double> readUs;
    int failures = 0;
    const auto time = [&](const QDBusMessage& message, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        const QDBusMessage reply = g_bench->Call(message);
        const auto end = std::chrono::steady_clock::now();
        failures += reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
        into.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    };
    for (auto _ : state) {
        time(ping, pingUs);
        time(read, readUs);
    }
    if (failures > 0) {
        state.SkipWithError("calls failed");
        return;
    }
    state.counters["ping_median_us"] = Median(pingUs);
    state.counters["read_median_us"] = Median(readUs);
    state.counters["ping_p99_us"] = Percentile99(pingUs);
    state.counters["read_p99_us"] = Percentile99(readUs);
    state.counters["read_per_ping"] = Median(readUs) / Median(pingUs);
}

/// The main dialog as far as the automation object needs it: the controller, nothing shown.
class BenchDialog final : public IAutomationDialog {
public:
    explicit BenchDialog(CKorvane& controller) : m_controller(controller) {}
    CKorvane* Controller() const override { return &m_controller; }
    void SetAttachedAutomation(IAutomationAttachment*) override {}
    bool IsWindowVisible() const override { return true; }
    void ShowWindowNormal() override {}
    void HideWindow() override {}
    bool UserHasTakenControl() const override { return false; }
    void RequestClose() override {}

private:
    CKorvane& m_controller;
};

/// The automation object's own share of a read: decoding the call, the hold check, the
/// controller's getter and the reply, in this process without a bus.
void BM_DispatchReadInProcess(benchmark::State& state) {
    SimulatedPlatform sim;
    ImmediateDelay delay;
    VirtualClock clock;
    QTemporaryDir home;
    InstrumentPlatform platform;
    platform.portIo = &sim;
    platform.portAccess = &sim;
    platform.delay = &delay;
    platform.timers = &clock;
    platform.periodicEvents = &clock;
    platform.profilePath = home.filePath(QStringLiteral("korvane.ini")).toStdString();
    CKorvane controller(platform);
    BenchDialog dialog(controller);
    CAutomationBusObject object([&] { return &dialog; });
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral(":1.1"), QStringLiteral("/Korvane"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    read << QStringLiteral("Korvane.IKorvane") << QStringLiteral("PLLCenterFrq");
    for (auto _ : state) {
        benchmark::DoNotOptimize(object.Dispatch(read));
    }
}

} // namespace

BENCHMARK(BM_DispatchReadInProcess)->Unit(benchmark::kMicrosecond);

// Ping first and last, so that a drift of the machine's load during the run shows.
BENCHMARK(BM_Ping)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadPLLCenterFrq)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePLLCenterFrq)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ping)->Name("BM_Ping/again")->Iterations(kCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PingAndReadInTurn)->Iterations(kCalls)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Bench bench;
    g_bench = &bench;
    if (!bench.Start()) {
        std::fprintf(stderr, "bench_automation: %s\n", qPrintable(bench.error));
        bench.Stop();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench.Stop();
    return 0;
}
