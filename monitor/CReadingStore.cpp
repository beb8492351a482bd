#include "CReadingStore.h"

#include "FrequencySeries.h"
#include "KorvaneReading.h"

#include <algorithm>
#include <cmath>

namespace {

/// Readings and buckets read from disk in one go.
constexpr std::size_t kReadBlock = 4096;
/// Write buffers, in records: 128 KB of readings, 12 KB of disk-level buckets.
constexpr std::size_t kReadingBuffer = 4096;
constexpr std::size_t kBucketBuffer = 256;

constexpr std::uint64_t Size(int level) {
    return std::uint64_t(1) << level;
}

/// The level whose buckets are made of this level's (-1 for the top).
constexpr int NextKept(int level) {
    if (level == 0) {
        return CReadingStore::kDiskLevel;
    }
    if (level == CReadingStore::kDiskLevel) {
        return CReadingStore::kFirstMemoryLevel;
    }
    return level < CReadingStore::kMaxLevel ? level + 1 : -1;
}

constexpr bool IsKept(int level) {
    return level == 0 || level == CReadingStore::kDiskLevel ||
           (level >= CReadingStore::kFirstMemoryLevel && level <= CReadingStore::kMaxLevel);
}

} // namespace

// --- Bucket -----------------------------------------------------------------------------------

CReadingStore::Bucket CReadingStore::Bucket::From(const ReadingSummary& summary) {
    Bucket bucket;
    bucket.timeS = summary.timeS;
    bucket.shiftMin = summary.shift.min;
    bucket.shiftMax = summary.shift.max;
    bucket.phaseMin = summary.phase.min;
    bucket.phaseMax = summary.phase.max;
    bucket.hasValues = summary.HasValues() ? 1 : 0;
    bucket.gainMin = bucket.hasValues ? std::int8_t(summary.gain.min) : 0;
    bucket.gainMax = bucket.hasValues ? std::int8_t(summary.gain.max) : 0;
    bucket.state = summary.state;
    return bucket;
}

ReadingSummary CReadingStore::Bucket::ToSummary(std::uint64_t first, std::uint64_t count) const {
    ReadingSummary summary;
    summary.first = first;
    summary.count = count;
    summary.timeS = timeS;
    summary.shift = {shiftMin, shiftMax};
    summary.phase = {phaseMin, phaseMax};
    if (hasValues) {
        summary.gain = {double(gainMin), double(gainMax)};
    }
    summary.state = state;
    return summary;
}

void CReadingStore::BucketArray::Push(const Bucket& bucket) {
    if (m_size == m_chunks.size() * kChunk) {
        m_chunks.push_back(std::make_unique<Bucket[]>(kChunk));
    }
    m_chunks[m_size / kChunk][m_size % kChunk] = bucket;
    ++m_size;
}

std::size_t CReadingStore::BucketArray::BytesHeld() const {
    return m_chunks.capacity() * sizeof(m_chunks[0]) + m_chunks.size() * kChunk * sizeof(Bucket);
}

// --- appending --------------------------------------------------------------------------------

CReadingStore::CReadingStore(const std::string& folder)
    : m_readings(sizeof(StoredReading), kReadingBuffer, folder),
      m_diskLevel(sizeof(Bucket), kBucketBuffer, folder) {
    static_assert(sizeof(Bucket) == 48);
}

CReadingStore::~CReadingStore() = default;

void CReadingStore::Append(const KorvaneReading& reading) {
    StoredReading stored = StoredReading::From(reading);
    // By the gap rule: due times more than a poll period apart leave missing readings between.
    if (m_count > 0 && GapRule::GapValues(stored.timeS - m_lastTime,
                                          reading.checkRateMs * 1e-3) > 0) {
        stored.state |= ReadingState::FollowsGap;
    }
    Append(stored);
}

void CReadingStore::Append(const StoredReading& reading) {
    StoredReading stored = reading;
    if (m_count == 0) {
        m_firstTime = stored.timeS;
    } else if (!(stored.timeS >= m_lastTime)) {
        stored.timeS = m_lastTime; // times never decrease
    }
    m_lastTime = stored.timeS;
    m_readings.Append(&stored);

    ReadingSummary& partial = m_partial[kDiskLevel];
    partial.Add(stored, m_count);
    ++m_count;
    if (partial.count == Size(kDiskLevel)) {
        Complete(kDiskLevel, partial);
        partial = {};
    }
}

void CReadingStore::Complete(int level, const ReadingSummary& bucket) {
    const Bucket packed = Bucket::From(bucket);
    if (level == kDiskLevel) {
        m_diskLevel.Append(&packed);
    } else {
        m_levels[level].Push(packed);
        m_topLevel = std::max(m_topLevel, level);
    }
    const int next = NextKept(level);
    if (next < 0) {
        return;
    }
    ReadingSummary& above = m_partial[next];
    above.Add(bucket);
    if (above.count == Size(next)) {
        const ReadingSummary whole = above;
        above = {};
        Complete(next, whole);
    }
}

// --- covering a range -------------------------------------------------------------------------

std::uint64_t CReadingStore::Whole(int level) const {
    if (level == 0) {
        return m_readings.Count();
    }
    if (level == kDiskLevel) {
        return m_diskLevel.Count();
    }
    return IsKept(level) ? m_levels[level].Size() : 0;
}

std::vector<CReadingStore::Piece> CReadingStore::Cover(std::uint64_t first, std::uint64_t end,
                                                       int maxLevel) const {
    std::vector<Piece> pieces;
    const auto add = [&pieces](int level, std::uint64_t bucket, bool partial) {
        if (!partial && !pieces.empty()) {
            Piece& last = pieces.back();
            if (!last.partial && last.level == level && last.first + last.count == bucket) {
                ++last.count;
                return;
            }
        }
        pieces.push_back({level, bucket, 1, partial});
    };
    const int top = std::min(maxLevel, m_topLevel);
    end = std::min(end, m_count);
    std::uint64_t i = first;
    while (i < end) {
        int chosen = -1;
        for (int level = top; level >= 0; --level) {
            if (IsKept(level) && i % Size(level) == 0 && i + Size(level) <= end &&
                (i >> level) < Whole(level)) {
                chosen = level;
                break;
            }
        }
        if (chosen >= 0) {
            add(chosen, i >> chosen, false);
            i += Size(chosen);
            continue;
        }
        // Not on disk (a write failed): the enclosing bucket in memory, else the buckets being
        // filled (the finest memory level's, then the disk level's, which ends at the newest).
        const std::uint64_t bucket = i >> kFirstMemoryLevel;
        const ReadingSummary& filling = m_partial[kFirstMemoryLevel];
        if (bucket < Whole(kFirstMemoryLevel)) {
            add(kFirstMemoryLevel, bucket, false);
            i = (bucket + 1) << kFirstMemoryLevel;
        } else if (filling.count > 0 && i < filling.first + filling.count) {
            add(kFirstMemoryLevel, 0, true);
            i = filling.first + filling.count;
        } else {
            add(kDiskLevel, 0, true);
            i = end;
        }
    }
    return pieces;
}

template <class Sink>
void CReadingStore::ForEachBucket(const std::vector<Piece>& pieces, Sink&& sink) const {
    std::vector<StoredReading> readings;
    std::vector<Bucket> buckets;
    for (const Piece& piece : pieces) {
        if (piece.partial) {
            sink(m_partial[piece.level]);
        } else if (piece.level == 0) {
            readings.resize(std::size_t(std::min<std::uint64_t>(piece.count, kReadBlock)));
            for (std::uint64_t done = 0; done < piece.count;) {
                const auto n = std::size_t(std::min<std::uint64_t>(piece.count - done, kReadBlock));
                if (!m_readings.Read(piece.first + done, n, readings.data())) {
                    break;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    ReadingSummary one;
                    one.Add(readings[k], piece.first + done + k);
                    sink(one);
                }
                done += n;
            }
        } else if (piece.level == kDiskLevel) {
            buckets.resize(std::size_t(std::min<std::uint64_t>(piece.count, kReadBlock)));
            for (std::uint64_t done = 0; done < piece.count;) {
                const auto n = std::size_t(std::min<std::uint64_t>(piece.count - done, kReadBlock));
                if (!m_diskLevel.Read(piece.first + done, n, buckets.data())) {
                    break;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    sink(buckets[k].ToSummary((piece.first + done + k) << kDiskLevel,
                                              Size(kDiskLevel)));
                }
                done += n;
            }
        } else {
            const BucketArray& level = m_levels[piece.level];
            for (std::uint64_t b = piece.first; b < piece.first + piece.count; ++b) {
                sink(level[b].ToSummary(b << piece.level, Size(piece.level)));
            }
        }
    }
}

// --- queries ----------------------------------------------------------------------------------

ReadingSummary CReadingStore::Summarize(std::uint64_t first, std::uint64_t end) const {
    ReadingSummary summary;
    ForEachBucket(Cover(first, end, kMaxLevel),
                  [&summary](const ReadingSummary& part) { summary.Add(part); });
    return summary;
}

ReadingSummary CReadingStore::SummarizeTime(double firstS, double lastS) const {
    return Summarize(IndexAt(firstS), IndexAfter(lastS));
}

int CReadingStore::QueryLevel(std::uint64_t readings, int columns) {
    const double perColumn = double(readings) / double(std::max(1, columns));
    const int wanted = perColumn < 2.0 ? 0 : std::min(kMaxLevel, int(std::floor(std::log2(perColumn))));
    if (wanted >= kFirstMemoryLevel) {
        return wanted;
    }
    return wanted >= kDiskLevel ? kDiskLevel : 0;
}

std::vector<ReadingSummary> CReadingStore::Query(double firstS, double lastS, int columns) const {
    std::vector<ReadingSummary> out;
    const std::uint64_t first = IndexAt(firstS);
    const std::uint64_t end = IndexAfter(lastS);
    if (first >= end || columns < 1) {
        return out;
    }
    const double width = (lastS - firstS) / columns;
    int column = -1;
    ForEachBucket(Cover(first, end, QueryLevel(end - first, columns)),
                  [&](const ReadingSummary& part) {
                      const int at = width > 0.0 ? std::clamp(int((part.timeS - firstS) / width),
                                                              0, columns - 1)
                                                 : 0;
                      if (out.empty() || at != column) {
                          out.push_back(part);
                          column = at;
                      } else {
                          out.back().Add(part);
                      }
                  });
    return out;
}

std::uint64_t CReadingStore::IndexAt(double timeS) const {
    return SearchTime(timeS, false);
}

std::uint64_t CReadingStore::IndexAfter(double timeS) const {
    return SearchTime(timeS, true);
}

std::uint64_t CReadingStore::SearchTime(double timeS, bool after) const {
    const auto reached = [timeS, after](double t) { return after ? t > timeS : t >= timeS; };
    if (m_count == 0 || reached(m_firstTime)) {
        return 0;
    }
    if (!reached(m_lastTime)) {
        return m_count;
    }
    // The first bucket of the finest memory level whose first reading is reached; the answer
    // lies in the bucket before it.
    const BucketArray& buckets = m_levels[kFirstMemoryLevel];
    std::uint64_t low = 0;
    std::uint64_t high = buckets.Size();
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (reached(buckets[mid].timeS)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    const std::uint64_t start = low > 0 ? ((low - 1) << kFirstMemoryLevel) + 1 : 1;
    const std::uint64_t stop = low < buckets.Size() ? low << kFirstMemoryLevel : m_count;
    std::vector<StoredReading> readings(std::size_t(stop - start));
    if (!m_readings.Read(start, readings.size(), readings.data())) {
        return stop; // not on disk: the bucket's end
    }
    const auto found = std::partition_point(
        readings.begin(), readings.end(),
        [&reached](const StoredReading& reading) { return !reached(reading.timeS); });
    return start + std::uint64_t(found - readings.begin());
}

bool CReadingStore::ReadReadings(std::uint64_t first, std::size_t count,
                                 StoredReading* out) const {
    return m_readings.Read(first, count, out);
}

// --- resources --------------------------------------------------------------------------------

std::size_t CReadingStore::BytesHeld() const {
    std::size_t bytes = sizeof(*this) + m_readings.BytesHeld() + m_diskLevel.BytesHeld();
    for (const BucketArray& level : m_levels) {
        bytes += level.BytesHeld();
    }
    return bytes;
}

std::uint64_t CReadingStore::BytesOnDisk() const {
    return m_readings.BytesOnDisk() + m_diskLevel.BytesOnDisk();
}

std::string CReadingStore::DiskError() const {
    return m_readings.Failed() ? m_readings.Error() : m_diskLevel.Error();
}
