/*
 * Gives a command handler its tools: parsed parameters become checked numbers, booleans and choice
 * indexes, replies are queued, and a failed controller call becomes a SCPI error. A converter that
 * returns an empty optional has already pushed the error, so its caller only has to stop. Replies
 * and errors both go to the session the context was built with, which joins the replies of a line
 * and holds the status. The free functions give numbers, unmeasured values and quoted text one
 * common form in responses.
 */
#include "CKorvane.h"
#include "ScpiCommand.h"
#include "ScpiInstrument.h"
#include "ScpiSession.h"
#include "ScpiStatus.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

// A number is converted as value * multiply / divide. Small units divide because 1e3 is exact in
// binary and 1e-3 is not: 5 MS becomes 5 * 1 / 1000, the double nearest to 0.005.
struct UnitSuffix {
    ScpiUnitKind unit;
    std::string_view suffix;
    double multiply;
    double divide;
};

// MHZ is megahertz: SCPI reads M as milli except before HZ, OHM and the like.
constexpr std::array kSuffixes{
    UnitSuffix{ScpiUnitKind::Hertz, "HZ", 1.0, 1.0},
    UnitSuffix{ScpiUnitKind::Hertz, "KHZ", 1e3, 1.0},
    UnitSuffix{ScpiUnitKind::Hertz, "MHZ", 1e6, 1.0},
    UnitSuffix{ScpiUnitKind::Seconds, "S", 1.0, 1.0},
    UnitSuffix{ScpiUnitKind::Seconds, "MS", 1.0, 1e3},
    UnitSuffix{ScpiUnitKind::Seconds, "US", 1.0, 1e6},
};

/// "PLL|CONStant" -> its alternatives; the upper-case letters are the short form.
bool ChoiceMatches(std::string_view choice, std::string_view word) {
    // CONStant yields CONS and CONSTANT, and nothing between them matches, so CONST is refused.
    // Characters without case, such as digits, go into both forms. `word` must already be upper
    // case, as the parser leaves character data.
    std::string shortForm;
    std::string longForm;
    for (const char c : choice) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        longForm += upper;
        if (upper == c) {
            shortForm += c;
        }
    }
    return word == shortForm || word == longForm;
}

} // namespace

std::string ScpiNumber(double value) {
    // The shortest digits that read back as the same double; without an exponent where a
    // person would write none.
    const double magnitude = std::fabs(value);
    // 150000 is written in full, while 1e15 takes the shorter general form, 1e+15. NaN and
    // infinity fail these comparisons and take the general form too.
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e15);
    // Within these limits both forms need far fewer than 400 characters, so the conversion cannot
    // run out of room and its error code is not tested.
    std::array<char, 400> text{};
    const auto result = plain ? std::to_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::fixed)
                              : std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

// An absent value still yields text, so the fields after it in a comma-separated reply keep their
// positions.
std::string ScpiMeasured(const std::optional<double>& value) {
    return value ? ScpiNumber(*value) : std::string(kScpiNotANumber);
}

// A quote inside the text is doubled, the same rule the parser undoes when reading: a"b is sent as
// "a""b". Empty text gives just the two enclosing quotes.
std::string ScpiString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + '"';
}

ScpiContext::ScpiContext(ScpiSession& session, const std::vector<ScpiParam>& params,
                         const ScpiSetting* setting)
    : m_session(session), m_params(params), m_setting(setting) {}

// Valid only while the instrument is available, since a pointer that may be null is dereferenced
// behind it. ScpiSession::Continue tests this before each unit.
CKorvane& ScpiContext::Controller() {
    return m_session.Instrument().Controller();
}

ScpiInstrument& ScpiContext::Instrument() {
    return m_session.Instrument();
}

void ScpiContext::Reply(std::string text) {
    m_session.AddResponse(std::move(text));
}

void ScpiContext::Error(int code, std::string_view detail) {
    m_session.Status().PushError(code, detail);
}

// Both bounds are inclusive, so Expect(0, 1) allows one optional parameter. A handler needs this
// before it indexes the parameters, because the session passes them on uncounted.
bool ScpiContext::Expect(std::size_t min, std::size_t max) {
    if (m_params.size() < min) {
        Error(ScpiError::MissingParameter);
        return false;
    }
    if (m_params.size() > max) {
        Error(ScpiError::ParameterNotAllowed);
        return false;
    }
    return true;
}

std::optional<double> ScpiContext::Number(const ScpiParam& param, ScpiUnitKind unit, double min,
                                          double max, double def, bool integer) {
    // The limit words return the caller's values as they are, without rounding or a range check.
    // Any other word falls through to the type error below.
    if (param.kind == ScpiParam::Kind::Character) {
        if (param.text == "MIN" || param.text == "MINIMUM") {
            return min;
        }
        if (param.text == "MAX" || param.text == "MAXIMUM") {
            return max;
        }
        if (param.text == "DEF" || param.text == "DEFAULT") {
            return def;
        }
    }
    if (param.kind != ScpiParam::Kind::Number) {
        Error(ScpiError::DataTypeError, "a number is needed");
        return std::nullopt;
    }
    double value = param.number;
    // A bare number is already in the unit of min and max. A suffix must belong to the unit asked
    // for: with Hertz, 150 KHZ gives 150 * 1e3 / 1 = 150000, but 150 MS is refused.
    if (!param.text.empty()) {
        bool known = false;
        for (const UnitSuffix& suffix : kSuffixes) {
            if (suffix.unit == unit && suffix.suffix == param.text) {
                value = value * suffix.multiply / suffix.divide;
                known = true;
                break;
            }
        }
        if (!known) {
            Error(ScpiError::InvalidSuffix, param.text);
            return std::nullopt;
        }
    }
    // Rounding comes before the range check, so with a max of 10 the input 10.4 is accepted as 10,
    // while 10.5 becomes 11 and is refused.
    if (integer) {
        value = std::round(value);
    }
    // Scaling can overflow a number that was finite when parsed: 1e306 KHZ becomes infinite.
    if (!std::isfinite(value) || value < min || value > max) {
        Error(ScpiError::DataOutOfRange,
              "the value lies outside " + ScpiNumber(min) + " to " + ScpiNumber(max));
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ScpiContext::Boolean(const ScpiParam& param) {
    // The number is rounded first, so 0.4 means off while 0.5 and -1 mean on. One with a unit
    // suffix skips this branch and ends as a type error.
    if (param.kind == ScpiParam::Kind::Number && param.text.empty()) {
        return std::round(param.number) != 0.0;
    }
    if (param.kind == ScpiParam::Kind::Character) {
        if (param.text == "ON") {
            return true;
        }
        if (param.text == "OFF") {
            return false;
        }
        Error(ScpiError::IllegalParameterValue, "ON, OFF, 1 or 0");
        return std::nullopt;
    }
    Error(ScpiError::DataTypeError, "ON, OFF, 1 or 0");
    return std::nullopt;
}

// The result is the zero-based place in the list, so "PLL|CONStant" gives 1 for CONS. Reordering a
// list changes what its caller receives.
std::optional<int> ScpiContext::Choice(const ScpiParam& param, std::string_view choices) {
    if (param.kind != ScpiParam::Kind::Character) {
        Error(ScpiError::DataTypeError, choices);
        return std::nullopt;
    }
    int index = 0;
    std::size_t begin = 0;
    for (;;) {
        // Without a further bar the count passed to substr is larger than the rest, and substr
        // cuts it at the end. The last alternative thus needs no case of its own.
        const std::size_t bar = choices.find('|', begin);
        if (ChoiceMatches(choices.substr(begin, bar - begin), param.text)) {
            return index;
        }
        if (bar == std::string_view::npos) {
            break;
        }
        begin = bar + 1;
        ++index;
    }
    Error(ScpiError::IllegalParameterValue, choices);
    return std::nullopt;
}

// Takes the result of a controller call, where nonzero means success. On zero it pushes exactly
// one error for the refusals listed and returns false.
bool ScpiContext::Check(int result) {
    if (result != 0) {
        return true;
    }
    CKorvane& controller = Controller();
    const KorvaneRefusal refusal = controller.TakeRefusal();
    // An open port with no answering board is a hardware error; a closed port counts as missing
    // hardware.
    const int noBoard =
        controller.IsConnected() ? ScpiError::HardwareError : ScpiError::HardwareMissing;
    switch (refusal) {
    case KorvaneRefusal::SweepRunning:
    case KorvaneRefusal::SearchRunning:
    case KorvaneRefusal::RecordingRunning:
    case KorvaneRefusal::FileExists:
        Error(ScpiError::SettingsConflict, KorvaneRefusalText(refusal));
        break;
    case KorvaneRefusal::InvalidValue:
        Error(ScpiError::IllegalParameterValue, KorvaneRefusalText(refusal));
        break;
    case KorvaneRefusal::NoBoard:
        Error(noBoard, KorvaneRefusalText(refusal));
        break;
    // Zero without a refusal means the value was kept but has not reached a board, so the client
    // still gets an error.
    case KorvaneRefusal::None:
        Error(noBoard, controller.IsConnected()
                           ? "no board answers: the value is kept and reaches the board when "
                             "it answers"
                           : "the port is not open: the value is kept and reaches the board "
                             "when it answers");
        break;
    }
    return false;
}
