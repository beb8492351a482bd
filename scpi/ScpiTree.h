#pragma once

#include "ScpiParser.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// A command tree as data: header patterns in SCPI's notation ("[SOURce:]FREQuency:CENTer",
/// "TIPGuard[:STATe]", "*IDN"), the upper-case letters being the short form, brackets marking
/// optional nodes. The tree matches a unit's header against them, in table order; it knows
/// nothing of what the commands do.
class ScpiTree {
public:
    /// The header nodes a unit that does not begin with ':' is read after.
    using Path = std::vector<std::string>;

    /// A header matched: the pattern's index and the paths that the next unit of the same line
    /// is tried from: the pattern's nodes but the last (so "TIPG ON;POL NEG" reaches
    /// TIPGuard:POLarity past the optional STATe), then the header as written but its last node
    /// (so "OUTP:FILT:LPAS ON;LPAS?" stays in OUTPut:FILTer).
    struct Match {
        std::size_t index = 0;
        std::vector<Path> paths;
    };

    explicit ScpiTree(const std::vector<std::string_view>& patterns);

    /// The first pattern the header of `unit` matches, read from each of `paths` in turn
    /// unless the unit is absolute, then from the root. nullopt with `error` set: -113 for no
    /// pattern, -114 for a numeric suffix other than 1.
    std::optional<Match> Find(const ScpiUnit& unit, const std::vector<Path>& paths,
                              int& error) const;

    std::size_t Size() const { return m_patterns.size(); }

private:
    struct Node {
        std::string shortForm; ///< "FREQ"
        std::string longForm;  ///< "FREQUENCY"
        bool optional = false;
    };
    using Pattern = std::vector<Node>;

    static Pattern Compile(std::string_view text);
    static bool Matches(const Pattern& pattern, std::size_t node,
                        const std::vector<std::string>& names, std::size_t name);
    std::optional<Match> FindNames(const std::vector<std::string>& names, bool common) const;

    std::vector<Pattern> m_patterns;
    std::vector<bool> m_common;
};
