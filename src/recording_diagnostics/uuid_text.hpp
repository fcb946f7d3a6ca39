#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnu::recording_diagnostics {

// 36 ASCII bytes: hexadecimal digits of either case with "-" at 8, 13, 18 and 23. No version is tested.
bool is_uuid_text(std::string_view text);

// A text known to be UUID text, exactly as it was given (letter case kept). File names are formed only from
// this type, so no other text can ever reach one.
class UuidText {
public:
    static std::optional<UuidText> parse(std::string_view text) {
        if (!is_uuid_text(text)) {
            return std::nullopt;
        }
        return UuidText{std::string{text}};
    }

    const std::string& text() const { return m_text; }

private:
    explicit UuidText(std::string text) : m_text{std::move(text)} {}

    std::string m_text;
};

} // namespace varnu::recording_diagnostics
