/*
 * Turns the bytes written to a printer port's data register into register frames and answers on
 * one status line from a sensor model. Each write is compared with the previous levels: a rising
 * clock shifts a bit in, and a falling strobe checks, records and latches the frame. The latched
 * registers then decide what the read-back line shows, through a drive state rebuilt on each
 * query. Public members take the mutex, while the private helpers expect it to be held already, so
 * they must not call back into public ones.
 */
#include "SimulatedBoard.h"

#include "BoardRegisterMap.h"

using namespace BoardMap;

namespace {

// Serves both as the mask for the four address bits and as the pattern a leading idle address must
// show.
constexpr std::uint32_t kIdleBits = 0xF;

// Keeps the lowest n bits; for n = 3 the mask is 7. The one is shifted as a 64-bit value, so n =
// 32 is well defined too. Zero or negative widths, as for an address without a register, give 0
// instead of an invalid shift.
std::uint32_t LowBits(std::uint64_t value, int n) {
    if (n <= 0)
        return 0;
    return static_cast<std::uint32_t>(value & ((std::uint64_t{1} << n) - 1));
}

} // namespace

SimulatedBoard::SimulatedBoard(const SimOptions& options)
    : m_model(options.quartz, options.f0, options.q, options.amplitude, options.noise,
              options.seed) {}

// --- the wire

void SimulatedBoard::OnDataWrite(std::uint8_t raw) {
    std::lock_guard lock(m_mutex);
    // Counted before the plug check, so writes to an unplugged board are included.
    ++m_dataWrites;
    if (!m_plugged)
        return;
    // Line faults are applied first, so everything below works on the levels the board sees, not
    // on what was written. A clock line stuck high, for example, gives no further rising edges.
    const std::uint8_t data =
        static_cast<std::uint8_t>((raw | m_stuckHighLines) & ~m_stuckLowLines);
    if (data & ~kUsedDataLines)
        m_clockFault = true;

    const bool clock = data & kClockLine, wasClock = m_lastData & kClockLine;
    const bool strobe = data & kStrobeLine, wasStrobe = m_lastData & kStrobeLine;
    const bool bit = data & kDataLine, wasBit = m_lastData & kDataLine;
    // The old levels were read out above; storing the new ones earlier would hide every edge.
    m_lastData = data;

    // Clock edges are handled before the strobe, so a write that raises the clock and drops the
    // strobe still shifts its bit in before the frame is latched.
    if (clock && !wasClock) {
        m_shift = (m_shift << 1) | (bit ? 1u : 0u);
        if (m_bitsSinceStrobe < kAddressBits)
            m_leadingBits = (m_leadingBits << 1) | (bit ? 1u : 0u);
        ++m_bitsSinceStrobe;
        // Tests the strobe before and after the write, so a clock edge that coincides with either
        // strobe edge is a fault as well.
        if (strobe || wasStrobe)
            m_clockFault = true;
    } else if (clock && wasClock && bit != wasBit) {
        m_clockFault = true;
    }

    if (strobe && !wasStrobe) {
        // The write that raises the strobe counts as the first one. Sixteen writes with the strobe
        // high, followed by one with it low, therefore make a long strobe.
        m_strobeWrites = 1;
        if (clock)
            m_clockFault = true;
    } else if (strobe) {
        ++m_strobeWrites;
    } else if (wasStrobe) {
        OnStrobeEnd(m_strobeWrites >= kLongStrobeWrites);
    }
}

std::uint8_t SimulatedBoard::StatusByte() {
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint8_t>(kIdleStatusBits | (ReadBackLevel() ? kReadBackLine : 0));
}

// Picks the line's level in order of precedence: a forced read-back level wins even over an
// unplugged board, and only a plugged, healthy line reflects the selected source. Expects the
// mutex to be held.
int SimulatedBoard::ReadBackLevel() const {
    if (m_readBackFault == LineFault::StuckLow)
        return 0;
    if (m_readBackFault == LineFault::StuckHigh)
        return 1;
    if (!m_plugged)
        return 1; // nothing drives the line: the port's pull-up wins
    const BoardDrive drive = Drive();
    switch (m_registers[kSourceSelect]) {
    case kSourceLock:
        return m_model.IsLocked(drive) ? 1 : 0;
    case kSourceWord:
        return (m_outputShift & kWordMsb) ? 1 : 0;
    case kSourceLoopback:
        return static_cast<int>(m_registers[kLoopback] & 1);
    case kSourceAmplitudeLow:
        // The amplitude lines are active low: 0 reports the fault, 1 means that limit is
        // respected.
        return m_model.AmplitudeTooLow(drive.inputGain) ? 0 : 1;
    case kSourceAmplitudeHigh:
        return m_model.AmplitudeTooHigh(drive.inputGain) ? 0 : 1;
    default:
        return 1; // an unconnected source
    }
}

// Completes a frame. With 0111 0101 as the newest bits and a register 4 bits wide, the address is
// 5 and the data 7.
void SimulatedBoard::OnStrobeEnd(bool longStrobe) {
    const int address = static_cast<int>(m_shift & kIdleBits);
    const int width = kRegisterWidth[address];
    DecodedFrame frame;
    frame.address = address;
    frame.data = LowBits(m_shift >> kAddressBits, width);
    frame.bits = m_bitsSinceStrobe;
    frame.longStrobe = longStrobe;
    // Must run before the resets at the end, because it reads the bit count, the leading bits, the
    // clock fault and the previous address.
    frame.wellFormed = CheckFrame(address, longStrobe);
    ++m_frameCount;
    if (!frame.wellFormed)
        ++m_malformed;
    m_frames.push_back(frame);
    if (m_frames.size() > kFrameHistory)
        m_frames.pop_front();

    // A malformed frame is latched too; the check only affects the record and the count.
    Latch(address, frame.data, longStrobe);
    m_lastAddress = address;
    m_bitsSinceStrobe = 0;
    m_leadingBits = 0;
    m_clockFault = false;
}

// Judges the frame against the state left by the previous strobe, without changing anything. A
// negative width marks an address that has no register.
bool SimulatedBoard::CheckFrame(int address, bool longStrobe) const {
    const int width = kRegisterWidth[address];
    if (width < 0 || address == kIdle || m_clockFault)
        return false;
    if (longStrobe != (address == kCapture))
        return false;
    const int bits = m_bitsSinceStrobe;
    // The shift register still holds address 7 from the previous strobe, so the repeated strobe
    // needs no new bits.
    if (address == kShiftOut && bits == 0 && m_lastAddress == kShiftOut)
        return true;
    const int frameBits = width + kAddressBits;
    // For a 4-bit register the plain frame has 8 bits; with the idle lead it has 12, and the first
    // four must be 1111.
    const bool idleLead = bits == frameBits + kAddressBits && m_leadingBits == kIdleBits;
    if (m_lastAddress < 0) // after power-on the previous frame is unknown
        return bits == frameBits || idleLead;
    return EndsWithIdle(m_lastAddress) ? idleLead : bits == frameBits;
}

void SimulatedBoard::Latch(int address, std::uint32_t data, bool longStrobe) {
    switch (address) {
    case kCapture:
        if (longStrobe) {
            // Freezes the word for the drive state of this moment; later register writes do not
            // alter the bits being shifted out. A short strobe at this address does nothing.
            m_outputShift = static_cast<std::uint16_t>(m_model.Capture(Drive()));
            ++m_captures;
        }
        break;
    case kShiftOut:
        // The cast drops the bit that leaves the 16-bit word, and zeros follow from below.
        m_outputShift = static_cast<std::uint16_t>(m_outputShift << 1);
        break;
    case kAddress3:
    case kIdle:
        break;
    default:
        if (kRegisterWidth[address] > 0)
            m_registers[address] = data;
        break;
    }
}

// Resets the wire decoder and the registers only. The sensor model, the line faults, the frame
// history and the counters survive. With the last levels at 0, a first byte that has the clock
// high counts as a rising edge.
void SimulatedBoard::PowerOn() {
    m_lastData = 0;
    m_shift = 0;
    m_bitsSinceStrobe = 0;
    m_leadingBits = 0;
    m_strobeWrites = 0;
    m_clockFault = false;
    m_lastAddress = -1;
    m_registers.fill(0);
    m_outputShift = 0;
}

// Rebuilds the drive state from the registers on every call, so there is no cached copy to keep in
// step with them. Takes no lock itself.
BoardDrive SimulatedBoard::Drive() const {
    const std::uint32_t control = m_registers[kControl];
    BoardDrive drive;
    drive.pllMode = (control & kCtlPllMode) != 0;
    drive.lockRange = static_cast<int>((control & kCtlLockRangeMask) >> kCtlLockRangeShift);
    drive.programmedHz = m_model.TuningWordToHz(m_registers[kFrequency]);
    drive.inputGain = GainSelectionForCode(m_registers[kInputGain]);
    return drive;
}

int SimulatedBoard::GainSelectionForCode(std::uint32_t code) {
    // One more low bit per step: the selection is the count of low one bits.
    int selection = 0;
    // Stops at the first zero bit: 0x7 gives 3, 0x5 gives 1 and 0 gives 0.
    while (selection < kMaxInputGain && (code & (1u << selection)))
        ++selection;
    return selection;
}

// --- the physical model

void SimulatedBoard::SetSensor(double f0, double q, double amplitude) {
    std::lock_guard lock(m_mutex);
    m_model.SetSensor(f0, q, amplitude);
}

void SimulatedBoard::SetNoise(double rmsHz, std::uint32_t seed) {
    std::lock_guard lock(m_mutex);
    m_model.SetNoise(rmsHz, seed);
}

double SimulatedBoard::SensorF0() const {
    std::lock_guard lock(m_mutex);
    return m_model.F0();
}

double SimulatedBoard::SensorQ() const {
    std::lock_guard lock(m_mutex);
    return m_model.Q();
}

double SimulatedBoard::SensorAmplitude() const {
    std::lock_guard lock(m_mutex);
    return m_model.Amplitude();
}

// --- faults

void SimulatedBoard::SetPlugged(bool plugged) {
    std::lock_guard lock(m_mutex);
    // Only the change from unplugged to plugged resets the board; plugging it in twice keeps the
    // registers. Unplugging also leaves them readable until the next plug-in.
    if (plugged && !m_plugged)
        PowerOn();
    m_plugged = plugged;
}

bool SimulatedBoard::IsPlugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

void SimulatedBoard::SetReadBackFault(LineFault fault) {
    std::lock_guard lock(m_mutex);
    m_readBackFault = fault;
}

void SimulatedBoard::SetDataLineFault(std::uint8_t lines, LineFault fault) {
    std::lock_guard lock(m_mutex);
    lines &= kUsedDataLines;
    // Both masks are cleared first, so a line is never forced both ways and a fault of None simply
    // frees it.
    m_stuckLowLines &= static_cast<std::uint8_t>(~lines);
    m_stuckHighLines &= static_cast<std::uint8_t>(~lines);
    if (fault == LineFault::StuckLow)
        m_stuckLowLines |= lines;
    else if (fault == LineFault::StuckHigh)
        m_stuckHighLines |= lines;
}

// --- what the wires told it

std::uint32_t SimulatedBoard::Register(int address) const {
    std::lock_guard lock(m_mutex);
    if (address < 0 || address >= static_cast<int>(m_registers.size()))
        return 0;
    return m_registers[address];
}

// Takes no lock here because Register does; std::mutex is not recursive, so locking twice would be
// undefined behaviour.
int SimulatedBoard::ControlWord() const {
    return static_cast<int>(Register(kControl));
}

bool SimulatedBoard::PllMode() const {
    std::lock_guard lock(m_mutex);
    return Drive().pllMode;
}

int SimulatedBoard::LockRangeSelection() const {
    std::lock_guard lock(m_mutex);
    return Drive().lockRange;
}

int SimulatedBoard::InputGainCode() const {
    return static_cast<int>(Register(kInputGain));
}

int SimulatedBoard::InputGainSelection() const {
    std::lock_guard lock(m_mutex);
    return Drive().inputGain;
}

std::uint32_t SimulatedBoard::TuningWord() const {
    return Register(kFrequency);
}

double SimulatedBoard::ProgrammedFrequency() const {
    std::lock_guard lock(m_mutex);
    return Drive().programmedHz;
}

int SimulatedBoard::SelectedSource() const {
    return static_cast<int>(Register(kSourceSelect));
}

int SimulatedBoard::LoopbackBit() const {
    return static_cast<int>(Register(kLoopback));
}

bool SimulatedBoard::IsLocked() const {
    std::lock_guard lock(m_mutex);
    return m_model.IsLocked(Drive());
}

std::int16_t SimulatedBoard::MeasurementWord() const {
    std::lock_guard lock(m_mutex);
    return m_model.Word(Drive());
}

std::vector<DecodedFrame> SimulatedBoard::Frames() const {
    std::lock_guard lock(m_mutex);
    return {m_frames.begin(), m_frames.end()};
}

// Leaves the capture and data-write counters alone, as well as any frame that is partly shifted
// in.
void SimulatedBoard::ClearFrames() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_frameCount = 0;
    m_malformed = 0;
}

int SimulatedBoard::MalformedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_malformed;
}

long SimulatedBoard::FrameCount() const {
    std::lock_guard lock(m_mutex);
    return m_frameCount;
}

long SimulatedBoard::CaptureCount() const {
    std::lock_guard lock(m_mutex);
    return m_captures;
}

long SimulatedBoard::DataWrites() const {
    std::lock_guard lock(m_mutex);
    return m_dataWrites;
}
