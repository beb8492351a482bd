#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One mnemonic of a header as the client wrote it: upper case, its numeric suffix apart.
struct ScpiMnemonic {
    std::string name; ///< "FREQ" for "freq2"
    int suffix = -1;  ///< 2 for "freq2"; -1 when there is none
};

/// One parameter of a program message unit.
struct ScpiParam {
    enum class Kind {
        Number,    ///< decimal numeric data, with its unit suffix in `text` (upper case)
        Character, ///< character data ("ON", "MIN"), upper case in `text`
        String     ///< string data in "" or '', its contents in `text`
    };
    Kind kind = Kind::Number;
    double number = 0.0;
    std::string text;
};

/// One program message unit: a header and its parameters, or why it could not be read.
struct ScpiUnit {
    bool common = false;   ///< a common command ("*IDN?"); its name is in nodes[0] with the '*'
    bool absolute = false; ///< began with ':' (from the root, whatever the path)
    bool query = false;    ///< ended with '?'
    std::vector<ScpiMnemonic> nodes;
    std::vector<ScpiParam> params;
    int error = 0; ///< a SCPI error number when the unit could not be read, else 0
    std::string errorDetail;
};

/// Reads one program message (a line without its LF; a final CR is dropped) into its units, as
/// IEEE 488.2 and SCPI write them: units separated by ';', headers of mnemonics separated by
/// ':' (common ones start with '*'), an optional '?', parameters after white space separated by
/// ','. Numbers may carry an exponent and a unit suffix ("150 KHZ", "1.5e3"). The parser knows
/// no command: what the headers mean is the command tree's business.
///
/// Reading stops at the first unit it cannot read: that unit is the last one returned, with
/// its error set, and the rest of the line is dropped; the units before it still run.
class ScpiParser {
public:
    /// Longest mnemonic accepted (SCPI's twelve characters).
    static constexpr std::size_t kMaxMnemonic = 12;

    static std::vector<ScpiUnit> Parse(std::string_view line);
};
