#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace trellis {

// A glob pattern over labels and URLs: "*" matches any run of bytes (also none), "?" exactly one byte,
// "\" makes the next character literal; everything else matches itself, case-sensitively.
class GlobPattern {
public:
    // Fails only for a pattern ending in an unpaired "\".
    [[nodiscard]] static std::expected<GlobPattern, std::string> compile(std::string_view text);

    bool matches(std::string_view candidate) const;

    // The text the pattern was compiled from.
    const std::string& text() const { return m_text; }

    friend bool operator==(const GlobPattern& left, const GlobPattern& right) {
        return left.m_text == right.m_text;
    }

private:
    enum class Kind { literal, any_byte, any_run };
    struct Element {
        Kind kind;
        char byte;
    };

    std::string m_text;
    std::vector<Element> m_elements;
};

} // namespace trellis
