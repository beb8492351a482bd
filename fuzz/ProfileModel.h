#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A second, deliberately plain reading of the profile format, for checking the program's:
/// lines end with LF (a CR before it belongs to the line end); "[name]" up to the last "]"
/// is a section header; "key=value" lines belong to the header above; names are compared
/// without regard to ASCII case and without surrounding blanks (space, tab, VT, FF, CR);
/// values lose those blanks and one pair of enclosing quotes; the first of two equal sections
/// or keys counts.
class ProfileModel {
public:
    struct Line {
        std::string raw;     ///< with its line end
        std::string content; ///< without it
        bool header = false;
        std::string name; ///< section name of a header, key of a key line
        bool keyLine = false;
        std::string value;
    };

    explicit ProfileModel(const std::string& text);

    const std::vector<Line>& Lines() const { return m_lines; }
    /// Index of the first header of `section`.
    std::optional<std::size_t> FindSection(std::string_view section) const;
    /// End of the section whose header is at `header`: the next header or the line count.
    std::size_t SectionEnd(std::size_t header) const;
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    /// The names of the sections, each once (the first spelling), in file order.
    std::vector<std::string> Sections() const;
    /// The keys of the first section called `section`, each once, in file order.
    std::vector<std::string> Keys(std::string_view section) const;

    static std::string_view Trim(std::string_view text);
    static bool SameName(std::string_view a, std::string_view b);

private:
    std::vector<Line> m_lines;
};

/// Whether `text` is a clean profile: only section headers, key lines below a header, blank
/// lines and ";" comments; `why` names the first line that is not.
bool IsCleanProfile(const std::string& text, std::string* why);
