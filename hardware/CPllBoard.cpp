/*
 * Turns board settings and readings into bit-serial frames on a parallel port. Setters store a
 * value in the cache and rebuild the register it belongs to; the register writers clamp the cached
 * value, so the cache holds what was sent. Frames go through WriteRegister or SelectSource down to
 * ShiftOut and Strobe, which toggle the port lines with a delay after the writes. Reads select a
 * source first and then sample one status line. A nonzero base address is what enables the
 * primitives, and Open sets it once access is granted.
 */
#include "CPllBoard.h"

#include "BoardRegisterMap.h"
#include "BoardScaling.h"
#include "IDelayTimer.h"
#include "IPortAccess.h"
#include "IPortIo.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace BoardMap;
using namespace BoardScaling;

namespace {

/// Delay arguments: units of the write and read delays and the mode both are allocated with.
constexpr std::uint32_t kWriteDelayUnits = 100;
// With the 10 ns unit of BusyWaitDelay this is 2 µs, and the write delay is 1 µs.
constexpr std::uint32_t kReadDelayUnits = 200;
constexpr int kDelayMode = 1;
constexpr int kFirstPort = 1;
constexpr int kLastPort = 3;

std::string NotAvailableText(int port) {
    return "LPT" + std::to_string(port) + " is not available!";
}

} // namespace

CPllBoard::CPllBoard(IPortIo& io, IPortAccess& access, IDelayTimer& delay)
    : m_io(io), m_access(access), m_delay(delay) {}

// Delays can be held without a port, after an Open that failed, so either one calls for Close.
CPllBoard::~CPllBoard() {
    if (m_granted || m_delaysAllocated)
        Close();
}

// --- opening and sequences

int CPllBoard::Open(int port, double refFrq, double phaseCalibration) {
    // The cache returns to its defaults before anything can fail, so a failed Open also discards
    // earlier settings.
    m_refFrq = refFrq;
    m_phaseCalibration = phaseCalibration;
    m_lockRange = 0;
    m_pllMode = 1;
    m_outputGain = 0;
    m_outputPolarity = 1;
    m_outputLowPass = 0;
    m_tipGuardAuto = 0;
    m_tipGuardPolarity = 1;
    m_inputGain = 0;
    m_frequency = 100000.0;
    m_portError.clear();
    // A range still held from an earlier Open is given back first, so it cannot stay claimed.
    if (m_granted) {
        m_access.Release(m_baseAddress, static_cast<std::uint16_t>(m_baseAddress + 1));
        m_granted = false;
    }
    // The old base was needed for the release above. From here until access is granted, the
    // primitives do nothing.
    m_baseAddress = 0;

    // The delay handles survive a reopen and are freed in Close.
    if (!m_delaysAllocated) {
        m_writeDelay = static_cast<std::int16_t>(m_delay.Alloc(kWriteDelayUnits, kDelayMode));
        m_readDelay = static_cast<std::int16_t>(m_delay.Alloc(kReadDelayUnits, kDelayMode));
        m_delaysAllocated = 1;
    }
    for (int n = kFirstPort; n <= kLastPort; ++n)
        m_portTable[n] = static_cast<std::uint16_t>(m_access.LookupBaseAddress(n) & 0xFFFF);
    // The range tests come first because they guard the table index. A table entry of 0 means the
    // port does not exist.
    if (port < kFirstPort || port > kLastPort || m_portTable[port] == 0) {
        m_portError = NotAvailableText(port);
        return 0;
    }
    const std::uint16_t base = m_portTable[port];
    // Two addresses are claimed, the data register and the status register next to it: 888 and 889
    // for base 888.
    if (!m_access.Grant(base, static_cast<std::uint16_t>(base + 1))) {
        m_portError = m_access.LastError();
        if (m_portError.empty())
            m_portError = "Access to LPT" + std::to_string(port) + " was refused";
        return 0;
    }
    m_baseAddress = base;
    m_granted = true;

    // Without an answering board the settings are not sent and the port stays open; the cached
    // frequency then stays at exactly 100000 Hz instead of the rounded value WriteFrequency would
    // store.
    if (CommunicationTest())
        WriteAllSettings();
    return 1;
}

// The release needs the base address, so that is cleared last. A second call finds nothing left to
// give back.
void CPllBoard::Close() {
    if (m_granted) {
        m_access.Release(m_baseAddress, static_cast<std::uint16_t>(m_baseAddress + 1));
        m_granted = false;
    }
    if (m_delaysAllocated) {
        m_delay.Free(m_readDelay);
        m_delay.Free(m_writeDelay);
        m_delaysAllocated = 0;
    }
    m_baseAddress = 0;
}

std::string CPllBoard::GetPortError() const {
    return m_portError;
}

// The control word goes before the frequency because it clamps the lock range, which sets the
// frequency's lower limit.
void CPllBoard::WriteAllSettings() {
    WriteControl();
    StrobeAddress3();
    WriteInputGain();
    SetFrequency(m_frequency);
}

// Both levels are tried, since a line stuck at 0 or 1 would match one of them. A closed board
// fails at the second step because ReadBit gives 0.
int CPllBoard::CommunicationTest() {
    WriteLoopback(0);
    if (ReadLoopback() != 0)
        return 0;
    WriteLoopback(1);
    return ReadLoopback() == 1 ? 1 : 0;
}

// --- setters

int CPllBoard::SetLockRange(int selection) {
    // Stored unclamped; WriteControl limits the cached value, so the return value is the selection
    // sent, for example 3 for a request of 7.
    m_lockRange = selection;
    WriteControl();
    return m_lockRange;
}

void CPllBoard::SetPllMode(int flag) {
    m_pllMode = flag;
    WriteControl();
}

int CPllBoard::SetOutputGain(int selection) {
    m_outputGain = selection;
    WriteControl();
    return m_outputGain;
}

void CPllBoard::SetOutputPolarity(int flag) {
    m_outputPolarity = flag;
    WriteControl();
}

void CPllBoard::SetOutputLowPass(int flag) {
    m_outputLowPass = flag;
    WriteControl();
}

void CPllBoard::SetTipGuardAuto(int flag) {
    m_tipGuardAuto = flag;
    WriteControl();
}

void CPllBoard::SetTipGuardPolarity(int flag) {
    m_tipGuardPolarity = flag;
    WriteControl();
}

int CPllBoard::SetInputGain(int selection) {
    m_inputGain = selection;
    WriteInputGain();
    return m_inputGain;
}

// Returns the frequency the board's word stands for, which can differ from the request through
// clamping and rounding.
double CPllBoard::SetFrequency(double hz) {
    m_frequency = hz;
    WriteFrequency();
    return m_frequency;
}

// --- register writes

void CPllBoard::WriteControl() {
    // The settings share one register, so the word is rebuilt from the whole cache. The defaults
    // give 0x108 (PLL mode and tip guard polarity); lock range 2 adds 0x004 and output gain 1 adds
    // 0x010, making 0x11C.
    std::uint32_t word = 0;
    if (m_pllMode != 0)
        word |= kCtlPllMode;
    // This bit is inverted against its flag: it is set for negative polarity, flag 0.
    if (m_outputPolarity == 0)
        word |= kCtlNegativePolarity;
    if (m_outputLowPass != 0)
        word |= kCtlLowPass;
    if (m_tipGuardAuto != 0)
        word |= kCtlTipGuardAuto;
    if (m_tipGuardPolarity != 0)
        word |= kCtlTipGuardPolarity;
    // Selections are taken as unsigned: a negative one counts as too large.
    if (static_cast<unsigned>(m_lockRange) > kMaxLockRange)
        m_lockRange = kMaxLockRange;
    word |= static_cast<std::uint32_t>(m_lockRange) << kCtlLockRangeShift;
    if (static_cast<unsigned>(m_outputGain) > kMaxOutputGain)
        m_outputGain = kMaxOutputGain;
    word |= static_cast<std::uint32_t>(m_outputGain) << kCtlOutputGainShift;
    WriteRegister(word, kRegisterWidth[kControl], kControl);
}

void CPllBoard::WriteInputGain() {
    if (static_cast<unsigned>(m_inputGain) > kMaxInputGain)
        m_inputGain = kMaxInputGain;
    // The clamp above also keeps the index inside the five-entry table: -1 becomes 4 and sends
    // 0xF.
    WriteRegister(kInputGainCode[m_inputGain], kRegisterWidth[kInputGain], kInputGain);
}

void CPllBoard::WriteFrequency() {
    // The lower limit rises with the lock range. At a 24 MHz reference, selection 0 has a width of
    // about 366.2 Hz, so the lowest frequency is about 9443.1 Hz.
    const double fullLockRange = GetLockRangeWidth();
    double f = m_frequency;
    if (f > kMaxFrequency)
        f = kMaxFrequency;
    if (f < kMinFrequencyBase + fullLockRange / 2)
        f = kMinFrequencyBase + fullLockRange / 2;
    // Words wider than the register (above 3 MHz at a 24 MHz reference) would lose their top
    // bit on the wire: the board gets the highest word its register holds, and that is the
    // frequency reported.
    const std::int32_t widest = static_cast<std::int32_t>((1u << kRegisterWidth[kFrequency]) - 1);
    const std::int32_t word = std::min(FrequencyToWord(f), widest);
    // The cache takes the frequency of the rounded word: 100000 Hz at 24 MHz becomes word
    // 17895697, which is about 99999.9996 Hz.
    m_frequency = WordToFrequency(word);
    WriteRegister(static_cast<std::uint32_t>(word), kRegisterWidth[kFrequency], kFrequency);
}

// The same frame WriteRegister sends for a register without data.
void CPllBoard::StrobeAddress3() {
    ShiftOut(kAddress3, kAddressBits);
    Strobe();
    ShiftOut(kIdle, kAddressBits);
}

void CPllBoard::WriteLoopback(int bit) {
    WriteRegister(static_cast<std::uint32_t>(bit), kRegisterWidth[kLoopback], kLoopback);
}

// --- reads

int CPllBoard::ReadLockBit() {
    SelectSource(kSourceLock);
    return ReadBit();
}

int CPllBoard::ReadLoopback() {
    SelectSource(kSourceLoopback);
    return ReadBit();
}

int CPllBoard::ReadAmplitudeLow() {
    SelectSource(kSourceAmplitudeLow);
    // The line is active low: a 0 means the amplitude is too low. ReadAmplitudeHigh inverts its
    // line in the same way.
    return ReadBit() == 0 ? 1 : 0;
}

int CPllBoard::ReadAmplitudeHigh() {
    SelectSource(kSourceAmplitudeHigh);
    return ReadBit() == 0 ? 1 : 0;
}

// Both lines are read in any case, and too high wins if both report.
int CPllBoard::AmplitudeCheck() {
    const int low = ReadAmplitudeLow();
    const int high = ReadAmplitudeHigh();
    if (high)
        return +1;
    return low ? -1 : 0;
}

std::int16_t CPllBoard::ReadWord() {
    // Select the word source, latch a measurement with the long strobe, then address the shift-out
    // register. The top bit is on the line before the first strobe, so the loop reads first and
    // strobes afterwards to fetch the next bit.
    SelectSource(kSourceWord);
    ShiftOut(kCapture, kAddressBits);
    LongStrobe(kCaptureStrobeWrites);
    ShiftOut(kShiftOut, kAddressBits);
    std::uint32_t result = 0;
    for (std::uint32_t mask = kWordMsb; mask != 0; mask >>= 1) {
        if (ReadBit() == 1)
            result |= mask;
        Strobe();
    }
    // Going through 16 unsigned bits makes the pattern a signed value: 0xFFFF becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(result));
}

double CPllBoard::ReadFrequencyDeviation() {
    const std::int16_t word = ReadWord();
    // The word counts tuning steps, scaled up by the lock range: 1000 at selection 2 and 24 MHz is
    // 1000 × 0.005588 × 4, about 22.35 Hz.
    return WordToFrequency(word) * LockRangeScale();
}

double CPllBoard::ReadPhase() {
    const std::int16_t word = ReadWord();
    // The scale is negative, so a positive word gives a positive phase in radians. With
    // calibration 4.5, word -7373 gives y of about 0.5 and a phase of about -0.5236. Beyond about
    // ±14745 y is held at ±1, because acos has no value outside that range.
    double y = word * kWordScale;
    y = y / m_phaseCalibration;
    y = y * kFullScaleVoltage;
    if (y > 1)
        y = 1;
    else if (y < -1)
        y = -1;
    return std::acos(y) - kHalfPi;
}

// --- conversions

std::int32_t CPllBoard::FrequencyToWord(double hz) const {
    // The added 0.5 rounds a positive value to the nearest word, since the cast below cuts off the
    // fraction.
    const double word = hz * kTwoPow32 / m_refFrq + 0.5;
    // Saturate instead of overflowing the conversion (a reference far below the default).
    if (!(word > std::numeric_limits<std::int32_t>::min()))
        return std::isnan(word) ? 0 : std::numeric_limits<std::int32_t>::min();
    // 2^31 is the first value an int32 cannot hold.
    if (word >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(word);
}

double CPllBoard::WordToFrequency(std::int32_t word) const {
    return word * m_refFrq * kTwoPowMinus32;
}

double CPllBoard::LockRangeScale() const {
    return std::ldexp(1.0, m_lockRange);
}

double CPllBoard::GetLockRangeWidth() const {
    // Half the word span gives the deviation to one side, and the factor 2 covers both: from about
    // 366.2 Hz at selection 0 to 2929.7 Hz at selection 3.
    return WordToFrequency(static_cast<std::int32_t>(kHalfWordSpan)) * LockRangeScale() * 2;
}

double CPllBoard::GetOutputSensitivity() const {
    return GetLockRangeWidth() * kOutputScale;
}

double CPllBoard::GetOutputSensitivity(int outputGainSelection) const {
    return GetOutputSensitivity() / GetOutputGainFactor(outputGainSelection);
}

double CPllBoard::GetPhaseSensitivity() const {
    return 1 / (std::sin(kHalfPi) * m_phaseCalibration);
}

double CPllBoard::GetOutputGainFactor(int selection) {
    if (selection < 0 || selection >= static_cast<int>(kOutputGainFactor.size()))
        return 0;
    return kOutputGainFactor[selection];
}

double CPllBoard::GetInputRange(int inputGainSelection) {
    double divisor = 0;
    if (inputGainSelection >= 0 && inputGainSelection < static_cast<int>(kInputRangeDivisor.size()))
        divisor = kInputRangeDivisor[inputGainSelection];
    // Selection 2 gives 10 / 32.5, about 0.308 V. An unknown selection leaves the divisor at 0,
    // and the floating-point division gives infinity.
    return kFullScaleVoltage / divisor;
}

// --- bit-level primitives

void CPllBoard::WritePort(std::uint8_t value) {
    m_io.WriteByte(m_baseAddress, value);
}

void CPllBoard::WaitWrite() {
    m_delay.Do(m_writeDelay);
}

// Sends the low n bits, highest first: value 10 with n = 4 goes out as 1, 0, 1, 0. The limits on n
// keep the shift below defined, and n of 0 or less just sets the lines low.
void CPllBoard::ShiftOut(std::uint32_t value, int n) {
    if (m_baseAddress == 0)
        return;
    if (n > 32)
        n = 32;
    if (n > 0) {
        for (std::uint32_t mask = std::uint32_t{1} << (n - 1); mask != 0; mask >>= 1) {
            const std::uint8_t d = (value & mask) ? kDataLine : 0;
            WritePort(0x00);
            WaitWrite();
            // Data is on the line for one delay before the clock rises, and stays there while the
            // clock is high.
            WritePort(d);
            WaitWrite();
            WritePort(d | kClockLine);
            WaitWrite();
        }
    }
    WritePort(0x00);
    WaitWrite();
}

void CPllBoard::Strobe() {
    if (m_baseAddress == 0)
        return;
    WritePort(0x00);
    WaitWrite();
    WritePort(kStrobeLine);
    WaitWrite();
    WritePort(0x00);
    WaitWrite();
}

void CPllBoard::LongStrobe(int count) {
    if (m_baseAddress == 0)
        return;
    WritePort(0x00);
    WaitWrite();
    // No delay between these writes: the pulse lasts as long as count port writes take.
    for (int i = 0; i < count; ++i)
        WritePort(kStrobeLine);
    WritePort(0x00);
    WaitWrite();
}

int CPllBoard::ReadBit() {
    if (m_baseAddress == 0)
        return 0;
    // Gives the read-back line time to settle after the last strobe or shift.
    m_delay.Do(m_readDelay);
    const std::uint8_t status =
        m_io.ReadByte(static_cast<std::uint16_t>(m_baseAddress + kStatusOffset));
    return (status & kReadBackLine) ? 1 : 0;
}

void CPllBoard::WriteRegister(std::uint32_t value, int n, int address) {
    if (n > 0) // a register without data gets only its address, strobe and idle address
        ShiftOut(value, n);
    // Order matters on the wire: data, address, strobe, then the idle address.
    ShiftOut(static_cast<std::uint32_t>(address), kAddressBits);
    Strobe();
    ShiftOut(kIdle, kAddressBits);
}

// The source number is the data of register 0, whose width equals the address width of 4. This
// frame ends at the strobe, without the idle address.
void CPllBoard::SelectSource(int source) {
    ShiftOut(static_cast<std::uint32_t>(source), kAddressBits);
    ShiftOut(kSourceSelect, kAddressBits);
    Strobe();
}
