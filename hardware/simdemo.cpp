// Console demo of the board link on the simulated board: communication test, lock-in, a few
// deviation readings and a phase sweep through the sensor's resonance.
#include "BoardScaling.h"
#include "BusyWaitDelay.h"
#include "CPllBoard.h"
#include "SimulatedPlatform.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: korvane-simdemo [--simulate[=OPTIONS]] [--help]\n"
    "Drives LPT1 of a simulated PC with a simulated board: communication test, lock-in,\n"
    "deviation readings and a phase sweep in constant-frequency mode.\n"
    "OPTIONS: key=value pairs separated by commas: f0 (Hz, 150000), q (300), amplitude\n"
    "(V, 0.5), noise (Hz rms, 0.2), ports (LPT numbers with a board, 1), trace (file),\n"
    "quartz (Hz, 24000000), seed (1).\n";

// Returns 0 on success and 1 when the board cannot be opened, tested or locked. The platform and
// the delay are declared before the board because it uses them until its destructor, which also
// gives the port back on the early returns.
int Run(const SimOptions& options) {
    SimulatedPlatform platform(options);
    // A trace file that cannot be written is only a warning; the demo runs on without it.
    if (!platform.TraceFileError().empty())
        std::fprintf(stderr, "korvane-simdemo: %s\n", platform.TraceFileError().c_str());
    BusyWaitDelay delay;
    CPllBoard board(platform, platform, delay);
    if (!board.Open(1, BoardScaling::kDefaultRefFrq, BoardScaling::kDefaultPhaseCalibration)) {
        std::printf("Opening LPT1 failed: %s\n", board.GetPortError().c_str());
        return 1;
    }
    // Needed although Open succeeded, because Open also succeeds when the board stays silent.
    if (!board.CommunicationTest()) {
        std::printf("Communication test failed: hardware not detected\n");
        return 1;
    }
    std::printf("Communication test passed on LPT1 (base address %u)\n", board.GetBaseAddress());

    int gain = 0;
    // Raises the gain while the check says too low (-1). It ends at a fitting or too high
    // amplitude, or at gain 4, the highest selection.
    for (int check = board.AmplitudeCheck(); check == -1 && gain < 4;
         check = board.AmplitudeCheck())
        board.SetInputGain(++gain);
    std::printf("Input gain %d: range %.4f V for an input of %.4f V\n", gain,
                CPllBoard::GetInputRange(gain), options.amplitude);

    // PLL mode: walk the center frequency up towards the resonance until the loop locks.
    const double step = board.GetLockRangeWidth() / 2;
    // SetFrequency returns the frequency really programmed, and the walk continues from that
    // value. With a lock range of width W it covers f0 - 10 W to f0 + 10 W in steps of W / 2, fine
    // enough not to jump over the range where the loop locks.
    double hz = board.SetFrequency(options.f0 - 20 * step);
    while (!board.ReadLockBit() && hz < options.f0 + 20 * step) {
        std::printf("  %12.3f Hz  unlocked\n", hz);
        hz = board.SetFrequency(hz + step);
    }
    // The walk also ends at its upper limit, so the lock has to be confirmed before any deviation
    // is used.
    if (!board.ReadLockBit()) {
        std::printf("No lock found near %.3f Hz\n", options.f0);
        return 1;
    }
    std::printf("  %12.3f Hz  locked\n", hz);
    // The deviation is input minus programmed frequency, so adding it moves the center onto the
    // input.
    hz = board.SetFrequency(hz + board.ReadFrequencyDeviation());
    std::printf("Centered on the reading: %.3f Hz\n", hz);
    for (int i = 0; i < 5; ++i) {
        const double deviation = board.ReadFrequencyDeviation();
        std::printf("Deviation %+9.3f Hz  input frequency %.3f Hz\n", deviation, hz + deviation);
    }

    // Constant-frequency mode: phase across the resonance, +-5 half widths.
    board.SetPllMode(0);
    board.SetLockRange(3);
    // For the defaults this is 150000 / (2 x 300) = 250 Hz, so the sweep runs from 1250 Hz below
    // to 1250 Hz above f0.
    const double halfWidth = options.f0 / (2 * options.q);
    std::printf("Phase sweep, constant frequency:\n");
    for (int i = -5; i <= 5; ++i) {
        // Prints the programmed frequency, which may differ slightly from the requested one
        // because of the tuning grid.
        const double drive = board.SetFrequency(options.f0 + i * halfWidth);
        std::printf("  %12.3f Hz  %+7.2f deg\n", drive,
                    board.ReadPhase() * BoardScaling::kDegreesPerRadian);
    }
    board.Close();
    return 0;
}

} // namespace

// Handles the arguments from left to right and stops at the first help request or error. A bad
// command line exits with 2, which keeps it apart from the 1 of a failed run.
int main(int argc, char** argv) {
    SimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string error;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // The board is simulated in any case; the bare option just keeps the settings as they are.
        if (arg == "--simulate")
            continue;
        if (arg.rfind("--simulate=", 0) == 0) {
            // Parse changes only the keys it is given, so several --simulate= options add up and a
            // later one wins for the same key.
            if (!SimOptions::Parse(arg.substr(std::strlen("--simulate=")), options, error)) {
                std::fprintf(stderr, "korvane-simdemo: %s\n", error.c_str());
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "korvane-simdemo: unknown option '%s'\n%s", arg.c_str(), kUsage);
        return 2;
    }
    return Run(options);
}
