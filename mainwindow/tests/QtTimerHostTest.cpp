/*
 * Checks that timer ticks reach their sink on the user-interface thread, whichever thread asked
 * for them. A call from another thread is only queued and takes effect once the owner thread
 * delivers its posted events. The tests therefore join the foreign thread first and then deliver
 * events, either directly or through WaitFor. Recording sinks and listeners keep what arrived and
 * on which thread. Two tests run the whole controller with real timers and a real periodic thread
 * on the simulated board.
 */
#include "QtTimerHost.h"
#include "QtTimerHostFactory.h"

#include "CKorvane.h"
#include "ITimerSink.h"
#include "ImmediateDelay.h"
#include "KorvaneEvents.h"
#include "ListenerEntry.h"
#include "ListenerEvent.h"
#include "SimulatedPlatform.h"
#include "ThreadPeriodicEventFactory.h"
#include "VirtualPlatform.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

/// Records the ticks and the thread each arrived on.
class RecordingSink final : public ITimerSink {
public:
    // The vector has no lock and relies on ticks arriving on the thread that reads it. The flag
    // latches: one tick on a wrong thread keeps it false for good.
    void OnTimer(int id) override {
        ids.push_back(id);
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<int> ids;
    bool onUiThread = true;
};

TEST(QtTimerHost, StartRestartStopById) {
    RecordingSink sink;
    QtTimerHost host(sink);
    EXPECT_TRUE(host.StartTimer(1, 300));
    EXPECT_TRUE(host.IsRunning(1));
    EXPECT_EQ(host.Interval(1), 300);
    EXPECT_FALSE(host.IsRunning(4));

    // Starting a running id replaces its period and still returns true; there is no need to stop
    // it first.
    EXPECT_TRUE(host.StartTimer(1, 500)); // restart with the new period
    EXPECT_EQ(host.Interval(1), 500);
    EXPECT_TRUE(host.StartTimer(4, 500));

    host.StopTimer(1);
    EXPECT_FALSE(host.IsRunning(1));
    EXPECT_TRUE(host.IsRunning(4));
    host.StopTimer(1); // not running: nothing happens
    host.StopTimer(9);
    EXPECT_FALSE(host.IsRunning(9));
}

TEST(QtTimerHost, TicksCarryTheirIdOnTheUiThread) {
    RecordingSink sink;
    QtTimerHost host(sink);
    host.StartTimer(3, 1);
    // Two ticks show that the timer repeats and is not a single shot.
    ASSERT_TRUE(WaitFor([&] { return sink.ids.size() >= 2; }));
    host.StopTimer(3);
    // Counted after the stop, since the wait may have let in more than two ticks.
    const std::size_t ticks = sink.ids.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.ids.size(), ticks); // nothing after the stop
    for (int id : sink.ids)
        EXPECT_EQ(id, 3);
    EXPECT_TRUE(sink.onUiThread);
}

TEST(QtTimerHost, StartFromAnotherThreadTicksOnTheUiThread) {
    RecordingSink sink;
    QtTimerHost host(sink);
    std::atomic<bool> started{false};
    // The result is true although the timer is not running yet: it only says that the request was
    // accepted.
    std::thread sweep([&] { started = host.StartTimer(5, 1); });
    sweep.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(host.IsRunning(5)); // handed over, not started on the foreign thread
    // Delivers just what is posted to the host and runs no timers, so the started state can be
    // checked before a first tick.
    QCoreApplication::sendPostedEvents(&host);
    EXPECT_TRUE(host.IsRunning(5));
    EXPECT_EQ(host.Interval(5), 1);
    ASSERT_TRUE(WaitFor([&] { return !sink.ids.empty(); }));
    EXPECT_EQ(sink.ids.front(), 5);
    EXPECT_TRUE(sink.onUiThread);
}

// Requests count in the order they were made, not in the order they are delivered. A queued
// request that a later call for the same id has overtaken must do nothing.
TEST(QtTimerHost, TheLastCallPerIdWins) {
    RecordingSink sink;
    QtTimerHost host(sink);
    std::thread sweep([&] { host.StartTimer(5, 100); });
    sweep.join();
    host.StopTimer(5); // made after the start, on the owner thread
    QCoreApplication::sendPostedEvents(&host);
    EXPECT_FALSE(host.IsRunning(5));

    std::thread again([&] { host.StartTimer(5, 100); });
    again.join();
    // Takes effect at once, while the start with 100 is still queued; delivering that one must not
    // bring the period back to 100.
    host.StartTimer(5, 40);
    QCoreApplication::sendPostedEvents(&host);
    EXPECT_EQ(host.Interval(5), 40);

    // The reverse case: the stop comes from the other thread, so the timer runs on until the
    // request is delivered.
    host.StartTimer(2, 60);
    std::thread stopper([&] { host.StopTimer(2); });
    stopper.join();
    EXPECT_TRUE(host.IsRunning(2));
    QCoreApplication::sendPostedEvents(&host);
    EXPECT_FALSE(host.IsRunning(2));
}

TEST(QtTimerHost, AHandOverPendingAtDestructionIsDropped) {
    RecordingSink sink;
    {
        // The inner scope destroys the host while the start is still queued.
        QtTimerHost host(sink);
        std::thread sweep([&] { host.StartTimer(5, 1); });
        sweep.join();
    }
    // Without a receiver this delivers the events of all objects on this thread, so a request that
    // outlived its host would show up here.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sink.ids.empty());
}

TEST(QtTimerHost, FactoryMakesAHostForTheSink) {
    RecordingSink sink;
    QtTimerHostFactory factory;
    auto host = factory.CreateTimerHost(sink, nullptr);
    ASSERT_TRUE(host);
    host->StartTimer(2, 1);
    ASSERT_TRUE(WaitFor([&] { return !sink.ids.empty(); }));
    EXPECT_EQ(sink.ids.front(), 2);
}

/// Records which events arrived and whether each came on the user-interface thread.
struct ThreadSpy {
    // The listener arrives as an untyped pointer, so the address registered with this handler must
    // be that of a ThreadSpy.
    static void Handler(void* listener, const ListenerEvent& event) {
        auto* spy = static_cast<ThreadSpy*>(listener);
        spy->codes.push_back(event.code);
        spy->onUiThread = spy->onUiThread && QThread::currentThread() == qApp->thread();
    }
    std::vector<int> codes;
    bool onUiThread = true;
};

TEST(QtTimerHost, RealSweepEndsOnTheUiThread) {
    // the controller on Qt timers and the real periodic thread, as the program runs it
    SimOptions options;
    options.noise = 0.0;
    SimulatedPlatform sim(options);
    ImmediateDelay delay;
    QtTimerHostFactory timers;
    ThreadPeriodicEventFactory periodic;
    CKorvane controller(
        SimulatedSeams(sim, delay, timers, periodic, "/nonexistent/korvane.ini"));
    ASSERT_EQ(controller.OpenPort("1"), 1);
    controller.SetPhaseSweepSamples(4);
    controller.SetPhaseSweepTimePerSample(2);
    ThreadSpy spy;
    // Added after the port is open, so the events of opening it are not recorded.
    controller.AddListener(ListenerEntry{&spy, &ThreadSpy::Handler});
    ASSERT_EQ(controller.PhaseSweepStart(), 1);
    // The wait has to run the event loop, because the sweep's end is reported on this thread.
    ASSERT_TRUE(WaitFor([&] { return !controller.IsPhaseSweepMeasuring(); }));
    EXPECT_EQ(controller.GetPhaseSweepResultCount(), 4u);
    EXPECT_NE(std::find(spy.codes.begin(), spy.codes.end(), KorvaneEvent::SweepEnded),
              spy.codes.end());
    EXPECT_TRUE(spy.onUiThread);
    // The spy is declared after the controller and so destroyed first; it must be removed before
    // that, or the controller would keep a dangling pointer.
    controller.RemoveListener(ListenerEntry{&spy, &ThreadSpy::Handler});
}

TEST(QtTimerHost, PostedTicksArriveOnTheUiThreadInTheOrderPosted) {
    RecordingSink sink;
    QtTimerHost host(sink);
    host.PostTick(6);
    EXPECT_TRUE(sink.ids.empty()) << "never inside the caller";
    std::thread other([&] {
        host.PostTick(7);
        host.PostTick(8);
    });
    other.join();
    QCoreApplication::processEvents();
    // The order is certain: 6 is posted before the other thread exists, and that thread posts 7
    // before 8.
    EXPECT_EQ(sink.ids, (std::vector<int>{6, 7, 8}));
    EXPECT_TRUE(sink.onUiThread);
    EXPECT_FALSE(host.IsRunning(6)) << "a posted tick starts no timer";
}

/// Counts the readings and whether each came on the user-interface thread.
struct ReadingSpy {
    static void Handler(void* listener, const ListenerEvent& event) {
        auto* spy = static_cast<ReadingSpy*>(listener);
        // Checked before the code is looked at, so events of every kind count, not only readings.
        spy->onUiThread = spy->onUiThread && QThread::currentThread() == qApp->thread();
        if (event.code == KorvaneEvent::Reading) {
            ++spy->readings;
        }
    }
    int readings = 0;
    bool onUiThread = true;
};

TEST(QtTimerHost, RealPollSendsItsReadingsOnTheUiThread) {
    // the poll on its own thread, its samples handed over through a posted tick
    SimOptions options;
    SimulatedPlatform sim(options);
    ImmediateDelay delay;
    QtTimerHostFactory timers;
    ThreadPeriodicEventFactory periodic;
    CKorvane controller(
        SimulatedSeams(sim, delay, timers, periodic, "/nonexistent/korvane.ini"));
    controller.SetCheckRate(10);
    ReadingSpy spy;
    // Added before the port opens, so no early reading is missed.
    controller.AddListener(ListenerEntry{&spy, &ReadingSpy::Handler});
    ASSERT_EQ(controller.OpenPort("1"), 1);
    ASSERT_TRUE(WaitFor([&] { return spy.readings >= 5; }));
    EXPECT_TRUE(spy.onUiThread);
    controller.ClosePort();
    // Taken after closing but before the queue is emptied: a sample still waiting there must not
    // turn into a reading.
    const int readings = spy.readings;
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.readings, readings) << "none after the port closed";
    controller.RemoveListener(ListenerEntry{&spy, &ReadingSpy::Handler});
}

} // namespace
