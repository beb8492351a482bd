#include "ThreadPeriodicEvent.h"
#include "ThreadPeriodicEventFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = ThreadPeriodicEvent::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct DeadlineCase {
    int previousUs;
    int periodUs;
    int nowUs;
    int nextUs;
};

const DeadlineCase kDeadlines[] = {
    {0, 2000, 100, 2000}, // on time: the next grid point
    {0, 2000, 1999, 2000},
    {0, 2000, 2000, 4000},  // exactly at the next deadline: that one has passed
    {0, 2000, 2500, 4000},  // one missed deadline is skipped, not made up
    {0, 2000, 9500, 10000}, // four missed: still on the grid, no burst
    {4000, 20000, 4100, 24000},
    {4000, 20000, 84000, 104000},
};

TEST(ThreadPeriodicEvent, NextDeadlineStaysOnTheGridAndSkipsMissedOnes) {
    const Clock::time_point origin{};
    for (const auto& c : kDeadlines) {
        SCOPED_TRACE(c.nowUs);
        const auto next = ThreadPeriodicEvent::NextDeadline(origin + microseconds(c.previousUs),
                                                            microseconds(c.periodUs),
                                                            origin + microseconds(c.nowUs));
        EXPECT_EQ(next - origin, microseconds(c.nextUs));
    }
}

/// Counts calls and lets the test wait until a number of them happened.
struct CallCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    void Call() {
        if (running.fetch_add(1) != 0) {
            overlapped = true;
        }
        {
            std::lock_guard lock(mutex);
            ++calls;
        }
        changed.notify_all();
        running.fetch_sub(1);
    }
    /// Waits for `n` calls; the limit only keeps a broken build from hanging the suite.
    bool WaitFor(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
    }
    int Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

TEST(ThreadPeriodicEvent, CallsUntilCancelledAndNeverAfter) {
    CallCounter counter;
    auto event = std::make_unique<ThreadPeriodicEvent>();
    ASSERT_TRUE(event->SetCallback(2, [&] { counter.Call(); }));
    ASSERT_TRUE(counter.WaitFor(5));
    event->Cancel();
    EXPECT_EQ(counter.running.load(), 0) << "Cancel returns only when no call runs";
    const int atCancel = counter.Calls();
    event.reset(); // joins the thread: every call it could still make would be counted now
    EXPECT_EQ(counter.Calls(), atCancel);
    EXPECT_FALSE(counter.overlapped.load());
}

TEST(ThreadPeriodicEvent, TheLastCallbackCancelsItsOwnEvent) {
    CallCounter counter;
    auto event = std::make_unique<ThreadPeriodicEvent>();
    ThreadPeriodicEvent* self = event.get();
    std::atomic<bool> cancelReturned{false};
    ASSERT_TRUE(event->SetCallback(2, [&] {
        counter.Call();
        if (counter.Calls() == 3) {
            self->Cancel(); // must not wait for itself
            cancelReturned = true;
        }
    }));
    ASSERT_TRUE(counter.WaitFor(3));
    event.reset();
    EXPECT_TRUE(cancelReturned.load());
    EXPECT_EQ(counter.Calls(), 3);
}

TEST(ThreadPeriodicEvent, CancelWhileACallIsRunningWaitsForIt) {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    auto event = std::make_unique<ThreadPeriodicEvent>();
    ASSERT_TRUE(event->SetCallback(2, [&] {
        inside = true;
        while (!release.load()) {
            std::this_thread::yield();
        }
        finished = true;
    }));
    while (!inside.load()) {
        std::this_thread::yield();
    }
    std::thread releaser([&] {
        // Give Cancel a head start, so that it is usually already waiting for the call.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        release = true;
    });
    event->Cancel();
    EXPECT_TRUE(finished.load());
    releaser.join();
}

TEST(ThreadPeriodicEvent, RefusesBadStarts) {
    ThreadPeriodicEvent zero;
    EXPECT_FALSE(zero.SetCallback(0, [] {}));
    ThreadPeriodicEvent empty;
    EXPECT_FALSE(empty.SetCallback(2, {}));
    ThreadPeriodicEvent twice;
    EXPECT_TRUE(twice.SetCallback(1000, [] {}));
    EXPECT_FALSE(twice.SetCallback(1000, [] {}));
    ThreadPeriodicEvent cancelled;
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.SetCallback(2, [] {}));
    cancelled.Cancel(); // any number of times
}

TEST(ThreadPeriodicEvent, ComesFromItsFactory) {
    CallCounter counter; // outlives the event
    ThreadPeriodicEventFactory factory;
    auto event = factory.CreatePeriodicEvent();
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(event->SetCallback(2, [&] { counter.Call(); }));
    EXPECT_TRUE(counter.WaitFor(2));
}

} // namespace
