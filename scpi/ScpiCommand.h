#pragma once

#include "KorvaneRefusal.h"
#include "ScpiParser.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CKorvane;
class ScpiInstrument;
class ScpiSession;
struct ScpiSetting;

/// Who may run a command form.
enum class ScpiAccess {
    Free,       ///< queries of the instrument and of the connection: always
    Connection, ///< changes only the connection's own status or presentation: always
    Instrument, ///< changes the instrument: refused read-only and while another holds the lock
    Lock        ///< takes or gives the lock: refused read-only
};

/// The unit a number is written in and the suffixes it takes.
enum class ScpiUnitKind {
    None,
    Hertz,  ///< HZ, KHZ, MHZ (mega, as SCPI reads it for frequencies); Hz without one
    Seconds ///< S, MS, US; seconds without one
};

/// What a handler sees of the unit it runs and what it may do: reply, queue errors, read
/// parameters. The session builds one per unit.
class ScpiContext {
public:
    ScpiContext(ScpiSession& session, const std::vector<ScpiParam>& params,
                const ScpiSetting* setting);

    CKorvane& Controller();
    ScpiInstrument& Instrument();
    ScpiSession& Session() { return m_session; }
    const std::vector<ScpiParam>& Params() const { return m_params; }
    const ScpiSetting* Setting() const { return m_setting; }

    /// Adds response data to the line's response message.
    void Reply(std::string text);
    void Error(int code, std::string_view detail = {});

    /// Between `min` and `max` parameters, else -109 or -108 and false.
    bool Expect(std::size_t min, std::size_t max);
    /// A number in `unit`, MINimum/MAXimum/DEFault as given, rounded when `integer`; -104,
    /// -131 or -222 and nullopt when it is none or outside [min, max].
    std::optional<double> Number(const ScpiParam& param, ScpiUnitKind unit, double min, double max,
                                 double def, bool integer);
    /// ON, OFF or a number (any but 0 is ON); -104 and nullopt otherwise.
    std::optional<bool> Boolean(const ScpiParam& param);
    /// The index of `param` among "PLL|CONStant"-style choices (short or long form); -224 and
    /// nullopt when it is none.
    std::optional<int> Choice(const ScpiParam& param, std::string_view choices);
    /// A controller call's result: true for 1; for 0 the refusal's error is queued (-221 for
    /// a running operation, -224 for a value refused, -240/-241 when no board answers).
    bool Check(int result);

private:
    ScpiSession& m_session;
    const std::vector<ScpiParam>& m_params;
    const ScpiSetting* m_setting;
};

using ScpiHandler = void (*)(ScpiContext& context);

/// One entry of the command tree: its header pattern, its command and query forms (null when
/// it has none) and who may run them.
struct ScpiCommand {
    const char* pattern;
    ScpiHandler set;
    ScpiHandler query;
    ScpiAccess setAccess = ScpiAccess::Instrument;
    ScpiAccess queryAccess = ScpiAccess::Free;
    /// *WAI and *OPC?: wait for a running search or sweep to end before running (the query
    /// form when there is one, else the command form).
    bool waits = false;
    /// The setting the generic setting handlers serve; null for the others.
    const ScpiSetting* setting = nullptr;
};

/// A setting of the instrument as SCPI shows it: a number with a unit and a range, a boolean
/// or a choice, read and written through the controller's getter and setter.
struct ScpiSetting {
    enum class Kind { Real, Integer, Boolean, Choice };
    const char* pattern;
    Kind kind;
    ScpiUnitKind unit;
    double min;
    double max;
    double def;          ///< what *RST and DEFault set (for a choice: its index)
    const char* choices; ///< "PLL|CONStant" for a choice, else null
    double (*get)(const CKorvane& controller);
    int (*set)(CKorvane& controller, double value);
    /// Why `value` cannot be set with the others as they are (settings conflict), or null.
    const char* (*conflict)(const CKorvane& controller, double value) = nullptr;
};

/// The whole command tree, in match order.
const std::vector<ScpiCommand>& ScpiCommands();
/// The settings of the tree, in the order *RST sets them.
const std::vector<ScpiSetting>& ScpiSettings();

/// Numbers as response data: the shortest text that reads back as the same double, "."
/// for the decimal point.
std::string ScpiNumber(double value);
/// SCPI's "not a number", 9.91E+37: what a reply gives for a value that was not measured.
inline constexpr const char* kScpiNotANumber = "9.91E+37";
/// A measured value as ScpiNumber, or kScpiNotANumber when it was not measured.
std::string ScpiMeasured(const std::optional<double>& value);
/// A string as response data, in double quotes, inner quotes doubled.
std::string ScpiString(std::string_view text);
