/*
 * Splits a line into units with one cursor that moves forward through the text. Parse lets
 * UnitReader read a header and its parameters, then step over the ';' to the next unit. A reader
 * that fails records the error in the unit through Fail and returns false, which travels up to
 * Parse and ends the line there. Mnemonics, words and unit suffixes are turned to upper case on
 * the way, while string contents stay as sent.
 */
#include "ScpiParser.h"

#include "ScpiStatus.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Compares ASCII ranges, so the answer does not depend on the locale, and a negative char is
// simply no letter.
bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Bytes that never belong to a program message outside a string: control characters (NUL
/// among them) and everything beyond ASCII.
bool IsInvalid(char c) {
    // Where char is signed, a byte such as 0xE9 is negative and would miss the upper test without
    // this cast. Tab is exempt because it counts as a blank.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte >= 0x7F;
}

// The cast matters: toupper is undefined for negative values other than EOF.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

/// Reads one unit from a cursor over the line.
class UnitReader {
public:
    // Only a view is kept, so the line must outlive the reader.
    explicit UnitReader(std::string_view text) : m_text(text) {}

    /// Reads the unit up to its ';' or the end; false with `unit.error` set when it cannot.
    bool Read(ScpiUnit& unit) {
        SkipBlanks();
        if (!ReadHeader(unit)) {
            return false;
        }
        if (AtUnitEnd()) {
            return true;
        }
        // Parameters need a blank before them: "*RST,1" fails here at the comma.
        if (!IsBlank(Peek())) {
            return Fail(unit,
                        IsInvalid(Peek()) ? ScpiError::InvalidCharacter : ScpiError::SyntaxError);
        }
        SkipBlanks();
        // Blanks after a header do not announce a parameter, so "*RST ;" is complete.
        if (AtUnitEnd()) {
            return true;
        }
        for (;;) {
            ScpiParam param;
            if (!ReadParam(unit, param)) {
                return false;
            }
            unit.params.push_back(std::move(param));
            SkipBlanks();
            if (AtUnitEnd()) {
                return true;
            }
            if (Peek() != ',') {
                return Fail(unit, IsInvalid(Peek()) ? ScpiError::InvalidCharacter
                                                    : ScpiError::SyntaxError);
            }
            // A comma commits to another parameter: "1,2," goes round once more, and ReadParam
            // then reports an empty one.
            ++m_pos;
            SkipBlanks();
        }
    }

    /// Past the ';' that ended the unit; false at the end of the line.
    bool NextUnit() {
        // A ';' inside a string was already consumed by ReadString, so the one found here really
        // separates units.
        if (m_pos < m_text.size() && m_text[m_pos] == ';') {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Also moves the cursor past blanks, so a tail of blanks counts as the end.
    bool AtLineEnd() {
        SkipBlanks();
        return m_pos >= m_text.size();
    }

private:
    // Returning NUL past the end lets the digit and letter loops stop without a bounds test. A NUL
    // may also stand in the text, so AtUnitEnd goes by position instead.
    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool AtUnitEnd() const { return m_pos >= m_text.size() || m_text[m_pos] == ';'; }
    void SkipBlanks() {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) {
            ++m_pos;
        }
    }
    static bool Fail(ScpiUnit& unit, int error, std::string detail = {}) {
        unit.error = error;
        unit.errorDetail = std::move(detail);
        return false;
    }

    bool ReadMnemonic(ScpiUnit& unit, std::string& name) {
        if (!IsAlpha(Peek())) {
            return Fail(unit,
                        IsInvalid(Peek()) ? ScpiError::InvalidCharacter : ScpiError::SyntaxError);
        }
        while (m_pos < m_text.size() &&
               (IsAlpha(m_text[m_pos]) || IsDigit(m_text[m_pos]) || m_text[m_pos] == '_')) {
            name += Upper(m_text[m_pos++]);
        }
        // The limit is checked while the numeric suffix is still attached, so its digits count
        // too: "FREQ12" uses six of the twelve characters.
        if (name.size() > ScpiParser::kMaxMnemonic) {
            return Fail(unit, ScpiError::MnemonicTooLong);
        }
        return true;
    }

    bool ReadHeader(ScpiUnit& unit) {
        if (Peek() == '*') {
            ++m_pos;
            unit.common = true;
            ScpiMnemonic mnemonic;
            if (!ReadMnemonic(unit, mnemonic.name)) {
                return false;
            }
            // The star is added after the length check and does not count towards it. It keeps
            // common names distinct from the tree's mnemonics. Digits in a common name stay part
            // of it, as SplitSuffix is not called here.
            mnemonic.name.insert(0, 1, '*');
            unit.nodes.push_back(std::move(mnemonic));
        } else {
            if (Peek() == ':') {
                unit.absolute = true;
                ++m_pos;
            }
            for (;;) {
                ScpiMnemonic mnemonic;
                if (!ReadMnemonic(unit, mnemonic.name)) {
                    return false;
                }
                SplitSuffix(mnemonic);
                unit.nodes.push_back(std::move(mnemonic));
                // Each ':' requires a further mnemonic, so the loop goes on until a mnemonic is
                // followed by something else.
                if (Peek() != ':') {
                    break;
                }
                ++m_pos;
            }
        }
        // The '?' must touch the header. In "FREQ ?" it is taken for the start of a parameter and
        // gives a syntax error.
        if (Peek() == '?') {
            unit.query = true;
            ++m_pos;
        }
        return true;
    }

    /// "FREQ12" -> "FREQ", 12. A suffix too long for an int counts as out of range (99999).
    static void SplitSuffix(ScpiMnemonic& mnemonic) {
        // Only digits at the very end are split off: "CH1A2" becomes "CH1A" and 2. A mnemonic
        // starts with a letter, so the name never becomes empty.
        std::size_t digits = mnemonic.name.size();
        while (digits > 0 && IsDigit(mnemonic.name[digits - 1])) {
            --digits;
        }
        if (digits == mnemonic.name.size()) {
            return;
        }
        const std::string_view suffix = std::string_view(mnemonic.name).substr(digits);
        int value = 0;
        const auto result = std::from_chars(suffix.data(), suffix.data() + suffix.size(), value);
        // A mnemonic of twelve characters has room for eleven digits, more than an int can hold,
        // so the overflow case can occur.
        mnemonic.suffix = result.ec == std::errc() ? value : 99999;
        // The name may be cut only now, because `suffix` is a view into it.
        mnemonic.name.resize(digits);
    }

    // The first character alone decides the kind of parameter, and the reader chosen then consumes
    // the rest.
    bool ReadParam(ScpiUnit& unit, ScpiParam& param) {
        const char c = Peek();
        if (c == '"' || c == '\'') {
            return ReadString(unit, param);
        }
        if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
            return ReadNumber(unit, param);
        }
        if (IsAlpha(c)) {
            param.kind = ScpiParam::Kind::Character;
            while (m_pos < m_text.size() &&
                   (IsAlpha(m_text[m_pos]) || IsDigit(m_text[m_pos]) || m_text[m_pos] == '_')) {
                param.text += Upper(m_text[m_pos++]);
            }
            return true;
        }
        if (c == '#') {
            return Fail(unit, ScpiError::DataTypeError, "block and non-decimal data are not taken");
        }
        // An empty place, as in "1,,2", is an error and does not stand for a default.
        if (AtUnitEnd() || c == ',') {
            return Fail(unit, ScpiError::SyntaxError, "empty parameter");
        }
        return Fail(unit, IsInvalid(c) ? ScpiError::InvalidCharacter : ScpiError::SyntaxError);
    }

    bool ReadString(ScpiUnit& unit, ScpiParam& param) {
        // Only the quote that opened the string closes it; the other kind is ordinary text.
        // Commas, semicolons and bytes that are invalid elsewhere are kept, and 'a''b' yields a'b.
        const char quote = m_text[m_pos++];
        param.kind = ScpiParam::Kind::String;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c != quote) {
                param.text += c;
            } else if (Peek() == quote) {
                param.text += quote; // a doubled quote stands for one
                ++m_pos;
            } else {
                return true;
            }
        }
        return Fail(unit, ScpiError::InvalidStringData, "the string has no closing quote");
    }

    // Finds the extent of the number by hand, then converts a cleaned copy. For "+1.5E 3 KHZ" the
    // copy is "1.5E3", which gives 1500, and KHZ goes into `text`.
    bool ReadNumber(ScpiUnit& unit, ScpiParam& param) {
        const std::size_t begin = m_pos;
        if (Peek() == '+' || Peek() == '-') {
            ++m_pos;
        }
        // Digits on both sides of the point count together, so "5." and ".5" pass while "." and
        // "+" do not.
        std::size_t mantissaDigits = 0;
        while (IsDigit(Peek())) {
            ++m_pos;
            ++mantissaDigits;
        }
        if (Peek() == '.') {
            ++m_pos;
            while (IsDigit(Peek())) {
                ++m_pos;
                ++mantissaDigits;
            }
        }
        if (mantissaDigits == 0) {
            return Fail(unit, ScpiError::InvalidCharacterInNumber);
        }
        // An exponent: E, optional blanks, a sign, digits. "E" alone would be a suffix start,
        // but no unit of ours begins with E.
        std::size_t save = m_pos;
        if (Upper(Peek()) == 'E') {
            ++m_pos;
            SkipBlanks();
            if (Peek() == '+' || Peek() == '-') {
                ++m_pos;
            }
            if (!IsDigit(Peek())) {
                return Fail(unit, ScpiError::InvalidCharacterInNumber);
            }
            while (IsDigit(Peek())) {
                ++m_pos;
            }
            save = m_pos;
        }
        // from_chars takes neither a leading '+' nor the blanks SCPI allows before the exponent.
        std::string number;
        for (std::size_t i = begin; i < save; ++i) {
            if (!IsBlank(m_text[i]) && !(i == begin && m_text[i] == '+')) {
                number += m_text[i];
            }
        }
        double value = 0.0;
        const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
        // Converting must use up the whole copy. A value beyond a double, such as 1E999, is
        // refused here too.
        if (result.ec != std::errc() || result.ptr != number.data() + number.size() ||
            !std::isfinite(value)) {
            return Fail(unit, ScpiError::InvalidCharacterInNumber);
        }
        param.kind = ScpiParam::Kind::Number;
        param.number = value;
        // The unit suffix, after optional blanks.
        const std::size_t afterNumber = m_pos;
        SkipBlanks();
        if (IsAlpha(Peek())) {
            // Digits are accepted once a letter has been read, so a suffix like "M2" stays whole.
            // Whether the unit exists is decided later, in ScpiContext::Number.
            while (IsAlpha(Peek()) || (IsDigit(Peek()) && !param.text.empty())) {
                param.text += Upper(m_text[m_pos++]);
            }
        } else {
            m_pos = afterNumber;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

} // namespace

std::vector<ScpiUnit> ScpiParser::Parse(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::vector<ScpiUnit> units;
    UnitReader reader(line);
    // A blank line gives no units and no error.
    if (reader.AtLineEnd()) {
        return units;
    }
    for (;;) {
        ScpiUnit unit;
        // The unit is stored even when reading failed, because its error field is how the session
        // learns of it. An empty unit in the middle, as in "*CLS;;*RST", fails this way.
        const bool ok = reader.Read(unit);
        units.push_back(std::move(unit));
        if (!ok) {
            break;
        }
        if (!reader.NextUnit()) {
            break;
        }
        // A ';' that ends the line closes the last unit; nothing follows it.
        if (reader.AtLineEnd()) {
            break;
        }
    }
    return units;
}
