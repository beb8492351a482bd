// `korvanectl stability` as a user runs it: the input's first line gives the words of the
// command line (--tau, --rate, --column, --fractional, --json), the rest is the file, any
// bytes. It ends with 0 or 2; what it writes holds no control character of the file (the
// command line is typed without them); a refusal prints no result; and a success means every
// deviation that has terms has a value (no null or "-" stands for a number it could not form).
#include "CtlExitCodes.h"
#include "CtlStability.h"
#include "FuzzCheck.h"
#include "FuzzSandbox.h"
#include "RecordingCsv.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

const FuzzSandbox& Sandbox() {
    static const FuzzSandbox sandbox;
    return sandbox;
}

constexpr int kMaxWords = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\n');
    // The command line is the user's own: its words are echoed back as typed, so they hold no
    // control characters here (nor NUL, which no argument can hold); the file is outside input.
    std::string line = input.substr(0, end);
    line.erase(std::remove_if(line.begin(), line.end(),
                              [](char c) {
                                  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                              }),
               line.end());
    const std::string file = end == std::string::npos ? std::string() : input.substr(end + 1);
    QStringList args;
    for (const QString& word : QString::fromUtf8(line).split(QLatin1Char(' '))) {
        if (!word.isEmpty() && args.size() < kMaxWords) {
            args << word;
        }
    }
    const std::string path = Sandbox().Path("values.csv");
    FUZZ_CHECK(WriteWholeFile(path, file), "cannot write " + path);
    args << QString::fromStdString(path);
    const std::string shown = Printable(line) + " | " + Printable(file);

    std::ostringstream out, err;
    const int code = CtlStability::Run(args, out, err);
    FuzzTrace("exit " + std::to_string(code) + "\n" + out.str() + err.str());
    FUZZ_CHECK(code == kCtlOk || code == kCtlUsage, shown + ": exit " + std::to_string(code));
    for (char c : err.str()) {
        FUZZ_CHECK(c == '\n' || !(static_cast<unsigned char>(c) < 0x20 || c == 0x7f),
                   shown + ": a control character on standard error: " + Printable(err.str()));
    }
    for (char c : out.str()) {
        FUZZ_CHECK(c == '\n' || !(static_cast<unsigned char>(c) < 0x20 || c == 0x7f),
                   shown + ": a control character on standard output");
    }
    if (code != kCtlOk) {
        FUZZ_CHECK(out.str().empty(), shown + ": refused and printed " + out.str());
        FUZZ_CHECK(err.str().rfind("korvanectl: ", 0) == 0, shown + ": refused: " + err.str());
        return 0;
    }
    FUZZ_CHECK(!out.str().empty(), shown + ": success without a result");
    if (out.str().front() == '{') { // --json: numbers and null only
        FUZZ_CHECK(out.str().find("nan") == std::string::npos &&
                       out.str().find("inf") == std::string::npos,
                   shown + ": " + out.str());
    }

    // The same analysis by hand: every deviation with terms has a finite value.
    QString why;
    const std::optional<CtlStability::Options> options = CtlStability::Parse(args, &why);
    FUZZ_CHECK(options, shown + ": ran with options it refuses: " + why.toStdString());
    RecordingCsv::Request request;
    request.column = options->column.toStdString();
    request.rate = options->rate;
    if (options->fractional) {
        request.defaultColumn = RecordingCsv::kDefaultFractionalColumn;
    }
    const RecordingCsv::Result read = RecordingCsv::Read(path, request);
    FUZZ_CHECK(read.ok, shown + ": ran on a file the reader refuses: " + read.error);
    std::optional<FrequencySeries> series = read.series;
    if (options->fractional) {
        series = Fractional(read.series);
        FUZZ_CHECK(series, shown + ": fractional without a mean");
    }
    const StabilityAnalyzer analyzer(*series);
    FUZZ_CHECK(analyzer.Count() >= 3, shown + ": analysed " + std::to_string(analyzer.Count()) +
                                          " values");
    const std::vector<std::size_t> factors =
        options->factors.empty() ? StabilityAnalyzer::Octaves(analyzer.LongestStretch())
                                 : options->factors;
    for (std::size_t m : factors) {
        const StabilityPoint p = analyzer.Deviations(m);
        FUZZ_CHECK(std::isfinite(p.tau) && p.tau > 0, shown + ": tau at m " + std::to_string(m));
        for (const StabilityDeviation* d : {&p.adev, &p.oadev, &p.mdev, &p.tdev, &p.totdev}) {
            FUZZ_CHECK(d->terms == 0 || (d->Ok() && std::isfinite(d->value) && d->value >= 0),
                       shown + ": m " + std::to_string(m) + " has terms and no value");
        }
    }
    return 0;
}
