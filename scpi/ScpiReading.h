#pragma once

#include <string>

struct KorvaneReading;

/// READ?'s response: time_s,input_hz,pll_hz,shift_hz,phase_deg,locked,gain_check,connected,
/// the raw values of the last poll; one its mode did not measure is SCPI's 9.91E+37.
std::string ScpiFormatReading(const KorvaneReading& reading);
