#include "ProfileFile.h"

#include <algorithm>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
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

/// The line without its line end (LF or CRLF).
std::string_view Content(std::string_view view) {
    if (!view.empty() && view.back() == '\n') {
        view.remove_suffix(1);
        if (!view.empty() && view.back() == '\r') {
            view.remove_suffix(1);
        }
    }
    return view;
}

/// The section name when the line is a section header.
std::optional<std::string_view> HeaderName(std::string_view line) {
    const std::string_view text = Trim(Content(line));
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    const auto close = text.rfind(']');
    if (close == std::string_view::npos || close == 0) {
        return std::nullopt;
    }
    return Trim(text.substr(1, close - 1));
}

} // namespace

ProfileFile::ProfileFile(std::string text) : m_text(std::move(text)) {
    Split();
}

void ProfileFile::Split() {
    m_lines.clear();
    std::size_t begin = 0;
    while (begin < m_text.size()) {
        const auto newline = m_text.find('\n', begin);
        const std::size_t end = (newline == std::string::npos) ? m_text.size() : newline + 1;
        m_lines.push_back({begin, end});
        begin = end;
    }
}

std::string_view ProfileFile::Full(std::size_t line) const {
    return std::string_view(m_text).substr(m_lines[line].begin,
                                           m_lines[line].end - m_lines[line].begin);
}

bool ProfileFile::IsWritableSectionName(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '[' || c == ']' || byte < 0x20 || byte == 0x7F) {
            return false;
        }
    }
    return !Trim(name).empty();
}

std::optional<std::size_t> ProfileFile::FindSection(std::string_view name) const {
    const std::string_view wanted = Trim(name);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto header = HeaderName(Full(i));
        if (header && EqualNoCase(*header, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

std::size_t ProfileFile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < m_lines.size() && !HeaderName(Full(i))) {
        ++i;
    }
    return i;
}

std::optional<std::size_t> ProfileFile::FindKey(std::size_t header, std::string_view key) const {
    const std::string_view wanted = Trim(key);
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const std::string_view text = Content(Full(i));
        const auto equals = text.find('=');
        if (equals != std::string_view::npos && EqualNoCase(Trim(text.substr(0, equals)), wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProfileFile::GetValue(std::string_view section,
                                                 std::string_view key) const {
    const auto header = FindSection(section);
    if (!header) {
        return std::nullopt;
    }
    const auto line = FindKey(*header, key);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view text = Content(Full(*line));
    std::string_view value = Trim(text.substr(text.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

std::string ProfileFile::LineEnd() const {
    const auto newline = m_text.find('\n');
    return (newline != std::string::npos && newline > 0 && m_text[newline - 1] == '\r') ? "\r\n"
                                                                                        : "\n";
}

void ProfileFile::SetValues(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
    const std::string eol = LineEnd();
    const auto cut = [](const std::string& value) {
        return value.substr(0, value.find_first_of("\r\n"));
    };
    // New lines, each to go in front of the original line of the given index (the line count
    // for the end of the text), and replaced original lines.
    std::vector<std::pair<std::size_t, std::string>> inserted;
    std::vector<std::pair<std::size_t, std::string>> replaced;

    const auto header = FindSection(section);
    std::size_t insertAt = m_lines.size();
    if (header) {
        insertAt = *header + 1;
    } else {
        inserted.emplace_back(insertAt, "[" + std::string(Trim(section)) + "]" + eol);
    }
    for (const auto& [key, value] : values) {
        const auto line = header ? FindKey(*header, key) : std::nullopt;
        if (line) {
            const std::string_view text = Full(*line);
            const std::string_view ending = text.substr(Content(text).size());
            replaced.emplace_back(*line, std::string(text.substr(0, text.find('=') + 1)) +
                                             cut(value) + std::string(ending));
            insertAt = *line + 1;
        } else {
            inserted.emplace_back(insertAt, key + "=" + cut(value) + eol);
        }
    }
    std::stable_sort(inserted.begin(), inserted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string text;
    text.reserve(m_text.size() + 64 * values.size());
    std::stable_sort(replaced.begin(), replaced.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto nextInsert = inserted.begin();
    auto nextReplace = replaced.begin();
    for (std::size_t i = 0; i <= m_lines.size(); ++i) {
        for (; nextInsert != inserted.end() && nextInsert->first == i; ++nextInsert) {
            // A last line without a line end must not be glued to the new one.
            if (!text.empty() && text.back() != '\n') {
                text += eol;
            }
            text += nextInsert->second;
        }
        if (i == m_lines.size()) {
            break;
        }
        const std::string* replacement = nullptr;
        for (; nextReplace != replaced.end() && nextReplace->first == i; ++nextReplace) {
            replacement = &nextReplace->second; // the last value given for a key wins
        }
        if (replacement != nullptr) {
            text += *replacement;
        } else {
            text += Full(i);
        }
    }
    m_text = std::move(text);
    Split();
}
