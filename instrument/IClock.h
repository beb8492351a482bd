#pragma once

#include <cstdint>

/// The two times a reading carries: a monotonic one to measure intervals and the wall clock to
/// say when it was taken.
class IClock {
public:
    virtual ~IClock() = default;

    /// Seconds on a clock that never jumps; only differences mean something.
    virtual double MonotonicSeconds() const = 0;
    /// Wall-clock time, milliseconds since 1970-01-01T00:00:00Z (UTC).
    virtual std::int64_t UtcMilliseconds() const = 0;
};

/// The machine's clocks: steady_clock and system_clock.
class SystemClock final : public IClock {
public:
    double MonotonicSeconds() const override;
    std::int64_t UtcMilliseconds() const override;

    /// The one instance, for platforms that name no clock.
    static SystemClock& Instance();
};
