/*
 * Checks the order and the exact times at which timers tick on a clock that moves only when a test
 * advances it. Each service made by the clock stands for one window; its handler adds the time,
 * the window's name and the timer id to one shared list, which is then compared with the expected
 * sequence.
 */
#include "CVirtualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Tick {
    std::int64_t at;
    std::string who;
    int id;
    bool operator==(const Tick&) const = default;
};

class VirtualWindowTimers : public ::testing::Test {
protected:
    std::unique_ptr<ITimerService> Make(const std::string& who) {
        auto timers = clock.CreateTimers();
        timers->SetHandler([this, who](int id) { ticks.push_back({clock.Now(), who, id}); });
        return timers;
    }

    CVirtualClock clock;
    std::vector<Tick> ticks;
};

TEST_F(VirtualWindowTimers, TimersTickPeriodicallyInTimeOrder) {
    auto a = Make("a");
    auto b = Make("b");
    a->StartTimer(1, 30);
    b->StartTimer(7, 20);
    // Both timers are due at 60, and the one created and started first ticks first.
    clock.Advance(60);
    const std::vector<Tick> expected = {
        {20, "b", 7}, {30, "a", 1}, {40, "b", 7}, {60, "a", 1}, {60, "b", 7}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(clock.Now(), 60);
}

TEST_F(VirtualWindowTimers, StartingARunningTimerRestartsIt) {
    auto a = Make("a");
    a->StartTimer(1, 100);
    clock.Advance(90);
    // Starting again at 90 moves the first tick from 100 to 190, so the list is still empty at
    // 180.
    a->StartTimer(1, 100);
    clock.Advance(90);
    EXPECT_TRUE(ticks.empty());
    clock.Advance(10);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].at, 190);
}

TEST_F(VirtualWindowTimers, StopAndRestartFromATick) {
    auto timers = clock.CreateTimers();
    ITimerService* t = timers.get();
    timers->SetHandler([&](int id) {
        ticks.push_back({clock.Now(), "t", id});
        if (id == 500) {
            t->StopTimer(500);
            // The new period counts from the tick at 400, not from the end of the advance, so 450
            // and 500 both fall within it.
            t->StartTimer(501, 50);
        }
    });
    timers->StartTimer(500, 400);
    clock.Advance(500);
    const std::vector<Tick> expected = {{400, "t", 500}, {450, "t", 501}, {500, "t", 501}};
    EXPECT_EQ(ticks, expected);
    EXPECT_FALSE(timers->IsTimerRunning(500));
    EXPECT_TRUE(timers->IsTimerRunning(501));
}

TEST_F(VirtualWindowTimers, SameIdsOfDifferentWindowsAreApartAndDieWithTheirService) {
    auto a = Make("a");
    auto b = Make("b");
    a->StartTimer(601, 10);
    b->StartTimer(601, 10);
    a->StopTimer(601);
    EXPECT_FALSE(a->IsTimerRunning(601));
    EXPECT_TRUE(b->IsTimerRunning(601));
    // Destroying the service takes its running timer along; otherwise ten ticks would follow.
    b.reset();
    clock.Advance(100);
    EXPECT_TRUE(ticks.empty());
}

} // namespace
