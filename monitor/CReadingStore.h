#pragma once

#include "CRecordFile.h"
#include "ReadingSummary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KorvaneReading;

/// The readings of a whole run for the monitor's strip chart, at every time resolution, in
/// bounded memory.
///
/// Levels: at level k a bucket summarises 2^k consecutive readings (by index): the first
/// reading's time, the smallest and largest shift, phase and amplitude state (over the readings
/// where the board answered), and whether any reading was unlocked or had no board. Level 0 is
/// the readings themselves. The full-resolution readings (32 bytes each) and the buckets of
/// level kDiskLevel go to unlinked temporary files; memory holds only the levels from
/// kFirstMemoryLevel up, which a day at the fastest status rate (10 ms: 8.64 million readings)
/// fills with about 3.4 MB (48 bytes a bucket, two buckets of every 256 readings in all
/// levels together), plus the files' write buffers.
///
/// Queries cover an index range with the largest whole buckets that fit, so the summary of any
/// range is exact: the ends come from the finer levels on disk (at most 15 readings and 15
/// buckets of kDiskLevel at each end). Query() returns one summary per pixel column, built from
/// buckets of the coarsest level that has at least one bucket per column.
///
/// Times are the readings' monotonic times (timeS); a reading older than the one before it is
/// kept at the time of that one, so times never decrease. Gaps in time (the poll rested or
/// missed polls) are readings further apart; a reading appended as a KorvaneReading whose due
/// time follows the one before by more than the gap rule allows (FrequencySeries.h) is marked
/// ReadingState::FollowsGap.
///
/// When a temporary file cannot be written (a full disk), the store goes on with the levels in
/// memory: summaries that need what did not reach the file take the enclosing bucket in memory
/// instead (and may then reach a little beyond the range asked for); DiskError() says why.
class CReadingStore {
public:
    /// Level of the buckets that go to disk beside the readings.
    static constexpr int kDiskLevel = 4;
    /// The finest level kept in memory.
    static constexpr int kFirstMemoryLevel = 8;
    static constexpr int kMaxLevel = 48;

    /// `folder`: where the temporary files go; empty: $TMPDIR, else /tmp.
    explicit CReadingStore(const std::string& folder = {});
    ~CReadingStore();
    CReadingStore(const CReadingStore&) = delete;
    CReadingStore& operator=(const CReadingStore&) = delete;

    void Append(const KorvaneReading& reading);
    void Append(const StoredReading& reading);

    // --- what is held
    std::uint64_t Count() const { return m_count; }
    /// Time of the first and of the newest reading (0 when there is none).
    double FirstTime() const { return m_firstTime; }
    double LastTime() const { return m_lastTime; }
    /// Index of the first reading at or after `timeS` (Count() when there is none).
    std::uint64_t IndexAt(double timeS) const;
    /// Index of the first reading after `timeS`.
    std::uint64_t IndexAfter(double timeS) const;

    /// The exact summary of readings [first, end).
    ReadingSummary Summarize(std::uint64_t first, std::uint64_t end) const;
    /// The summary of the readings with first <= timeS <= last.
    ReadingSummary SummarizeTime(double firstS, double lastS) const;

    /// The readings from firstS to lastS (both included) in `columns` summaries, each of the
    /// readings whose time falls into its 1/columns of the span (a column with no reading is
    /// left out), built from whole buckets of the coarsest level that still puts at least one
    /// bucket into a column. Their union is exactly the readings of the span, in order.
    std::vector<ReadingSummary> Query(double firstS, double lastS, int columns) const;
    /// The level Query() uses for `readings` readings in `columns` columns.
    static int QueryLevel(std::uint64_t readings, int columns);

    /// Reads the full-resolution readings [first, first + count); false when they are not all
    /// on disk (DiskError).
    bool ReadReadings(std::uint64_t first, std::size_t count, StoredReading* out) const;

    // --- resources
    /// Bytes of memory the store holds: its levels, accumulators and write buffers.
    std::size_t BytesHeld() const;
    /// Bytes in its temporary files.
    std::uint64_t BytesOnDisk() const;
    /// Why the readings no longer all reach the disk; "" while they do.
    std::string DiskError() const;

private:
    /// A bucket as memory and the disk level keep it (48 bytes).
    struct Bucket {
        double timeS = 0.0;
        double shiftMin, shiftMax, phaseMin, phaseMax;
        std::int8_t gainMin, gainMax;
        std::uint8_t state = 0;
        std::uint8_t hasValues = 0;

        static Bucket From(const ReadingSummary& summary);
        ReadingSummary ToSummary(std::uint64_t first, std::uint64_t count) const;
    };
    /// Buckets of one memory level, in chunks so that growing never copies them.
    class BucketArray {
    public:
        void Push(const Bucket& bucket);
        const Bucket& operator[](std::uint64_t i) const {
            return m_chunks[i / kChunk][i % kChunk];
        }
        std::uint64_t Size() const { return m_size; }
        std::size_t BytesHeld() const;

    private:
        static constexpr std::size_t kChunk = 256;
        std::vector<std::unique_ptr<Bucket[]>> m_chunks;
        std::uint64_t m_size = 0;
    };
    /// A run of consecutive whole buckets of one level (level 0: readings).
    struct Piece {
        int level = 0;
        std::uint64_t first = 0; ///< bucket index at its level
        std::uint64_t count = 0;
        bool partial = false; ///< the accumulator of `level` (count 1), not a whole bucket
    };

    /// Whole buckets held at `level` (readings at level 0).
    std::uint64_t Whole(int level) const;
    /// Covers readings [first, end) with pieces of at most 2^maxLevel readings, whole buckets
    /// of the largest level that fits at each place.
    std::vector<Piece> Cover(std::uint64_t first, std::uint64_t end, int maxLevel) const;
    /// Calls `sink(summary)` for each bucket of each piece, in order.
    template <class Sink> void ForEachBucket(const std::vector<Piece>& pieces, Sink&& sink) const;
    /// Passes a whole bucket of `level` on to the level above.
    void Complete(int level, const ReadingSummary& bucket);
    std::uint64_t SearchTime(double timeS, bool after) const;

    std::uint64_t m_count = 0;
    double m_firstTime = 0.0;
    double m_lastTime = 0.0;
    CRecordFile m_readings;   ///< level 0
    CRecordFile m_diskLevel;  ///< level kDiskLevel
    std::array<BucketArray, kMaxLevel + 1> m_levels; ///< from kFirstMemoryLevel up
    /// The bucket being filled at each level that is kept (kDiskLevel and the memory levels).
    std::array<ReadingSummary, kMaxLevel + 1> m_partial;
    int m_topLevel = kFirstMemoryLevel; ///< highest level with a whole bucket (or the first)
};
