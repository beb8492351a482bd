/*
 * Splits profile text into lines, classifies each as a header, a key line or neither, and answers
 * lookups by scanning that list. The constructor does all the parsing; FindSection picks the first
 * matching header, SectionEnd bounds its lines, and Value and Keys search between the two.
 * Repeated sections and keys stay in the list, although these lookups pass over them.
 * IsCleanProfile builds its own model and applies stricter rules to the same lines.
 */
#include "ProfileModel.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

} // namespace

// The result points into the caller's characters, so it must not outlive them. All-blank text
// gives an empty view.
std::string_view ProfileModel::Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool ProfileModel::SameName(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

ProfileModel::ProfileModel(const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        // `end` lies just past the LF, so the raw pieces joined together give back the text
        // exactly. "a=1\nb" yields "a=1\n" and "b"; a final LF adds no empty line.
        end = (end == std::string::npos) ? text.size() : end + 1;
        Line line;
        line.raw = text.substr(begin, end - begin);
        line.content = line.raw;
        if (!line.content.empty() && line.content.back() == '\n') {
            line.content.pop_back();
            if (!line.content.empty() && line.content.back() == '\r') {
                line.content.pop_back();
            }
        }
        const std::string_view trimmed = Trim(line.content);
        // Searching from the right keeps inner brackets in the name: "[a]b] x" is the section
        // "a]b", and the rest is ignored. Headers are tested before '=', so "[a=b]" is a header,
        // while "[a=b" without a closing bracket is a key line.
        const std::size_t close = trimmed.rfind(']');
        if (!trimmed.empty() && trimmed[0] == '[' && close != std::string_view::npos && close > 0) {
            line.header = true;
            line.name = std::string(Trim(trimmed.substr(1, close - 1)));
        } else if (const std::size_t equals = line.content.find('='); equals != std::string::npos) {
            line.keyLine = true;
            line.name = std::string(Trim(std::string_view(line.content).substr(0, equals)));
            // Only the first '=' separates, so "a=b=c" has the value "b=c".
            std::string_view value = Trim(std::string_view(line.content).substr(equals + 1));
            // The length test stops a lone quote from serving as both ends of a pair. Blanks
            // inside the quotes survive, since trimming came first.
            if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                value.back() == value[0]) {
                value = value.substr(1, value.size() - 2);
            }
            line.value = std::string(value);
        }
        m_lines.push_back(std::move(line));
        begin = end;
    }
}

std::optional<std::size_t> ProfileModel::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].header && SameName(m_lines[i].name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t ProfileModel::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < m_lines.size() && !m_lines[i].header) {
        ++i;
    }
    return i;
}

std::optional<std::string> ProfileModel::Value(std::string_view section,
                                               std::string_view key) const {
    const auto header = FindSection(section);
    if (!header) {
        return std::nullopt;
    }
    // The search ends at the next header, so a key found only in a later section of the same name
    // gives nullopt.
    for (std::size_t i = *header + 1; i < SectionEnd(*header); ++i) {
        if (m_lines[i].keyLine && SameName(m_lines[i].name, key)) {
            return m_lines[i].value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> ProfileModel::Sections() const {
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        // The pointer difference is the line's own index; a header counts only if a lookup of its
        // name leads back to it. Headers "A", "b", "a" give "A", "b".
        if (line.header && FindSection(line.name) == std::size_t(&line - m_lines.data())) {
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::string> ProfileModel::Keys(std::string_view section) const {
    std::vector<std::string> keys;
    const auto header = FindSection(section);
    if (!header) {
        return keys;
    }
    for (std::size_t i = *header + 1; i < SectionEnd(*header); ++i) {
        if (!m_lines[i].keyLine) {
            continue;
        }
        bool seen = false;
        // Compared by SameName, so "Key" and "key" count as one and the first spelling stays.
        for (const std::string& key : keys) {
            seen = seen || SameName(key, m_lines[i].name);
        }
        if (!seen) {
            keys.push_back(m_lines[i].name);
        }
    }
    return keys;
}

bool IsCleanProfile(const std::string& text, std::string* why) {
    const ProfileModel model(text);
    bool inSection = false;
    for (std::size_t i = 0; i < model.Lines().size(); ++i) {
        const ProfileModel::Line& line = model.Lines()[i];
        const std::string_view trimmed = ProfileModel::Trim(line.content);
        bool clean = true;
        // The first ']' must also be the last character, and no second '[' may follow. The model
        // therefore reads "[a]b]" as a header, yet it is not clean.
        if (line.header) {
            // exactly "[name]" around a name that is not blank
            clean = trimmed.back() == ']' && trimmed.find(']') == trimmed.size() - 1 &&
                    trimmed.find('[', 1) == std::string_view::npos && !line.name.empty();
            inSection = true;
        } else if (line.keyLine) {
            clean = inSection && !line.name.empty();
        } else {
            clean = trimmed.empty() || trimmed[0] == ';';
        }
        // The unsigned cast lets bytes from 0x80 up pass where char is signed. VT, FF and a CR
        // that is not part of a line end fail here, although Trim treats them as blanks.
        for (char c : line.content) {
            clean = clean && (static_cast<unsigned char>(c) >= 0x20 || c == '\t');
        }
        if (!clean) {
            // `why` may be null, and it stays untouched when the profile is clean.
            if (why) {
                *why = "line " + std::to_string(i + 1) + " \"" + line.content + "\"";
            }
            return false;
        }
    }
    return true;
}
