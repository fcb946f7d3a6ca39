#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "recording_diagnostics/entry.hpp"

namespace varnu::recording_diagnostics {

// A journal line exactly as the writer writes it: compact, the members in their declared order, every text
// free of escapes. The texts are views into the line.
struct WrittenLine {
    std::string_view user_id;
    std::uint64_t at = 0;
    std::string_view kind;
    std::string_view recording_id;
    std::optional<std::uint64_t> chunks;
    std::optional<std::int32_t> code;
    std::optional<std::uint32_t> event_process_id;
    std::optional<bool> pill_visible;
    std::string_view shell_version;
    std::string_view runtime_version;
    std::uint32_t process_id = 0;
    std::string_view window;
    std::string_view os_version;
};

// The line's fields when it has the written form. Every such line reads as an Entry of the same fields; a
// line of any other form gets nothing here and is left to the full line reader.
std::optional<WrittenLine> match_written_line(std::string_view line);

// The userId of a line that begins as every written line does, with a text free of escapes: should the line
// read at all, its userId is this text (a second "userId" member would make it unreadable).
std::optional<std::string_view> leading_user_id(std::string_view line);

Entry to_entry(const WrittenLine& line);

} // namespace varnu::recording_diagnostics
