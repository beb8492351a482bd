#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

/// The SCPI errors this instrument queues (SCPI-1999 numbers and texts).
namespace ScpiError {
inline constexpr int None = 0;
inline constexpr int InvalidCharacter = -101;
inline constexpr int SyntaxError = -102;
inline constexpr int DataTypeError = -104;
inline constexpr int ParameterNotAllowed = -108;
inline constexpr int MissingParameter = -109;
inline constexpr int MnemonicTooLong = -112;
inline constexpr int UndefinedHeader = -113;
inline constexpr int HeaderSuffixOutOfRange = -114;
inline constexpr int InvalidCharacterInNumber = -121;
inline constexpr int InvalidSuffix = -131;
inline constexpr int InvalidStringData = -151;
inline constexpr int ExecutionError = -200;
inline constexpr int CommandProtected = -203;
inline constexpr int SettingsConflict = -221;
inline constexpr int DataOutOfRange = -222;
inline constexpr int TooMuchData = -223;
inline constexpr int IllegalParameterValue = -224;
inline constexpr int DataCorruptOrStale = -230;
inline constexpr int HardwareError = -240;
inline constexpr int HardwareMissing = -241;
inline constexpr int MassStorageError = -250;
inline constexpr int FileNameNotFound = -256;
inline constexpr int FileNameError = -257;
inline constexpr int SelfTestFailed = -330;
inline constexpr int QueueOverflow = -350;

/// The standard text of `code` ("Undefined header"); "Error" for a code not in the table.
const char* Text(int code);
} // namespace ScpiError

/// The status of one SCPI connection: its error queue, the standard event status register with
/// its enable, the service request enable, and the OPERation and QUEStionable registers
/// (condition shared by every connection, event and enable per connection).
///
/// Condition bits latch into the event register on their rising edge. The status byte is
/// computed: bit 2 error queue not empty, 3 QUEStionable summary, 5 standard event summary,
/// 6 request service (any enabled bit of the others), 7 OPERation summary.
class ScpiStatus {
public:
    /// The standard event status register's bits.
    static constexpr std::uint8_t kOperationComplete = 0x01;
    static constexpr std::uint8_t kQueryError = 0x04;
    static constexpr std::uint8_t kDeviceError = 0x08;
    static constexpr std::uint8_t kExecutionError = 0x10;
    static constexpr std::uint8_t kCommandError = 0x20;
    /// Entries the error queue holds; the last one becomes -350 when more come.
    static constexpr std::size_t kQueueSize = 16;

    // --- error queue
    /// Queues `code` with an optional detail ("Settings conflict;<detail>") and sets its
    /// standard event bit.
    void PushError(int code, std::string_view detail = {});
    /// The oldest error as `-113,"Undefined header"`, removed; `0,"No error"` when empty.
    std::string PopError();
    std::size_t ErrorCount() const { return m_errors.size(); }

    // --- registers
    std::uint8_t EventStatus() const { return m_esr; }
    /// *ESR?: the register, cleared.
    std::uint8_t TakeEventStatus();
    void SetEventStatusBits(std::uint8_t bits) { m_esr |= bits; }
    std::uint8_t EventStatusEnable() const { return m_ese; }
    void SetEventStatusEnable(std::uint8_t value) { m_ese = value; }
    std::uint8_t ServiceRequestEnable() const { return m_sre; }
    /// Bit 6 cannot be enabled.
    void SetServiceRequestEnable(std::uint8_t value) { m_sre = value & 0xBF; }
    std::uint8_t StatusByte() const;

    /// The two SCPI registers.
    enum class Register { Operation, Questionable };
    std::uint16_t Condition(Register which) const { return Of(which).condition; }
    /// The event register, cleared.
    std::uint16_t TakeEvent(Register which);
    std::uint16_t Enable(Register which) const { return Of(which).enable; }
    void SetEnable(Register which, std::uint16_t value) { Of(which).enable = value & 0x7FFF; }
    /// New conditions: bits that rise latch into the event registers.
    void UpdateConditions(std::uint16_t operation, std::uint16_t questionable);

    /// *CLS: the error queue and every event register cleared.
    void Clear();
    /// STATus:PRESet: the OPERation and QUEStionable enables back to 0.
    void Preset();

private:
    struct ScpiRegister {
        std::uint16_t condition = 0;
        std::uint16_t event = 0;
        std::uint16_t enable = 0;
    };
    ScpiRegister& Of(Register which) {
        return which == Register::Operation ? m_operation : m_questionable;
    }
    const ScpiRegister& Of(Register which) const {
        return which == Register::Operation ? m_operation : m_questionable;
    }

    std::deque<std::string> m_errors;
    std::uint8_t m_esr = 0;
    std::uint8_t m_ese = 0;
    std::uint8_t m_sre = 0;
    ScpiRegister m_operation;
    ScpiRegister m_questionable;
};
