// The SCPI server as a client on loopback sees it, with the main window open on the simulated
// board and its event loop watched by a 10 ms timer:
// - FREQ:CENT? round trip, median and 99th percentile, against a minimal TCP echo server (a
//   blocking thread) measured by the same client in the same run;
// - READ? queries per second from 1 and from 8 connections at once, with the largest delay of
//   the window's event loop while they run;
// - SWEep:DATA? of a 1024-point sweep as REAL,64, median and 99th percentile.
// Usage: bench_scpi [--seconds=S] (2 s per rate by default).
#include "BusyWaitDelay.h"
#include "CKorvane.h"
#include "CKorvaneAppDlg.h"
#include "CScpiServer.h"
#include "QtTimerHostFactory.h"
#include "QtWaitCursor.h"
#include "SimulatedPlatform.h"
#include "ThreadPeriodicEventFactory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

/// A blocking loopback client that reads replies line by line or as a definite-length block.
class Client {
public:
    explicit Client(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("connect");
            std::exit(1);
        }
    }
    ~Client() { close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Send(const std::string& text) {
        if (send(m_fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
            std::perror("send");
            std::exit(1);
        }
    }
    std::string Line() {
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            Fill();
        }
    }
    /// A definite-length block and its LF; returns the payload's size.
    std::size_t Block() {
        while (m_buffer.size() < 2) {
            Fill();
        }
        const std::size_t digits = static_cast<std::size_t>(m_buffer[1] - '0');
        while (m_buffer.size() < 2 + digits) {
            Fill();
        }
        const std::size_t length = std::stoul(m_buffer.substr(2, digits));
        while (m_buffer.size() < 2 + digits + length + 1) {
            Fill();
        }
        m_buffer.erase(0, 2 + digits + length + 1);
        return length;
    }
    std::string Query(const std::string& line) {
        Send(line + "\n");
        return Line();
    }

private:
    void Fill() {
        char chunk[65536];
        const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            std::fprintf(stderr, "connection closed\n");
            std::exit(1);
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }

    int m_fd = -1;
    std::string m_buffer;
};

/// The minimal echo server: one blocking thread, one connection at a time.
class EchoServer {
public:
    EchoServer() {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        listen(m_listen, 4);
        m_thread = std::thread([this] {
            const int fd = accept(m_listen, nullptr, nullptr);
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char chunk[4096];
            ssize_t got = 0;
            while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0) {
                send(fd, chunk, static_cast<std::size_t>(got), 0);
            }
            close(fd);
        });
    }
    ~EchoServer() {
        m_thread.join();
        close(m_listen);
    }
    int Port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

std::vector<double> RoundTrips(Client& client, const std::string& line, int count, bool block) {
    std::vector<double> times;
    for (int i = 0; i < count + count / 10; ++i) {
        const auto start = Clock::now();
        client.Send(line + "\n");
        if (block) {
            client.Block();
        } else {
            client.Line();
        }
        if (i >= count / 10) { // the first tenth warms up
            times.push_back(Micros(Clock::now() - start));
        }
    }
    return times;
}

/// READ? as fast as `connections` clients can ask, for `seconds`: queries per second in all.
double ReadRate(int port, int connections, double seconds) {
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&] {
            Client client(port);
            long count = 0;
            const auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end) {
                client.Query("READ?");
                ++count;
            }
            total += count;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return static_cast<double>(total) / seconds;
}

/// The lateness of a 10 ms timer on the user-interface thread, with the phase it fell in.
struct LoopWatch {
    std::mutex mutex;
    std::vector<std::pair<int, double>> delays; ///< phase, ms late
    std::atomic<int> phase{0};
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 2.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        }
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    SimOptions sim;
    SimulatedPlatform simulated(sim);
    BusyWaitDelay delay;
    QtTimerHostFactory timers;
    ThreadPeriodicEventFactory periodicEvents;
    QtWaitCursor waitCursor;
    InstrumentPlatform platform;
    platform.portIo = &simulated;
    platform.portAccess = &simulated;
    platform.simulated = true;
    platform.delay = &delay;
    platform.timers = &timers;
    platform.periodicEvents = &periodicEvents;
    platform.waitCursor = &waitCursor;
    CKorvaneAppDlg dialog(platform);
    if (!dialog.Initialize()) {
        std::fprintf(stderr, "the main window did not start\n");
        return 1;
    }
    dialog.show();
    CKorvane& controller = *dialog.GetController();

    // A finished sweep of 1024 points for SWEep:DATA?.
    controller.SetPhaseSweepSamples(1024);
    controller.SetPhaseSweepTimePerSample(2);
    controller.PhaseSweepStart();
    QElapsedTimer wait;
    wait.start();
    while (controller.IsPhaseSweepMeasuring() && wait.elapsed() < 60000) {
        app.processEvents(QEventLoop::AllEvents, 10);
    }
    if (controller.GetPhaseSweepResultCount() != 1024) {
        std::fprintf(stderr, "the sweep did not end with 1024 points\n");
        return 1;
    }

    ScpiServerOptions options;
    options.port = 0;
    CScpiServer server(controller, options, "bench");
    std::string error;
    if (!server.Listen(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int port = server.Port();

    LoopWatch watch;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double late = std::chrono::duration<double, std::milli>(now - last).count() - 10.0;
        last = now;
        std::lock_guard lock(watch.mutex);
        watch.delays.emplace_back(watch.phase.load(), std::max(0.0, late));
    });
    tick.start(10);

    std::vector<double> echo, query, data;
    double rate1 = 0, rate8 = 0;
    std::thread clients([&] {
        {
            EchoServer echoServer;
            Client echoClient(echoServer.Port());
            Client scpi(port);
            watch.phase = 1;
            for (int round = 0; round < 5; ++round) { // interleaved, so both see the same load
                auto e = RoundTrips(echoClient, "FREQ:CENT?", 2000, false);
                auto q = RoundTrips(scpi, "FREQ:CENT?", 2000, false);
                echo.insert(echo.end(), e.begin(), e.end());
                query.insert(query.end(), q.begin(), q.end());
            }
            auto r = RoundTrips(scpi, "READ?", 2000, false);
            std::printf("READ? round trip: median %.1f us, p99 %.1f us\n", Percentile(r, 0.5),
                        Percentile(r, 0.99));
            scpi.Query("FORM REAL,64;:SWE:COUN?");
            watch.phase = 2;
            data = RoundTrips(scpi, "SWE:DATA?", 500, true);
        }
        watch.phase = 3;
        rate1 = ReadRate(port, 1, seconds);
        watch.phase = 4;
        rate8 = ReadRate(port, 8, seconds);
        watch.phase = 5;
        QMetaObject::invokeMethod(&app, &QApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    clients.join();

    const auto loopDelay = [&](int phase) {
        double worst = 0;
        for (const auto& [p, late] : watch.delays) {
            if (p == phase) {
                worst = std::max(worst, late);
            }
        }
        return worst;
    };
    std::printf("FREQ:CENT? round trip: median %.1f us, p99 %.1f us (%zu)\n",
                Percentile(query, 0.5), Percentile(query, 0.99), query.size());
    std::printf("echo round trip:       median %.1f us, p99 %.1f us; ratio of medians %.2f, "
                "of p99 %.2f\n",
                Percentile(echo, 0.5), Percentile(echo, 0.99),
                Percentile(query, 0.5) / Percentile(echo, 0.5),
                Percentile(query, 0.99) / Percentile(echo, 0.99));
    std::printf("SWEep:DATA? 1024 points REAL,64: median %.1f us, p99 %.1f us\n",
                Percentile(data, 0.5), Percentile(data, 0.99));
    std::printf("READ? 1 connection:  %.0f /s, window loop delay max %.1f ms\n", rate1,
                loopDelay(3));
    std::printf("READ? 8 connections: %.0f /s, window loop delay max %.1f ms\n", rate8,
                loopDelay(4));
    std::printf("window loop delay max during round trips %.1f ms, SWEep:DATA? %.1f ms\n",
                loopDelay(1), loopDelay(2));
    return 0;
}
