// The sweep file reader and the resonance fit behind `korvanectl fit`: any bytes. A refused
// file says where and why; a read file holds only finite points above 0 Hz, reads back the
// same when written out again, and fits to finite values or says why it does not.
#include "FuzzCheck.h"
#include "ResonanceFitter.h"
#include "SweepCsv.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Zero passes; NaN and infinity fail the first test.
bool FiniteNotNegative(double value) {
    return std::isfinite(value) && value >= 0.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size is passed explicitly because the input has no terminator and may contain zero
    // bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = Printable(text);

    const SweepCsv::ReadResult read = SweepCsv::Parse(text);
    if (!read.ok) {
        FUZZ_CHECK(read.line >= 1, shown + ": refused without a line");
        FUZZ_CHECK(read.error.rfind("line " + std::to_string(read.line) + ": ", 0) == 0,
                   shown + ": the error does not name its line: " + read.error);
        FUZZ_CHECK(read.table.frequencies.empty() && read.table.phasesDegrees.empty(),
                   shown + ": a refused file gave points");
        return 0;
    }
    const SweepCsv::Table& table = read.table;
    // Must come before the loop, which indexes the three columns by the length of the first.
    FUZZ_CHECK(table.frequencies.size() == table.phasesDegrees.size() &&
                   table.lines.size() == table.frequencies.size(),
               shown + ": the columns differ in length");
    std::string written;
    for (std::size_t i = 0; i < table.frequencies.size(); ++i) {
        FUZZ_CHECK(std::isfinite(table.frequencies[i]) && table.frequencies[i] > 0.0,
                   shown + ": frequency " + Number(table.frequencies[i]));
        FUZZ_CHECK(std::isfinite(table.phasesDegrees[i]),
                   shown + ": phase " + Number(table.phasesDegrees[i]));
        // Line numbers must rise strictly but may have gaps: 1, 4, 5 passes, while 4, 4 does not,
        // since a line gives at most one point.
        FUZZ_CHECK(table.lines[i] >= 1 && (i == 0 || table.lines[i] > table.lines[i - 1]),
                   shown + ": line numbers out of order");
        written += Number(table.frequencies[i]) + "," + Number(table.phasesDegrees[i]) + "\n";
    }
    // A table without points writes an empty text, which must then be accepted too.
    const SweepCsv::ReadResult again = SweepCsv::Parse(written);
    FUZZ_CHECK(again.ok, written + " refused: " + again.error);
    // The line numbers are left out of the comparison: the rewritten text has one row per point,
    // so gaps in the original numbering disappear.
    FUZZ_CHECK(again.table.frequencies == table.frequencies &&
                   again.table.phasesDegrees == table.phasesDegrees,
               shown + " written as " + written + " reads differently");

    // The table goes to the fit whatever its size, even empty; too few points must end in a
    // reason, not in a fit.
    const ResonanceFit fit = ResonanceFitter().FitDegrees(table.frequencies, table.phasesDegrees);
    FuzzTrace(fit.Ok() ? "fit: f0 " + Number(fit.f0) + " q " + Number(fit.q)
                       : "no fit: " + fit.reason);
    if (!fit.Ok()) {
        FUZZ_CHECK(!fit.reason.empty(), shown + ": no fit and no reason");
        return 0;
    }
    FUZZ_CHECK(std::isfinite(fit.f0) && fit.f0 > 0.0, shown + ": f0 " + Number(fit.f0));
    FUZZ_CHECK(std::isfinite(fit.q) && fit.q > 0.0, shown + ": q " + Number(fit.q));
    // The offset may have either sign, so it is tested for being finite and nothing more.
    FUZZ_CHECK(std::isfinite(fit.offset), shown + ": offset " + Number(fit.offset));
    FUZZ_CHECK(FiniteNotNegative(fit.f0Uncertainty) && FiniteNotNegative(fit.qUncertainty) &&
                   FiniteNotNegative(fit.offsetUncertainty) && FiniteNotNegative(fit.rms),
               shown + ": uncertainties or rms not finite");
    // Points are either used or set aside as saturated, and none may go missing: of 20 points, 17
    // used requires 3 saturated. The cast brings the size to the int type of the counters.
    FUZZ_CHECK(fit.pointsUsed >= ResonanceFitter::kMinPoints &&
                   fit.pointsUsed + fit.pointsSaturated ==
                       static_cast<int>(table.frequencies.size()),
               shown + ": " + std::to_string(fit.pointsUsed) + " used and " +
                   std::to_string(fit.pointsSaturated) + " saturated of " +
                   std::to_string(table.frequencies.size()));
    return 0;
}
