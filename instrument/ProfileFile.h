#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The text of an INI-form profile file, read and edited the way the classic profile
/// functions do it:
/// - "[name]" opens a section, "key=value" lines belong to the section above them;
/// - section and key names are matched without regard to case (ASCII) and without the blanks
///   around them; values lose the blanks around them and one pair of enclosing quotes;
/// - when a section or key appears twice, the first one counts;
/// - lines end with LF or CRLF.
/// Edits keep every other byte as it was: other sections, unknown keys, comments, blank
/// lines, odd case and the file's own line ends. Any bytes can be loaded.
class ProfileFile {
public:
    explicit ProfileFile(std::string text = {});

    /// True for names that can be written as a section header and read back as the same
    /// section: no brackets, no line breaks or other control characters, and something
    /// besides blanks.
    static bool IsWritableSectionName(std::string_view name);

    /// The value of `key` in `section`; empty when the section or the key is missing.
    std::optional<std::string> GetValue(std::string_view section, std::string_view key) const;

    /// Sets the keys of `section`, in order. Keys that exist get their new value in place;
    /// missing ones are inserted after the key written before them; a missing section is
    /// appended at the end. Values are cut at the first line break.
    void SetValues(std::string_view section,
                   const std::vector<std::pair<std::string, std::string>>& values);

    const std::string& Text() const { return m_text; }

private:
    struct Line {
        std::size_t begin = 0; ///< offset of the first byte in m_text
        std::size_t end = 0;   ///< offset after the line end
    };

    void Split();
    std::string_view Full(std::size_t line) const;
    std::optional<std::size_t> FindSection(std::string_view name) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::size_t> FindKey(std::size_t header, std::string_view key) const;
    std::string LineEnd() const;

    std::string m_text;
    std::vector<Line> m_lines;
};
