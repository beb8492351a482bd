// The simulator's option parser (--simulate=key=value,...): any text. A failure names the
// problem and changes nothing; a success gives options in their ranges, and writing those out
// as option text and parsing it again gives the same options.
#include "FuzzCheck.h"
#include "SimOptions.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Seventeen significant digits let a finite double come back from text bit for bit, which the
// exact comparison in Same relies on. The longest such text is 24 characters, so 40 is enough.
std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Ports are written as bare digits with no separator, so ports 1 and 3 become "13" and an empty
// list becomes "none". This works because a port is a single digit.
std::string AsText(const SimOptions& o) {
    std::string ports;
    for (const int port : o.ports) {
        ports += std::to_string(port);
    }
    std::string text = "f0=" + Number(o.f0) + ",q=" + Number(o.q) +
                       ",amplitude=" + Number(o.amplitude) + ",noise=" + Number(o.noise) +
                       ",quartz=" + Number(o.quartz) + ",seed=" + std::to_string(o.seed) +
                       ",ports=" + (ports.empty() ? "none" : ports);
    if (!o.trace.empty()) {
        text += ",trace=" + o.trace;
    }
    return text;
}

// Compares doubles with ==, without a tolerance: a NaN in either argument makes the two differ.
bool Same(const SimOptions& a, const SimOptions& b) {
    return a.f0 == b.f0 && a.q == b.q && a.amplitude == b.amplitude && a.noise == b.noise &&
           a.quartz == b.quartz && a.seed == b.seed && a.ports == b.ports && a.trace == b.trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = Printable(text);

    // The trace, the ports and the error text get recognisable values first, so a failed parse
    // that resets a field or leaves the old error in place shows up.
    SimOptions options;
    options.trace = "before.trace";
    options.ports = {2};
    const SimOptions before = options;
    std::string error = "left over";
    if (!SimOptions::Parse(text, options, error)) {
        FUZZ_CHECK(Same(options, before), shown + ": a failed parse changed the options");
        FUZZ_CHECK(!error.empty() && error != "left over", shown + ": failure without a reason");
        return 0;
    }
    FUZZ_CHECK(error.empty(), shown + ": success with the error " + error);
    // The explicit finite test is needed because infinity would pass the comparison with 0.
    FUZZ_CHECK(std::isfinite(options.f0) && options.f0 > 0.0, shown + ": f0 " + Number(options.f0));
    FUZZ_CHECK(std::isfinite(options.q) && options.q > 0.0, shown + ": q " + Number(options.q));
    // Amplitude and noise may be exactly 0, unlike f0, q and quartz.
    FUZZ_CHECK(std::isfinite(options.amplitude) && options.amplitude >= 0.0,
               shown + ": amplitude " + Number(options.amplitude));
    FUZZ_CHECK(std::isfinite(options.noise) && options.noise >= 0.0,
               shown + ": noise " + Number(options.noise));
    FUZZ_CHECK(std::isfinite(options.quartz) && options.quartz > 0.0,
               shown + ": quartz " + Number(options.quartz));
    for (const int port : options.ports) {
        FUZZ_CHECK(port >= 1 && port <= 3, shown + ": port " + std::to_string(port));
    }
    FUZZ_CHECK(!options.trace.empty(), shown + ": empty trace file name");

    const std::string written = AsText(options);
    // Starts from defaults, not from the parsed options, so a value that AsText dropped would show
    // as a difference.
    SimOptions again;
    FUZZ_CHECK(SimOptions::Parse(written, again, error), written + " refused: " + error);
    FUZZ_CHECK(Same(again, options), shown + " written as " + written + " reads differently");
    return 0;
}
