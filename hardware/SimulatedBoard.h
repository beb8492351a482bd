#pragma once

#include "SimOptions.h"

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

/// A register frame as the board decoded it from the wire.
struct DecodedFrame {
    int address = 0;          ///< register address (last four bits before the strobe)
    std::uint32_t data = 0;   ///< the data bits before the address
    int bits = 0;             ///< bits shifted in since the previous strobe
    bool longStrobe = false;  ///< the strobe was a long (capture) strobe
    bool wellFormed = true;   ///< bit count and clocking match the register's frame
};

enum class LineFault { None, StuckLow, StuckHigh };

/// The board behind a simulated port. It knows only what the data lines tell it: it clocks
/// bits into its shift register, latches registers on strobes, and answers on the read-back
/// line from a physical sensor model. It never sees CPllBoard.
class SimulatedBoard {
public:
    explicit SimulatedBoard(const SimOptions& options = {});

    // --- the wire
    void OnDataWrite(std::uint8_t data);
    /// Level of the status register (read-back line on bit 4).
    std::uint8_t StatusByte();

    // --- the physical model
    void SetSensor(double f0, double q, double amplitude);
    void SetNoise(double rmsHz, std::uint32_t seed);

    // --- faults
    void SetPlugged(bool plugged);
    bool IsPlugged() const;
    void SetReadBackFault(LineFault fault);

    // --- what the wires told it (for tests and the demo)
    std::uint32_t Register(int address) const;  ///< last value latched at an address
    int ControlWord() const;
    bool PllMode() const;
    int LockRangeSelection() const;
    int InputGainCode() const;
    std::uint32_t TuningWord() const;
    double ProgrammedFrequency() const;         ///< from the tuning word and the board's quartz
    int SelectedSource() const;
    int LoopbackBit() const;
    bool IsLocked() const;                      ///< the lock line as the model drives it
    std::vector<DecodedFrame> Frames() const;
    void ClearFrames();
    int MalformedFrames() const;
};
