#pragma once

#include <string>

struct KorvaneReading;

/// READ?'s response: time_s,input_hz,pll_hz,shift_hz,phase_deg,locked,gain_check,connected.
std::string ScpiFormatReading(const KorvaneReading& reading);
