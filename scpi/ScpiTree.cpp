#include "ScpiTree.h"

#include "ScpiStatus.h"

#include <cctype>

ScpiTree::ScpiTree(const std::vector<std::string_view>& patterns) {
    for (const std::string_view text : patterns) {
        m_patterns.push_back(Compile(text));
        m_common.push_back(!text.empty() && text.front() == '*');
    }
}

ScpiTree::Pattern ScpiTree::Compile(std::string_view text) {
    Pattern pattern;
    Node node;
    bool optional = false;
    const auto finish = [&] {
        if (!node.longForm.empty()) {
            node.optional = optional;
            pattern.push_back(std::move(node));
            node = Node{};
        }
    };
    for (const char c : text) {
        if (c == '[') {
            finish();
            optional = true;
        } else if (c == ']') {
            finish();
            optional = false;
        } else if (c == ':') {
            finish();
        } else {
            const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            node.longForm += upper;
            if (upper == c) {
                node.shortForm += c; // upper-case letters (and '*') are the short form
            }
        }
    }
    finish();
    return pattern;
}

bool ScpiTree::Matches(const Pattern& pattern, std::size_t node,
                       const std::vector<std::string>& names, std::size_t name) {
    if (node == pattern.size()) {
        return name == names.size();
    }
    const Node& n = pattern[node];
    if (name < names.size() && (names[name] == n.shortForm || names[name] == n.longForm) &&
        Matches(pattern, node + 1, names, name + 1)) {
        return true;
    }
    return n.optional && Matches(pattern, node + 1, names, name);
}

std::optional<ScpiTree::Match> ScpiTree::FindNames(const std::vector<std::string>& names,
                                                   bool common) const {
    for (std::size_t i = 0; i < m_patterns.size(); ++i) {
        if (m_common[i] != common || !Matches(m_patterns[i], 0, names, 0)) {
            continue;
        }
        Match match;
        match.index = i;
        Path patternPath;
        for (std::size_t n = 0; n + 1 < m_patterns[i].size(); ++n) {
            patternPath.push_back(m_patterns[i][n].longForm);
        }
        match.paths.push_back(std::move(patternPath));
        match.paths.emplace_back(names.begin(), names.end() - 1);
        return match;
    }
    return std::nullopt;
}

std::optional<ScpiTree::Match> ScpiTree::Find(const ScpiUnit& unit, const std::vector<Path>& paths,
                                              int& error) const {
    std::vector<std::string> names;
    for (const ScpiMnemonic& mnemonic : unit.nodes) {
        if (mnemonic.suffix != -1 && mnemonic.suffix != 1) {
            error = ScpiError::HeaderSuffixOutOfRange;
            return std::nullopt;
        }
        names.push_back(mnemonic.name);
    }
    for (const Path& path : paths) {
        if (unit.common || unit.absolute || path.empty()) {
            continue;
        }
        Path relative = path;
        relative.insert(relative.end(), names.begin(), names.end());
        if (auto match = FindNames(relative, false)) {
            return match;
        }
    }
    if (auto match = FindNames(names, unit.common)) {
        return match;
    }
    error = ScpiError::UndefinedHeader;
    return std::nullopt;
}
