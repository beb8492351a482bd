// Cost of the board link's protocol with free delays, and how closely the real busy-wait
// delays pace a frame.
#include "BusyWaitDelay.h"
#include "CPllBoard.h"
#include "ImmediateDelay.h"
#include "SimulatedPlatform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

/// A port that costs nothing, for the pacing of the delays alone.
class NullPort final : public IPortIo, public IPortAccess {
public:
    void WriteByte(std::uint16_t, std::uint8_t value) override { benchmark::DoNotOptimize(value); }
    std::uint8_t ReadByte(std::uint16_t) override { return 0; }
    std::uint32_t LookupBaseAddress(int lpt) override { return lpt == 1 ? 888 : 0; }
    bool Grant(std::uint16_t, std::uint16_t) override { return true; }
    void Release(std::uint16_t, std::uint16_t) override {}
    std::string LastError() const override { return {}; }
};

SimOptions Quiet() {
    SimOptions options;
    options.noise = 0;
    return options;
}

// --- (a) protocol cost on the simulated port, delays free

void BM_FrequencyWrite(benchmark::State& state) {
    SimulatedPlatform platform(Quiet());
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    board.Open(1, 24000000.0, 4.5);
    double hz = 150000.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(board.SetFrequency(hz += 0.01));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrequencyWrite);

void BM_ReadWord(benchmark::State& state) {
    SimulatedPlatform platform(Quiet());
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    board.Open(1, 24000000.0, 4.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(board.ReadWord());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWord);

/// The link's own work in a ReadWord (2000 capture-strobe writes included) on a port that
/// costs nothing: what the pacing figures below carry besides the delays.
void BM_ReadWord_NullPort(benchmark::State& state) {
    NullPort port;
    ImmediateDelay delay;
    CPllBoard board(port, port, delay);
    board.Open(1, 24000000.0, 4.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(board.ReadWord());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWord_NullPort);

/// What one status tick asks of the board: loop-back test, lock, amplitude, measurement.
void BM_StatusTick(benchmark::State& state) {
    SimulatedPlatform platform(Quiet());
    ImmediateDelay delay;
    CPllBoard board(platform, platform, delay);
    board.Open(1, 24000000.0, 4.5);
    board.SetFrequency(150000.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.CommunicationTest());
        benchmark::DoNotOptimize(board.ReadLockBit());
        benchmark::DoNotOptimize(board.AmplitudeCheck());
        benchmark::DoNotOptimize(board.ReadFrequencyDeviation());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusTick);

// --- (b) pacing with the real delays: time spent / delays the frame must spend

constexpr double kWriteDelayUs = 1.0;
constexpr double kReadDelayUs = 2.0;
/// A 29-bit register frame: 3 x 29 + 30 writes, each followed by a write delay.
constexpr double kFrequencyFrameUs = (3 * 29 + 30) * kWriteDelayUs;
/// ReadWord: source select 29, capture 13 + 2, shift-out address 13, 16 strobes of 3 write
/// delays, and 16 read delays.
constexpr double kReadWordUs = (29 + 13 + 2 + 13 + 16 * 3) * kWriteDelayUs + 16 * kReadDelayUs;

template <typename Port, typename Operation>
void Pacing(benchmark::State& state, Port& port, double requiredUs, Operation operation) {
    BusyWaitDelay delay;
    CPllBoard board(port, port, delay);
    board.Open(1, 24000000.0, 4.5);
    std::vector<double> ratios;
    ratios.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        operation(board);
        const std::chrono::duration<double, std::micro> spent =
            std::chrono::steady_clock::now() - start;
        ratios.push_back(spent.count() / requiredUs);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
    state.counters["p90_ratio"] = ratios[ratios.size() * 9 / 10];
    state.counters["required_us"] = requiredUs;
}

void FrequencyFrame(CPllBoard& board) {
    board.SetFrequency(150000.0);
}
void ReadWordFrame(CPllBoard& board) {
    benchmark::DoNotOptimize(board.ReadWord());
}

void BM_PacingFrequencyWord_NullPort(benchmark::State& state) {
    NullPort port;
    Pacing(state, port, kFrequencyFrameUs, FrequencyFrame);
}
BENCHMARK(BM_PacingFrequencyWord_NullPort)->Unit(benchmark::kMicrosecond);

void BM_PacingReadWord_NullPort(benchmark::State& state) {
    NullPort port;
    Pacing(state, port, kReadWordUs, ReadWordFrame);
}
BENCHMARK(BM_PacingReadWord_NullPort)->Unit(benchmark::kMicrosecond);

void BM_PacingFrequencyWord_SimulatedPort(benchmark::State& state) {
    SimulatedPlatform port(Quiet());
    Pacing(state, port, kFrequencyFrameUs, FrequencyFrame);
}
BENCHMARK(BM_PacingFrequencyWord_SimulatedPort)->Unit(benchmark::kMicrosecond);

void BM_PacingReadWord_SimulatedPort(benchmark::State& state) {
    SimulatedPlatform port(Quiet());
    Pacing(state, port, kReadWordUs, ReadWordFrame);
}
BENCHMARK(BM_PacingReadWord_SimulatedPort)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
