/*
 * Writes one reading as eight comma-separated fields in a fixed order, which clients read by
 * position; the line end is added by the session.
 */
#include "ScpiReading.h"

#include "KorvaneReading.h"
#include "ScpiCommand.h"

std::string ScpiFormatReading(const KorvaneReading& reading) {
    return ScpiNumber(reading.timeS) + ',' + ScpiMeasured(reading.inputFrqHz) + ',' +
           ScpiMeasured(reading.pllFrqHz) + ',' + ScpiMeasured(reading.shiftHz) + ',' +
           ScpiMeasured(reading.phaseDeg) + ',' + std::to_string(reading.locked) + ',' +
           std::to_string(reading.gainCheck) + ',' + std::to_string(reading.connected);
}
