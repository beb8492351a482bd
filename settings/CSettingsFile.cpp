/*
 * Turns settings text into a list of classified lines and back again. Parsing keeps the raw text
 * of a line beside its decoded key, name and value; lookups use the decoded fields, while output
 * is joined from the raw text alone. An edit therefore has to replace both together, which
 * MakeValueLine does. Key paths are brought to normal form in parsed headers and in arguments
 * alike, so both sides of a comparison have the same shape.
 */
#include "CSettingsFile.h"

namespace {

constexpr QChar kQuote = u'"';
constexpr QChar kEscape = u'\\';
constexpr QChar kKeySeparator = u'\\';

bool IsControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

bool HasControl(const QString& text) {
    for (QChar c : text) {
        if (IsControl(c)) {
            return true;
        }
    }
    return false;
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Writes the escapes that Unquote decodes; the two must change together. Control characters
// without a short escape get exactly two hex digits, because Unquote reads two: U+0001 becomes
// \x01.
QString Quote(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += kQuote;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            if (IsControl(c)) {
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += kQuote;
    return out;
}

/// Reads a quoted text starting at `pos` (at the opening quote). Returns the text and moves
/// `pos` behind the closing quote; nothing when the quote is not closed.
std::optional<QString> Unquote(const QString& text, qsizetype& pos) {
    QString out;
    qsizetype i = pos + 1;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == kQuote) {
            pos = i + 1;
            return out;
        }
        // The bounds test keeps the access to text[i + 1] valid. A backslash at the very end is
        // taken literally, and the loop then ends without a closing quote.
        if (c != kEscape || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const QChar e = text[i + 1];
        i += 2;
        switch (e.unicode()) {
        case 'n':
            out += QChar(u'\n');
            break;
        case 'r':
            out += QChar(u'\r');
            break;
        case 't':
            out += QChar(u'\t');
            break;
        case '0':
            out += QChar(u'\0');
            break;
        case 'x': {
            bool ok = false;
            const uint code = text.mid(i, 2).toUInt(&ok, 16);
            // mid() may return fewer than two characters at the end of the text, so the length is
            // tested as well. On failure just the backslash is dropped: \xzz reads as xzz.
            if (ok && i + 2 <= text.size()) {
                out += QChar(char16_t(code));
                i += 2;
            } else {
                out += e;
            }
            break;
        }
        default:
            out += e;
        }
    }
    return std::nullopt;
}

// ParseLine trims a plain value and decodes one that starts with a quote, so those forms would not
// read back as written. Quotes or "=" further inside do no harm, and an empty value can stand
// plain.
bool NeedsQuotedValue(const QString& value) {
    return !value.isEmpty() && (value.front().isSpace() || value.back().isSpace() ||
                                value.front() == kQuote || HasControl(value));
}

// A leading "[", ";" or "#" would make ParseLine take the line for a header or a comment, and an
// "=" would end the name too early.
bool NeedsQuotedName(const QString& name) {
    if (name.isEmpty()) {
        return true;
    }
    const QChar first = name.front();
    return first.isSpace() || name.back().isSpace() || first == kQuote || first == u'[' ||
           first == u';' || first == u'#' || name.contains(u'=') || HasControl(name);
}

} // namespace

CSettingsFile CSettingsFile::Parse(const QString& text) {
    CSettingsFile file;
    QStringList lines = text.split(u'\n');
    // Text that ends in a line feed splits into one empty piece too many. Left in, it would make
    // ToText add a blank line on each load and save. Empty text gives no lines at all.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    for (QString& line : lines) {
        // ToText ends lines with a bare line feed, so a file with CR LF endings is converted as a
        // whole when it is written back.
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        file.m_lines.push_back(ParseLine(line));
    }
    return file;
}

CSettingsFile::Line CSettingsFile::ParseLine(const QString& text) {
    Line line;
    // Set before any recognition, so that a line returned early as Kind::Other still goes back to
    // ToText as it was read.
    line.text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#')) {
        return line;
    }
    if (trimmed.startsWith(u'[')) {
        // The last bracket closes the header and text behind it is ignored: "[a] x" gives the key
        // "a". Without a bracket the line stays Other and does not end the section before it.
        const qsizetype close = trimmed.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.key = NormalKeyPath(trimmed.mid(1, close - 1).trimmed());
        }
        return line;
    }
    qsizetype pos = 0;
    QString name;
    if (trimmed.front() == kQuote) {
        std::optional<QString> quoted = Unquote(trimmed, pos);
        if (!quoted) {
            return line;
        }
        name = *quoted;
        while (pos < trimmed.size() && trimmed[pos].isSpace()) {
            ++pos;
        }
        // Only blanks may stand between a quoted name and its "="; otherwise the line is kept as
        // Other.
        if (pos >= trimmed.size() || trimmed[pos] != u'=') {
            return line;
        }
    } else {
        // The first "=" separates, so "a=b=c" is the name "a" with the value "b=c".
        pos = trimmed.indexOf(u'=');
        if (pos < 0) {
            return line;
        }
        name = trimmed.left(pos).trimmed();
    }
    QString value = trimmed.mid(pos + 1).trimmed();
    if (value.size() >= 2 && value.front() == kQuote) {
        qsizetype vpos = 0;
        std::optional<QString> quoted = Unquote(value, vpos);
        // Decoded only when the closing quote is the last character. A value such as "a" b, or one
        // with an unclosed quote, is kept literally, quotes included.
        if (quoted && vpos == value.size()) {
            value = *quoted;
        }
    }
    line.kind = Line::Kind::Value;
    line.name = name;
    line.value = value;
    return line;
}

CSettingsFile::Line CSettingsFile::MakeValueLine(const QString& name, const QString& value) {
    Line line;
    line.kind = Line::Kind::Value;
    line.name = name;
    line.value = value;
    line.text = (NeedsQuotedName(name) ? Quote(name) : name) + u'=' +
                (NeedsQuotedValue(value) ? Quote(value) : value);
    return line;
}

QString CSettingsFile::ToText() const {
    QString text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += u'\n';
    }
    return text;
}

QString CSettingsFile::NormalKeyPath(const QString& keyPath) {
    return keyPath.split(kKeySeparator, Qt::SkipEmptyParts).join(kKeySeparator);
}

// A header is written without quoting, so a line feed in the key path would spread it over two
// lines. Values are not checked here because MakeValueLine escapes their control characters.
bool CSettingsFile::IsStorable(const QString& keyPath, const QString& name) {
    return !HasControl(keyPath) && !keyPath.contains(u']') && !HasControl(name);
}

int CSettingsFile::FindSection(const QString& keyPath) const {
    const QString key = NormalKeyPath(keyPath);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Kind::Section && Same(m_lines[i].key, key)) {
            return int(i);
        }
    }
    return -1;
}

bool CSettingsFile::HasKey(const QString& keyPath) const {
    const QString key = NormalKeyPath(keyPath);
    // The separator is part of the prefix, so "A\B" is found through "A\B\C" but not through
    // "A\BC".
    const QString below = key + kKeySeparator;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Kind::Section &&
            (Same(line.key, key) || line.key.startsWith(below, Qt::CaseInsensitive))) {
            return true;
        }
    }
    return false;
}

// Scans on past the first matching section, so repeated sections act as one and the first match
// wins. SetValue adds to the first of them, so a value it adds is found before one in a repeat.
std::optional<QString> CSettingsFile::Value(const QString& keyPath, const QString& name) const {
    const QString key = NormalKeyPath(keyPath);
    bool inSection = false;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Kind::Section) {
            inSection = Same(line.key, key);
        } else if (inSection && line.kind == Line::Kind::Value && Same(line.name, name)) {
            return line.value;
        }
    }
    return std::nullopt;
}

void CSettingsFile::SetValue(const QString& keyPath, const QString& name, const QString& value) {
    const QString key = NormalKeyPath(keyPath);
    const int section = FindSection(key);
    if (section < 0) {
        // Sets a new section off with a blank line, unless the file is empty or already ends in
        // one.
        if (!m_lines.empty() && !m_lines.back().text.trimmed().isEmpty()) {
            m_lines.push_back(Line());
        }
        Line header;
        header.kind = Line::Kind::Section;
        header.key = key;
        header.text = u'[' + key + u']';
        m_lines.push_back(header);
        m_lines.push_back(MakeValueLine(name, value));
        return;
    }
    // Moves behind the last value seen, so a new value lands before blank lines or comments that
    // close the section.
    std::size_t insertAt = std::size_t(section) + 1;
    for (std::size_t i = std::size_t(section) + 1; i < m_lines.size(); ++i) {
        Line& line = m_lines[i];
        if (line.kind == Line::Kind::Section) {
            break;
        }
        if (line.kind == Line::Kind::Value) {
            if (Same(line.name, name)) {
                // Passes the stored name, not the argument, so the spelling in the file survives:
                // setting "B" to 20 on "b=2" gives "b=20".
                line = MakeValueLine(line.name, value);
                return;
            }
            insertAt = i + 1;
        }
    }
    m_lines.insert(m_lines.begin() + std::ptrdiff_t(insertAt), MakeValueLine(name, value));
}
