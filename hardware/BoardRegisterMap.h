#pragma once

#include <array>
#include <cstdint>

/// The board's side of the parallel port: which line sits on which bit, the register
/// addresses with their widths, the read-back sources and the layout of the words written to
/// them. Shared by the board link and the simulated board, so both speak one map.
namespace BoardMap {

// --- lines on the port
inline constexpr std::uint8_t kDataLine = 0x01;   ///< data register: serial data
inline constexpr std::uint8_t kClockLine = 0x02;  ///< data register: serial clock
inline constexpr std::uint8_t kStrobeLine = 0x04; ///< data register: strobe
inline constexpr std::uint8_t kUsedDataLines = kDataLine | kClockLine | kStrobeLine;
inline constexpr std::uint8_t kReadBackLine = 0x10; ///< status register: read-back line
inline constexpr std::uint16_t kDataOffset = 0;     ///< data register, from the base address
inline constexpr std::uint16_t kStatusOffset = 1;   ///< status register, from the base address

/// Customary base addresses of LPT1..LPT3 (index 0 unused).
inline constexpr std::array<std::uint16_t, 4> kCustomaryBase{0, 888, 632, 956};

// --- registers
enum Register : int {
    kSourceSelect = 0,
    kControl = 1,
    kFrequency = 2,
    kAddress3 = 3,
    kInputGain = 5,
    kCapture = 6,
    kShiftOut = 7,
    kLoopback = 10,
    kIdle = 15,
};
inline constexpr int kAddressBits = 4;

/// Data bits of each register, or -1 for an address that is not a register.
inline constexpr std::array<int, 16> kRegisterWidth{
    4,  // 0 read-source select
    10, // 1 control word
    29, // 2 frequency word
    0,  // 3 no data
    -1, // 4
    4,  // 5 input gain
    0,  // 6 capture
    0,  // 7 shift-out
    -1, -1,
    1, // 10 loop-back
    -1, -1, -1, -1,
    0, // 15 idle
};

/// True for registers whose write frame ends by shifting in the idle address.
constexpr bool EndsWithIdle(int address) {
    return address == kControl || address == kFrequency || address == kAddress3 ||
           address == kInputGain || address == kLoopback;
}

// --- read-back sources (register 0)
enum Source : int {
    kSourceLock = 0,
    kSourceWord = 1,
    kSourceLoopback = 3,
    kSourceAmplitudeLow = 4,
    kSourceAmplitudeHigh = 5,
};

// --- control word (register 1)
inline constexpr std::uint32_t kCtlPllMode = 0x008;
inline constexpr std::uint32_t kCtlNegativePolarity = 0x040;
inline constexpr std::uint32_t kCtlLowPass = 0x080;
inline constexpr std::uint32_t kCtlTipGuardPolarity = 0x100;
inline constexpr std::uint32_t kCtlTipGuardAuto = 0x200;
inline constexpr int kCtlLockRangeShift = 1;
inline constexpr std::uint32_t kCtlLockRangeMask = 0x006;
inline constexpr int kCtlOutputGainShift = 4;
inline constexpr std::uint32_t kCtlOutputGainMask = 0x030;
inline constexpr int kMaxLockRange = 3;
inline constexpr int kMaxOutputGain = 3;

// --- input gain (register 5): one more low bit per step
inline constexpr std::array<std::uint32_t, 5> kInputGainCode{0x0, 0x1, 0x3, 0x7, 0xF};
inline constexpr int kMaxInputGain = 4;

// --- measurement
inline constexpr int kWordBits = 16;
inline constexpr std::uint32_t kWordMsb = 0x8000;
/// Port writes the capture strobe is held high for.
inline constexpr int kCaptureStrobeWrites = 2000;

} // namespace BoardMap
