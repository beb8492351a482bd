#pragma once

#include <cstdint>
#include <set>
#include <string>

/// Settings of the simulated platform, given to the program as `--simulate=key=value,...`.
struct SimOptions {
    double f0 = 150000.0;       ///< sensor resonance, Hz
    double q = 300.0;           ///< sensor quality factor
    double amplitude = 0.5;     ///< input amplitude, V
    double noise = 0.2;         ///< rms of the deviation noise, Hz (0: none)
    double quartz = 24000000.0; ///< the simulated board's own reference, Hz
    std::uint32_t seed = 1;     ///< seed of the noise generator
    std::set<int> ports{1};     ///< LPT numbers that have a board
    std::string trace;          ///< byte trace file ("" for none)

    /// Parses "key=value,key=value" (keys: f0, q, amplitude, noise, ports, trace, quartz, seed;
    /// ports as "1", "13", "1+3" or "none"). Keys the text does not name keep the values `out`
    /// has. On failure returns false, leaves `out` unchanged and names the bad key or value.
    static bool Parse(const std::string& text, SimOptions& out, std::string& error);
};
