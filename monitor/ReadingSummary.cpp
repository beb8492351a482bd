#include "ReadingSummary.h"

#include "FrequencySeries.h"
#include "KorvaneReading.h"

StoredReading StoredReading::From(const KorvaneReading& reading) {
    StoredReading stored;
    stored.timeS = reading.dueS;
    const bool frequency = reading.inputFrqHz && reading.shiftHz;
    stored.inputFrqHz = frequency ? *reading.inputFrqHz : 0.0;
    stored.shiftHz = frequency ? *reading.shiftHz : 0.0;
    stored.phaseDeg = float(reading.phaseDeg.value_or(0.0));
    stored.gainCheck = std::int8_t(std::clamp(reading.gainCheck, -1, 1));
    stored.state = std::uint8_t((reading.locked ? ReadingState::Locked : 0) |
                                (reading.connected ? ReadingState::Connected : 0) |
                                (frequency ? ReadingState::FrequencyMeasured : 0) |
                                (reading.phaseDeg ? ReadingState::PhaseMeasured : 0));
    return stored;
}

bool StoredReading::IsValid() const {
    return GapRule::IsUsable(GapRule::Quantity::Frequency, HasFrequency(), IsConnected(),
                             IsLocked());
}

void ReadingSummary::Add(const StoredReading& reading, std::uint64_t index) {
    if (count == 0) {
        first = index;
        timeS = reading.timeS;
    }
    ++count;
    if ((reading.state & ReadingState::FollowsGap) != 0) {
        state |= ReadingState::AnyGap;
    }
    if (!reading.IsConnected()) {
        state |= ReadingState::AnyDisconnected;
        return; // no values without a board
    }
    if (!reading.IsLocked()) {
        state |= ReadingState::AnyUnlocked;
    }
    if (reading.HasFrequency()) {
        shift.Add(reading.shiftHz);
    }
    if (reading.HasPhase()) {
        phase.Add(double(reading.phaseDeg));
    }
    gain.Add(double(reading.gainCheck));
}

void ReadingSummary::Add(const ReadingSummary& next) {
    if (next.count == 0) {
        return;
    }
    if (count == 0) {
        *this = next;
        return;
    }
    count += next.count;
    shift.Add(next.shift);
    phase.Add(next.phase);
    gain.Add(next.gain);
    state |= next.state;
}
