#pragma once

#include "SensorModel.h"
#include "SimOptions.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

/// A register frame as the board decoded it from the wire.
struct DecodedFrame {
    int address = 0;         ///< register address (last four bits before the strobe)
    std::uint32_t data = 0;  ///< the data bits before the address
    int bits = 0;            ///< bits shifted in since the previous strobe
    bool longStrobe = false; ///< the strobe was a long (capture) strobe
    bool wellFormed = true;  ///< bit count and clocking match the register's frame
};

enum class LineFault { None, StuckLow, StuckHigh };

/// The board behind a simulated port. It knows only what the data lines tell it: it clocks
/// bits into its shift register, latches registers on strobes, and answers on the read-back
/// line from a physical sensor model (SensorModel). It never sees CPllBoard.
///
/// Sign conventions of the model (a fit of the resonance relies on them):
/// - PLL mode: the measurement word is the deviation, input (sensor) frequency minus
///   programmed frequency, in steps of quartz / 2^32 x 2^s, saturating at -32768 and 32767.
///   The loop locks while |input - programmed| is at most half the lock range.
/// - Constant-frequency mode: the word is 4.5 V x sin(theta) on a 10 V full scale, with
///   theta = atan2(f0^2 - f^2, f f0 / Q) the phase of a driven damped oscillator at the drive
///   frequency f measured against a quadrature reference. CPllBoard::ReadPhase (calibration
///   4.5 V) thus reads about +90 degrees far below resonance, 0 at resonance and about -90
///   degrees far above it, falling through -45 degrees at f0 (1 + 1 / 2Q).
///
/// The wire: the data bit is taken on each rising clock edge. A strobe acts, when it falls, on
/// the register addressed by the last four bits shifted in, with the bits before them as data.
/// A strobe held high for at least kLongStrobeWrites port writes is a long strobe; at address
/// 6 it captures the measurement word, whose MSB then drives the read-back line, and each
/// strobe at address 7 moves the next bit up. Register 3 is accepted and ignored.
///
/// A frame is well formed when the bits since the previous strobe are the register's width
/// plus the four address bits (plus the leading idle address 1111 when the previous frame
/// ended with one), when a repeated strobe at 7 follows a strobe at 7 with no bits between,
/// when only address 6 gets a long strobe, when the clock never rises together with the strobe
/// and data never changes while the clock is high, and when no unused line is driven.
///
/// Unplugged, the board sees nothing and the read-back line floats high; plugged back, it
/// starts from its power-on state (every register 0), so the PC must program it again.
///
/// Thread safety: every member takes an internal lock, so a test may inspect the board while
/// another thread drives it. Frames stay whole only if the drivers serialize transactions.
class SimulatedBoard {
public:
    explicit SimulatedBoard(const SimOptions& options = {});

    /// Strobe writes from which a strobe counts as long.
    static constexpr int kLongStrobeWrites = 16;
    /// Frames kept for Frames(); older ones are dropped (the counts keep growing).
    static constexpr std::size_t kFrameHistory = 100000;
    /// Status register bits other than the read-back line, as an idle printer port shows them.
    static constexpr std::uint8_t kIdleStatusBits = 0x0F;

    // --- the wire
    void OnDataWrite(std::uint8_t data);
    /// Level of the status register (read-back line on bit 4).
    std::uint8_t StatusByte();

    // --- the physical model
    /// Invalid values (not finite, f0 or q not above 0, amplitude below 0) are ignored.
    void SetSensor(double f0, double q, double amplitude);
    void SetNoise(double rmsHz, std::uint32_t seed);
    double SensorF0() const;
    double SensorQ() const;
    double SensorAmplitude() const;

    // --- faults
    void SetPlugged(bool plugged);
    bool IsPlugged() const;
    void SetReadBackFault(LineFault fault);
    /// Forces the data-register lines in `lines` (data 0x01, clock 0x02, strobe 0x04) to a level.
    void SetDataLineFault(std::uint8_t lines, LineFault fault);

    // --- what the wires told it (for tests and the demo)
    std::uint32_t Register(int address) const; ///< last value latched at an address
    int ControlWord() const;
    bool PllMode() const;
    int LockRangeSelection() const;
    int InputGainCode() const;
    int InputGainSelection() const; ///< decoded from the gain code
    std::uint32_t TuningWord() const;
    double ProgrammedFrequency() const; ///< from the tuning word and the board's quartz
    int SelectedSource() const;
    int LoopbackBit() const;
    bool IsLocked() const; ///< the lock line as the model drives it
    /// The measurement word the board would capture now, without noise.
    std::int16_t MeasurementWord() const;
    std::vector<DecodedFrame> Frames() const; ///< the last kFrameHistory frames
    void ClearFrames();
    int MalformedFrames() const; ///< since construction or ClearFrames
    long FrameCount() const;     ///< since construction or ClearFrames
    long CaptureCount() const;   ///< captures since construction
    long DataWrites() const;     ///< bytes written to the data register

private:
    void PowerOn();
    void OnStrobeEnd(bool longStrobe);
    void Latch(int address, std::uint32_t data, bool longStrobe);
    bool CheckFrame(int address, bool longStrobe) const;
    int ReadBackLevel() const;
    BoardDrive Drive() const;
    static int GainSelectionForCode(std::uint32_t code);

    mutable std::mutex m_mutex;
    SensorModel m_model;

    // wire
    bool m_plugged = true;
    LineFault m_readBackFault = LineFault::None;
    std::uint8_t m_stuckLowLines = 0;
    std::uint8_t m_stuckHighLines = 0;
    std::uint8_t m_lastData = 0;
    std::uint64_t m_shift = 0; ///< shift register, newest bit in bit 0
    int m_bitsSinceStrobe = 0;
    std::uint32_t m_leadingBits = 0; ///< first four bits after the last strobe
    int m_strobeWrites = 0;
    bool m_clockFault = false; ///< clocking fault since the last strobe
    int m_lastAddress = -1;    ///< address of the previous strobe, -1 after power-on

    // registers
    std::array<std::uint32_t, 16> m_registers{};
    std::uint16_t m_outputShift = 0;

    // decoded frames
    std::deque<DecodedFrame> m_frames;
    long m_frameCount = 0;
    int m_malformed = 0;
    long m_captures = 0;
    long m_dataWrites = 0;
};
