#include "ReadingSummary.h"

#include "KorvaneReading.h"

StoredReading StoredReading::From(const KorvaneReading& reading) {
    StoredReading stored;
    stored.timeS = reading.timeS;
    stored.inputFrqHz = reading.inputFrqHz;
    stored.shiftHz = reading.shiftHz;
    stored.phaseDeg = float(reading.phaseDeg);
    stored.gainCheck = std::int8_t(std::clamp(reading.gainCheck, -1, 1));
    stored.state = std::uint8_t((reading.locked ? ReadingState::Locked : 0) |
                                (reading.connected ? ReadingState::Connected : 0));
    return stored;
}

void ReadingSummary::Add(const StoredReading& reading, std::uint64_t index) {
    if (count == 0) {
        first = index;
        timeS = reading.timeS;
    }
    ++count;
    if (!reading.IsConnected()) {
        state |= ReadingState::AnyDisconnected;
        return; // no values without a board
    }
    if (!reading.IsLocked()) {
        state |= ReadingState::AnyUnlocked;
    }
    shift.Add(reading.shiftHz);
    phase.Add(double(reading.phaseDeg));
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
