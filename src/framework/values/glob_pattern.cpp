/*
 * Compiles glob text into a flat list of literal, single-byte and run elements, then matches a
 * candidate by walking both at once, keeping a single backtrack point at the latest "*".
 */
#include "framework/values/glob_pattern.hpp"

namespace trellis {

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
    GlobPattern pattern;
    pattern.m_text = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '*':
            pattern.m_elements.push_back({Kind::any_run, '\0'});
            break;
        case '?':
            pattern.m_elements.push_back({Kind::any_byte, '\0'});
            break;
        case '\\':
            // A backslash consumes the next character as a literal, so "a\*" is 'a' followed by a
            // literal '*'.
            if (++i == text.size()) {
                return std::unexpected{"pattern \"" + std::string{text} + "\" ends in an unpaired \\"};
            }
            pattern.m_elements.push_back({Kind::literal, text[i]});
            break;
        default:
            pattern.m_elements.push_back({Kind::literal, text[i]});
        }
    }
    return pattern;
}

bool GlobPattern::matches(std::string_view candidate) const {
    // Greedy matching that backtracks only to the latest "*": linear in practice, never exponential.
    std::size_t element = 0;
    std::size_t position = 0;
    std::size_t star_element = std::string::npos;
    std::size_t star_position = 0;
    while (position < candidate.size()) {
        if (element < m_elements.size()) {
            const auto& current = m_elements[element];
            if (current.kind == Kind::any_run) {
                // The run first takes no bytes; each later retry makes it one byte longer.
                star_element = element++;
                star_position = position;
                continue;
            }
            if (current.kind == Kind::any_byte || current.byte == candidate[position]) {
                ++element;
                ++position;
                continue;
            }
        }
        if (star_element == std::string::npos) {
            return false;
        }
        // On a mismatch, restart just after the latest star with its run one byte longer. For
        // "a*b" on "axb", 'b' fails against 'x', the run takes "x", and 'b' then matches.
        element = star_element + 1;
        position = ++star_position;
    }
    // Trailing stars match the empty rest of the candidate; any other leftover element means no
    // match.
    while (element < m_elements.size() && m_elements[element].kind == Kind::any_run) {
        ++element;
    }
    return element == m_elements.size();
}

} // namespace trellis
