/*
 * Checks a store of timed readings against answers worked out the slow way. MakeRun builds a
 * random run, the fixture's Fill gives it to the store and keeps a copy, and BruteForce adds up
 * the copy one reading at a time; ExpectSameSummary then demands exact equality with what the
 * store answers by index range or time span, and for each column of a query. Further tests feed
 * hand-made readings to pin down backward times, gaps and the memory used per reading. The final
 * two take the disk away, by a folder that does not exist or a cap on file size, and check which
 * answers stay exact and which may widen.
 */
#include "CReadingStore.h"

#include "KorvaneReading.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

/// A folder of its own for the store's temporary files, removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvane-store-test-XXXXXX").string();
        // mkdtemp writes the generated name over the X characters in place, so the pattern has to
        // be a writable string, and m_path copies the result before the pattern goes out of scope.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

/// Readings of a run with gaps: 10 ms apart, now and then a pause of the poll (a jump of up to
/// a minute), stretches without a board and unlocked stretches, values that wander with noise
/// and spikes.
std::vector<StoredReading> MakeRun(std::size_t count, unsigned seed) {
    // A fixed seed gives the same run each time with the same standard library, so a failing range
    // can be reproduced.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<StoredReading> run;
    run.reserve(count);
    double t = 1000.0;
    double shift = 0.0;
    bool connected = true;
    bool locked = true;
    int gain = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // About one step in 2000 is a pause of 0 to 60 s, the others are 10 ms. A step is never
        // negative, so times in the run never go back and the linear scans in the tests may rely
        // on their order.
        t += unit(random) < 0.0005 ? 60.0 * unit(random) : 0.01;
        // Flipping with a chance of 0.002 a reading gives stretches of about 500 readings, or 5 s,
        // on average. The lock flips on its own, so the four combinations of the two states can
        // occur.
        if (unit(random) < 0.002) {
            connected = !connected;
        }
        if (unit(random) < 0.003) {
            locked = !locked;
        }
        if (unit(random) < 0.001) {
            // The remainder is 0 to 2 and becomes an int before the subtraction, giving -1, 0 or
            // 1; subtracting first would wrap around in unsigned arithmetic.
            gain = int(random() % 3) - 1;
        }
        shift += 0.01 * noise(random);
        KorvaneReading reading;
        reading.timeS = t;
        reading.dueS = t;
        reading.inputFrqHz = 150000.0 + shift;
        // Spikes go into this value alone and last one reading. A bucket that loses a single
        // reading at its edge can then show up as a wrong minimum or maximum.
        reading.shiftHz = shift + (unit(random) < 0.001 ? 50.0 * noise(random) : 0.0);
        // The sine repeats after about 62832 readings, so long ranges see whole swings while short
        // ones see mostly the noise of about one degree.
        reading.phaseDeg = 90.0 * std::sin(double(i) * 1e-4) + noise(random);
        reading.locked = locked ? 1 : 0;
        reading.connected = connected ? 1 : 0;
        reading.gainCheck = gain;
        // The run keeps the converted form, the same one that is appended, so a rounding in the
        // conversion cannot make the expected and stored values differ.
        run.push_back(StoredReading::From(reading));
    }
    return run;
}

/// The summary of run[first, end) by looking at every reading.
ReadingSummary BruteForce(const std::vector<StoredReading>& run, std::uint64_t first,
                          std::uint64_t end) {
    // An empty range leaves the summary as constructed, which is what the store has to return for
    // a span without readings.
    ReadingSummary summary;
    for (std::uint64_t i = first; i < end; ++i) {
        summary.Add(run[i], i);
    }
    return summary;
}

// Compares without a tolerance, floating-point values included. Merging buckets must therefore
// give the same result as adding the readings one by one, and one reading too many or too few is
// not excused as rounding.
void ExpectSameSummary(const ReadingSummary& got, const ReadingSummary& want) {
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.timeS, want.timeS);
    EXPECT_EQ(got.shift, want.shift);
    EXPECT_EQ(got.phase, want.phase);
    EXPECT_EQ(got.gain, want.gain);
    EXPECT_EQ(int(got.state), int(want.state));
}

// Gives each test a fresh folder and an empty store, with room for a copy of the readings to
// compare against.
class ReadingStore : public ::testing::Test {
protected:
    // Position i in m_run must be index i in the store. Call it once per test on an empty store: a
    // second call would replace m_run while the store kept the earlier readings, and the indices
    // would no longer match.
    void Fill(std::size_t count, unsigned seed) {
        m_run = MakeRun(count, seed);
        for (const StoredReading& reading : m_run) {
            m_store.Append(reading);
        }
    }

    // The order of these members matters. The folder is built before the store that receives its
    // path, and since destruction runs in reverse, the store is gone before the folder is removed.
    TempFolder m_folder;
    CReadingStore m_store{m_folder.Path()};
    std::vector<StoredReading> m_run;
};

// --- exact summaries --------------------------------------------------------------------------

TEST_F(ReadingStore, SummaryOfAnyIndexRangeIsTheBruteForceOne) {
    // 2^17 + 1234: whole buckets up to level 17, and partial ones at every level at the end
    Fill((1u << 17) + 1234, 1);
    ASSERT_EQ(m_store.Count(), m_run.size());
    // Ranges that cut through buckets need the single readings from disk to be exact, so the
    // comparison below makes sense only without a disk error.
    ASSERT_EQ(m_store.DiskError(), "");
    std::mt19937 random(2);
    const auto n = std::uint64_t(m_run.size());
    // These ranges sit on and beside bucket borders: 255 to 257 straddles one, 256 to 512 is one
    // whole bucket, and 4095 to 8193 is a bucket of 4096 with one more reading on each side. With
    // n = 132306 the last one ends at 65537 + 35388 = 100925, still inside the run.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
        {0, n}, {0, 1}, {n - 1, n}, {255, 257}, {256, 512}, {4095, 8193}, {16, 32},
        {15, 17}, {n - 1300, n}, {65535, 65537 + 300000 % n}};
    for (int k = 0; k < 300; ++k) {
        const std::uint64_t a = random() % n;
        // short, medium and long ranges
        const std::uint64_t length = std::uint64_t(1) << (random() % 18);
        // Drawing the exponent first, 0 to 17, makes short ranges as likely as long ones. The
        // range holds at least one reading and is cut at the end of the run.
        ranges.emplace_back(a, std::min(n, a + 1 + random() % length));
    }
    for (const auto& [first, end] : ranges) {
        SCOPED_TRACE(testing::Message() << "[" << first << ", " << end << ")");
        ExpectSameSummary(m_store.Summarize(first, end), BruteForce(m_run, first, end));
    }
}

TEST_F(ReadingStore, SummaryOfATimeSpanTakesTheReadingsWithinItAcrossGaps) {
    Fill(50000, 3);
    std::mt19937 random(4);
    // Reaching 5 s past both ends lets spans begin before the first reading or end after the last.
    std::uniform_real_distribution<double> at(m_run.front().timeS - 5, m_run.back().timeS + 5);
    for (int k = 0; k < 200; ++k) {
        // on a reading's own time now and then
        double first = k % 7 == 0 ? m_run[random() % m_run.size()].timeS : at(random);
        // Odd rounds take a span of 0 to 199.5 s in half-second steps; even rounds draw the other
        // end freely, so it may come first and need the swap.
        double last = k % 2 ? first + 0.5 * (random() % 400) : at(random);
        if (last < first) {
            std::swap(first, last);
        }
        std::uint64_t begin = 0;
        // Both ends of the span count: begin is the first reading at or after first, end is one
        // past the last reading at or before last. A span that lies inside a pause gives begin ==
        // end and an empty summary.
        while (begin < m_run.size() && m_run[begin].timeS < first) {
            ++begin;
        }
        std::uint64_t end = begin;
        while (end < m_run.size() && m_run[end].timeS <= last) {
            ++end;
        }
        SCOPED_TRACE(testing::Message() << first << " s to " << last << " s");
        EXPECT_EQ(m_store.IndexAt(first), begin);
        EXPECT_EQ(m_store.IndexAfter(last), end);
        ExpectSameSummary(m_store.SummarizeTime(first, last), BruteForce(m_run, begin, end));
    }
}

// --- queries ----------------------------------------------------------------------------------

TEST(ReadingStoreLevels, QueryTakesTheCoarsestKeptLevelWithABucketPerColumn) {
    struct Case {
        std::uint64_t readings;
        int columns;
        int level;
    };
    // A bucket of level L holds 2^L readings, and the answer is the highest kept level that still
    // has one per column: 12800 / 16 = 800 takes level 4, while 12799 falls back to 0. The cases
    // also show that levels 1 to 3 and 5 to 7 are skipped: 60000 readings would have enough
    // buckets at level 6 but stay at 4. Zero columns are answered with a level, not a division by
    // zero.
    for (const Case& c : {Case{0, 800, 0}, Case{1000, 800, 0}, Case{1600, 800, 0},
                          Case{6000, 800, 0}, Case{12799, 800, 0}, Case{12800, 800, 4},
                          Case{60000, 800, 4}, Case{204799, 800, 4}, Case{204800, 800, 8},
                          Case{360000, 800, 8}, Case{8640000, 800, 13}, Case{8640000, 1, 23},
                          Case{100, 0, 4}})
        EXPECT_EQ(CReadingStore::QueryLevel(c.readings, c.columns), c.level)
            << c.readings << " readings in " << c.columns << " columns";
}

TEST_F(ReadingStore, QueryColumnsAreExactAndTogetherHoldTheSpan) {
    Fill(300000, 5);
    const double t0 = m_run.front().timeS;
    const double t1 = m_run.back().timeS;
    std::mt19937 random(6);
    struct Span {
        double first;
        double last;
        int columns;
    };
    // Besides ordinary spans these cover one wider than the run, one of zero length and one wholly
    // after the last reading, which must yield no columns.
    std::vector<Span> spans = {{t0, t1, 800},          {t0, t0 + 10, 800},
                               {t1 - 10, t1, 800},     {t1 - 600, t1, 640},
                               {t1 - 3600, t1, 1000},  {t0 - 100, t1 + 100, 3},
                               {t0 + 100, t0 + 100, 10}, {t1 + 1, t1 + 100, 800}};
    for (int k = 0; k < 40; ++k) {
        const double first = t0 + (t1 - t0) * (random() % 1000) / 1000.0;
        spans.push_back({first, first + 0.01 * (random() % 100000), int(1 + random() % 1200)});
    }
    for (const Span& span : spans) {
        SCOPED_TRACE(testing::Message() << span.first << " to " << span.last << " in "
                                        << span.columns);
        const std::vector<ReadingSummary> columns =
            m_store.Query(span.first, span.last, span.columns);
        const std::uint64_t begin = m_store.IndexAt(span.first);
        const std::uint64_t end = m_store.IndexAfter(span.last);
        EXPECT_LE(columns.size(), std::size_t(span.columns));
        std::uint64_t next = begin;
        // Starts below zero so that pixel column 0 is accepted as the first one.
        int lastColumn = -1;
        const double width = (span.last - span.first) / span.columns;
        for (const ReadingSummary& column : columns) {
            ASSERT_EQ(column.first, next) << "columns follow each other without a hole";
            ExpectSameSummary(column, BruteForce(m_run, column.first, column.first + column.count));
            next = column.first + column.count;
            // each column starts in a later pixel column than the one before
            const int at = width > 0 ? std::min(span.columns - 1,
                                                int((column.timeS - span.first) / width))
                                     : 0;
            // Pixel columns may be skipped, as in a pause, but not used twice. A reading exactly
            // at the end of the span divides to span.columns and is clamped to the last column; a
            // span of zero length puts everything in column 0, so one summary at most can pass.
            EXPECT_GT(at, lastColumn);
            lastColumn = at;
        }
        // For a span without readings the loop does not run and next is still begin.
        EXPECT_EQ(next, std::max(begin, end));
        // readings without a pause of the poll fill most pixel columns
        double longestStep = 0.0;
        for (std::uint64_t i = begin + 1; i < end; ++i) {
            longestStep = std::max(longestStep, m_run[i].timeS - m_run[i - 1].timeS);
        }
        // The fill is checked only where it can be expected: four or more readings a column, no
        // long step, and readings reaching within a column of both ends. For 800 columns at least
        // 720 must then be present, as a pixel column in which no bucket starts may be missing.
        if (end - begin >= 4 * std::uint64_t(span.columns) && longestStep < 0.02 &&
            m_run[begin].timeS - span.first < width && span.last - m_run[end - 1].timeS < width) {
            EXPECT_GE(columns.size(), std::size_t(span.columns) * 9 / 10);
        }
    }
}

TEST_F(ReadingStore, AnEvenRunFillsEveryPixelColumnWithTwoValues) {
    StoredReading reading;
    reading.state = ReadingState::Connected | ReadingState::Locked | ReadingState::FrequencyMeasured |
                    ReadingState::PhaseMeasured;
    for (int i = 0; i < 400000; ++i) {
        reading.timeS = 0.01 * i;
        reading.shiftHz = std::sin(i * 0.001);
        m_store.Append(reading);
    }
    for (double span : {10.0, 60.0, 600.0, 3600.0}) {
        SCOPED_TRACE(span);
        // The last reading is at 3999.99 s, so even the span of 3600 s lies wholly inside the run.
        const std::vector<ReadingSummary> columns = m_store.Query(3999.99 - span, 3999.99, 800);
        ASSERT_EQ(columns.size(), 800u);
        // as many readings as the column's time holds, to a bucket of the level read
        const double perColumn = span * 100 / 800;
        const int level = CReadingStore::QueryLevel(std::uint64_t(span * 100), 800);
        for (const ReadingSummary& column : columns) {
            // Whole buckets go to a column, so its count can be off by about one bucket. For 3600
            // s that is level 8: 450 readings a column on average, allowed to differ by 257.
            EXPECT_NEAR(double(column.count), perColumn, double(1 << level) + 1);
        }
    }
}

TEST_F(ReadingStore, TheFirstReadingsOfALongRunAreReadBackFromDisk) {
    Fill(600000, 7); // over 90 minutes of readings
    const double t0 = m_run.front().timeS;
    const std::vector<ReadingSummary> columns = m_store.Query(t0, t0 + 5.0, 1000);
    const std::uint64_t end = m_store.IndexAfter(t0 + 5.0);
    // 5 s in 1000 columns makes 5 ms a column, half the usual step, so neighbouring readings 10 ms
    // apart cannot share one.
    ASSERT_EQ(columns.size(), end); // one reading a column: the readings themselves
    for (std::uint64_t i = 0; i < end; ++i) {
        EXPECT_EQ(columns[i].count, 1u);
        EXPECT_EQ(columns[i].timeS, m_run[i].timeS);
        if (m_run[i].IsConnected()) {
            EXPECT_EQ(columns[i].shift.min, m_run[i].shiftHz);
            EXPECT_EQ(columns[i].phase.max, double(m_run[i].phaseDeg));
        }
    }
    std::vector<StoredReading> back(1000);
    // Index 123 is no multiple of a bucket size, so reading back must work from an arbitrary
    // position.
    ASSERT_TRUE(m_store.ReadReadings(123, back.size(), back.data()));
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].inputFrqHz, m_run[123 + i].inputFrqHz);
        EXPECT_EQ(back[i].state, m_run[123 + i].state);
    }
    // Ten readings are left from there and eleven are asked for: the call has to fail as a whole
    // and not pass off a shorter result as success.
    EXPECT_FALSE(m_store.ReadReadings(m_run.size() - 10, 11, back.data()));
}

TEST_F(ReadingStore, TimesThatGoBackAreHeldAtTheTimeBefore) {
    for (double t : {5.0, 6.0, 5.5, 7.0}) {
        StoredReading reading;
        reading.timeS = t;
        reading.state = ReadingState::Connected | ReadingState::Locked | ReadingState::FrequencyMeasured |
                    ReadingState::PhaseMeasured;
        m_store.Append(reading);
    }
    // The stored times become 5, 6, 6 and 7, so time 6.0 covers indices 1 and 2. A single index
    // can split the readings by time only while times never decrease, which is why 5.5 may not be
    // kept.
    EXPECT_EQ(m_store.IndexAt(6.0), 1u);
    EXPECT_EQ(m_store.IndexAfter(6.0), 3u);
    EXPECT_EQ(m_store.SummarizeTime(6.0, 6.0).count, 2u);
    EXPECT_EQ(m_store.LastTime(), 7.0);
}

TEST_F(ReadingStore, AReadingAfterMissingOnesIsMarkedByTheGapRule) {
    // steps between due times, in poll periods of 100 ms, and whether readings are missing
    const struct {
        // The values 1.4 and 1.6 close in on the limit from both sides: a step of 140 ms still
        // counts as regular, one of 160 ms means that readings are missing.
        double periods;
        bool gap;
    } steps[] = {{1.0, false}, {1.4, false}, {0.6, false}, {1.6, true}, {3.0, true},
                 {1.0, false}, {250.0, true}};
    double due = 10.0;
    const auto append = [this, &due](double periods) {
        // due is captured by reference, so each call continues from the due time of the one
        // before.
        due += 0.1 * periods;
        KorvaneReading reading;
        reading.timeS = due + 0.03; // late: the due time counts
        reading.dueS = due;
        reading.checkRateMs = 100;
        reading.connected = 1;
        // The reading is passed on unconverted, with its due time and poll period, rather than
        // through StoredReading::From as in MakeRun.
        m_store.Append(reading);
    };
    append(0.0);
    for (const auto& step : steps) {
        append(step.periods);
    }
    std::vector<StoredReading> stored(std::size(steps) + 1);
    ASSERT_TRUE(m_store.ReadReadings(0, stored.size(), stored.data()));
    // The first reading has none before it to be measured against, so it carries no gap mark. From
    // here on steps[i] belongs to reading i + 1.
    EXPECT_EQ(stored[0].state & ReadingState::FollowsGap, 0);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ((stored[i + 1].state & ReadingState::FollowsGap) != 0, steps[i].gap) << i;
        EXPECT_EQ(m_store.Summarize(i + 1, i + 2).AnyGap(), steps[i].gap) << i;
    }
    // an even run after it: the gap stays in the coarse buckets that hold it, and only there
    for (int i = 0; i < 2000; ++i) {
        append(i == 1000 ? 40.0 : 1.0);
    }
    // One first reading and seven steps precede the even run, so the pause is reading 1008. The
    // mark sits on the reading after the gap: a range ending at 1008 excludes it, and one starting
    // at 1009 does too.
    const std::uint64_t pause = std::size(steps) + 1 + 1000;
    EXPECT_TRUE(m_store.Summarize(pause - 300, pause + 300).AnyGap());
    EXPECT_FALSE(m_store.Summarize(pause - 900, pause).AnyGap());
    EXPECT_FALSE(m_store.Summarize(pause + 1, pause + 990).AnyGap());
    const std::vector<ReadingSummary> columns =
        m_store.Query(m_store.FirstTime(), m_store.LastTime(), 4);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_EQ(columns[0].AnyGap(), true); // the gaps at the start
}

TEST_F(ReadingStore, AnEmptyStoreAnswersEmpty) {
    EXPECT_EQ(m_store.Count(), 0u);
    EXPECT_TRUE(m_store.Query(0, 10, 100).empty());
    // A range beyond the stored readings is answered with an empty summary, not an error.
    EXPECT_TRUE(m_store.Summarize(0, 10).Empty());
    EXPECT_EQ(m_store.IndexAt(3.0), 0u);
}

// --- memory and disk --------------------------------------------------------------------------

TEST_F(ReadingStore, MemoryStaysAFractionOfAByteAReading) {
    // Taken before the first reading, so that the fixed buffers can be subtracted and the growth
    // per reading measured alone.
    const std::size_t empty = m_store.BytesHeld();
    EXPECT_LT(empty, std::size_t(256 * 1024)) << "the write buffers and the accumulators";
    StoredReading reading;
    reading.state = ReadingState::Connected | ReadingState::Locked | ReadingState::FrequencyMeasured |
                    ReadingState::PhaseMeasured;
    const std::uint64_t count = 1u << 21; // about 5.8 hours at 10 ms
    for (std::uint64_t i = 0; i < count; ++i) {
        reading.timeS = 0.01 * double(i);
        reading.shiftHz = double(i % 1000);
        m_store.Append(reading);
    }
    const std::size_t grown = m_store.BytesHeld() - empty;
    // two buckets of 48 bytes for every 256 readings, and the chunks' slack
    EXPECT_LT(double(grown) / double(count), 0.5);
    // Level 8 has one bucket per 256 readings and each level above half as many, which adds up to
    // nearly two: 96 / 256 = 0.375 bytes a reading. The lower limit notices if buckets go missing
    // or are not counted.
    EXPECT_GT(double(grown) / double(count), 0.3);
    // at that rate a day at 10 ms stays far below 64 MB
    EXPECT_LT(empty + double(grown) / double(count) * 8.64e6, 8e6);
    // the rest is on disk: every reading, and the buckets of 16
    EXPECT_EQ(m_store.BytesOnDisk(), count * 32 + count / 16 * 48);
}

TEST(ReadingStoreDisk, WithoutAFolderTheMemoryLevelsStillSummariseEverything) {
    CReadingStore store("/nonexistent/korvane-monitor");
    // A folder that cannot be used must not stop the store from being built; it is reported here
    // and appending goes on.
    EXPECT_NE(store.DiskError(), "");
    const std::vector<StoredReading> run = MakeRun(5000, 8);
    for (const StoredReading& reading : run) {
        store.Append(reading);
    }
    // The whole run is exact even without single readings, since neither end cuts a bucket. 5000
    // readings are 19 full buckets of 256 and 136 more that must come from the unfinished one.
    ExpectSameSummary(store.Summarize(0, run.size()), BruteForce(run, 0, run.size()));
    // a column covers at least its own readings
    const std::vector<ReadingSummary> columns =
        store.Query(run.front().timeS, run.back().timeS, 50);
    // Stops the test here if nothing came back, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(columns.empty());
    EXPECT_EQ(columns.front().first, 0u);
    EXPECT_EQ(columns.back().first + columns.back().count, run.size());
    StoredReading one;
    EXPECT_FALSE(store.ReadReadings(0, 1, &one));
}

/// The store's files may grow to `bytes` in this scope (a disk that fills up).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // A write past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error the store can handle. This has to come before the
        // limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Lowering just the soft limit keeps the hard one, so the destructor can raise it again
        // without privileges. The limit applies to the whole process, so the scope should stay
        // short.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Restored after the limit, in reverse order of the constructor, so the default action is
        // never in force while the small limit is.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ReadingStore, AFullDiskKeepsWhatReachedItAndSummarisesTheRestFromMemory) {
    const std::vector<StoredReading> run = MakeRun(100000, 9);
    {
        const FileSizeLimit limit(1 << 20); // 32768 readings
        for (const StoredReading& reading : run) {
            m_store.Append(reading);
        }
    }
    // The limit is already lifted here, so the error must have been remembered from the failed
    // write.
    ASSERT_NE(m_store.DiskError(), "");
    EXPECT_NE(m_store.DiskError().find("temporary file"), std::string::npos);
    EXPECT_EQ(m_store.Count(), run.size());
    // what reached the disk is exact
    ExpectSameSummary(m_store.Summarize(100, 30001), BruteForce(run, 100, 30001));
    // later readings: the enclosing buckets, which hold the readings asked for
    for (auto [first, end] : {std::pair<std::uint64_t, std::uint64_t>{40000, 40100},
                              {99990, 100000}, {33333, 99999}}) {
        // Single readings are gone here, so the answer may reach further than asked. With buckets
        // of 256, for example, 40000 to 40100 becomes 39936 to 40192. The range and the extremes
        // are therefore checked for enclosing the true ones, not for equality.
        const ReadingSummary got = m_store.Summarize(first, end);
        const ReadingSummary want = BruteForce(run, first, end);
        EXPECT_LE(got.first, first);
        EXPECT_GE(got.first + got.count, end);
        EXPECT_LE(got.shift.min, want.shift.min);
        EXPECT_GE(got.shift.max, want.shift.max);
    }
    ExpectSameSummary(m_store.Summarize(0, run.size()), BruteForce(run, 0, run.size()));
}

} // namespace
