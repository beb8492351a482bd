// The recording reader behind `korvanectl stability` and the analyses of recordings: any bytes,
// read for one of a few columns and rates (the input's first byte). A refused file says where
// and why without a control character; a read one holds finite valid values and a finite tau0,
// a list reads back the same when written out again, and a last line left out as cut short is
// one that the reader refuses once it ends in a line end.
#include "FuzzCheck.h"
#include "RecordingCsv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>

namespace {

RecordingCsv::Result Parse(const std::string& text, const RecordingCsv::Request& request) {
    std::istringstream in(text);
    return RecordingCsv::Parse(in, request);
}

std::string Number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

RecordingCsv::Request RequestOf(std::uint8_t choice) {
    constexpr const char* kColumns[] = {"", "input_frq_hz", "time_s", "a"};
    constexpr std::optional<double> kRates[] = {std::nullopt, 1.0, 20.0, 1e-300};
    RecordingCsv::Request request;
    request.column = kColumns[choice & 3];
    request.rate = kRates[(choice >> 2) & 3];
    if (choice & 16) {
        request.defaultColumn = RecordingCsv::kDefaultFractionalColumn;
    }
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const RecordingCsv::Request request = RequestOf(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string shown = Printable(text);

    const RecordingCsv::Result read = Parse(text, request);
    if (!read.ok) {
        FUZZ_CHECK(!read.error.empty(), shown + ": refused without a reason");
        FUZZ_CHECK(!HasControlCharacter(read.error),
                   shown + ": the error shows a control character: " + Printable(read.error));
        FUZZ_CHECK(read.series.values.empty(), shown + ": a refused file gave values");
        return 0;
    }
    const FrequencySeries& series = read.series;
    FUZZ_CHECK(std::isfinite(series.tau0) && series.tau0 > 0, shown + ": tau0 " + Number(series.tau0));
    FUZZ_CHECK(series.valid.empty() || series.valid.size() == series.values.size(),
               shown + ": the validity and the values differ in length");
    FUZZ_CHECK(series.values.size() == read.readings + read.irregularSteps,
               shown + ": " + std::to_string(series.values.size()) + " values of " +
                   std::to_string(read.readings) + " readings and " +
                   std::to_string(read.irregularSteps) + " gaps in time");
    for (std::size_t i = 0; i < series.values.size(); ++i) {
        FUZZ_CHECK(!series.IsValid(i) || std::isfinite(series.values[i]),
                   shown + ": valid value " + Number(series.values[i]));
    }

    if (read.skippedLine > 0) {
        // Left out as cut short: the file's last line, without a line end, and refused (or
        // read differently) once it has one.
        FUZZ_CHECK(read.recording, shown + ": a list skipped a line");
        FUZZ_CHECK(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1 ==
                       read.skippedLine,
                   shown + ": skipped line " + std::to_string(read.skippedLine) +
                       " is not the last");
        const RecordingCsv::Result ended = Parse(text + "\n", request);
        FUZZ_CHECK(!ended.ok && ended.error.rfind("line " + std::to_string(read.skippedLine) +
                                                      ": ",
                                                  0) == 0,
                   shown + ": the skipped line is read when it ends: " + ended.error);
    }

    if (!read.recording) {
        // A list: every value valid, and written out again it reads back bit for bit.
        FUZZ_CHECK(series.ValidCount() == series.values.size(), shown + ": a list with gaps");
        std::string written;
        for (double v : series.values) {
            written += Number(v) + "\n";
        }
        const RecordingCsv::Result again = Parse(written, request);
        FUZZ_CHECK(again.ok, written + " refused: " + again.error);
        FUZZ_CHECK(again.series.values == series.values && again.series.tau0 == series.tau0,
                   shown + " written as " + Printable(written) + " reads differently");
    }
    return 0;
}
