#include "ScpiStatus.h"

#include <array>
#include <utility>

namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr std::array kErrorTexts{
    ErrorText{0, "No error"},
    ErrorText{-101, "Invalid character"},
    ErrorText{-102, "Syntax error"},
    ErrorText{-104, "Data type error"},
    ErrorText{-108, "Parameter not allowed"},
    ErrorText{-109, "Missing parameter"},
    ErrorText{-112, "Program mnemonic too long"},
    ErrorText{-113, "Undefined header"},
    ErrorText{-114, "Header suffix out of range"},
    ErrorText{-121, "Invalid character in number"},
    ErrorText{-131, "Invalid suffix"},
    ErrorText{-151, "Invalid string data"},
    ErrorText{-200, "Execution error"},
    ErrorText{-203, "Command protected"},
    ErrorText{-221, "Settings conflict"},
    ErrorText{-222, "Data out of range"},
    ErrorText{-223, "Too much data"},
    ErrorText{-224, "Illegal parameter value"},
    ErrorText{-230, "Data corrupt or stale"},
    ErrorText{-240, "Hardware error"},
    ErrorText{-241, "Hardware missing"},
    ErrorText{-250, "Mass storage error"},
    ErrorText{-256, "File name not found"},
    ErrorText{-257, "File name error"},
    ErrorText{-330, "Self-test failed"},
    ErrorText{-350, "Queue overflow"},
};

/// The standard event bit of an error class: -1xx command, -2xx execution, -3xx device, -4xx
/// query.
std::uint8_t EventBitOf(int code) {
    if (code <= -100 && code > -200) {
        return ScpiStatus::kCommandError;
    }
    if (code <= -200 && code > -300) {
        return ScpiStatus::kExecutionError;
    }
    if (code <= -300 && code > -400) {
        return ScpiStatus::kDeviceError;
    }
    if (code <= -400 && code > -500) {
        return ScpiStatus::kQueryError;
    }
    return 0;
}

std::string Entry(int code, std::string_view detail) {
    std::string text = std::to_string(code) + ",\"" + ScpiError::Text(code);
    if (!detail.empty()) {
        text += ';';
        // A double quote inside the string is doubled, as string data is written.
        for (const char c : detail) {
            text += c;
            if (c == '"') {
                text += '"';
            }
        }
    }
    return text + "\"";
}

} // namespace

const char* ScpiError::Text(int code) {
    for (const auto& entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "Error";
}

void ScpiStatus::PushError(int code, std::string_view detail) {
    m_esr |= EventBitOf(code);
    if (m_errors.size() >= kQueueSize) {
        m_errors.back() = Entry(ScpiError::QueueOverflow, {});
        return;
    }
    m_errors.push_back(Entry(code, detail));
}

std::string ScpiStatus::PopError() {
    if (m_errors.empty()) {
        return Entry(ScpiError::None, {});
    }
    std::string entry = std::move(m_errors.front());
    m_errors.pop_front();
    return entry;
}

std::uint8_t ScpiStatus::TakeEventStatus() {
    return std::exchange(m_esr, 0);
}

std::uint8_t ScpiStatus::StatusByte() const {
    std::uint8_t stb = 0;
    if (!m_errors.empty()) {
        stb |= 0x04;
    }
    if (m_questionable.event & m_questionable.enable) {
        stb |= 0x08;
    }
    if (m_esr & m_ese) {
        stb |= 0x20;
    }
    if (m_operation.event & m_operation.enable) {
        stb |= 0x80;
    }
    if (stb & m_sre) {
        stb |= 0x40;
    }
    return stb;
}

std::uint16_t ScpiStatus::TakeEvent(Register which) {
    return std::exchange(Of(which).event, 0);
}

void ScpiStatus::UpdateConditions(std::uint16_t operation, std::uint16_t questionable) {
    m_operation.event |= operation & ~m_operation.condition;
    m_operation.condition = operation;
    m_questionable.event |= questionable & ~m_questionable.condition;
    m_questionable.condition = questionable;
}

void ScpiStatus::Clear() {
    m_errors.clear();
    m_esr = 0;
    m_operation.event = 0;
    m_questionable.event = 0;
}

void ScpiStatus::Preset() {
    m_operation.enable = 0;
    m_questionable.enable = 0;
}
