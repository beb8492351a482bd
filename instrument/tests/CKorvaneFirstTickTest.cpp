// The first status tick of the program is special, so it has a test program of its own.
#include "KorvaneFixture.h"

namespace {

using Events = std::vector<std::string>;

TEST(FirstStatusTick, SendsThirtyOnceEvenWhenTheBoardWasFoundAtOpen) {
    SimOptions options;
    options.noise = 0.0;
    SimulatedPlatform platform(options);
    ImmediateDelay delay;
    VirtualClock clock;
    InstrumentPlatform seams;
    seams.portIo = &platform;
    seams.portAccess = &platform;
    seams.delay = &delay;
    seams.timers = &clock;
    seams.periodicEvents = &clock;
    seams.profilePath = "/nonexistent/korvane.ini";
    EventLog log;
    {
        CKorvane korvane(seams);
        log.Attach(korvane);
        ASSERT_EQ(korvane.OpenPort("1"), 1);
        ASSERT_EQ(korvane.IsCommunicationUp(), 1);
        log.Clear();
        clock.Advance(300);
        Events events = log.Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "1000/30");
        clock.Advance(300);
        EXPECT_EQ(log.Count("1000/30"), 0) << "later ticks only on a change";
        log.Detach(korvane);
    }
    // The flag belongs to the program, not to one controller.
    CKorvane second(seams);
    log.Attach(second);
    second.OpenPort("1");
    log.Clear();
    clock.Advance(300);
    EXPECT_EQ(log.Count("1000/30"), 0);
    log.Detach(second);
}

} // namespace
