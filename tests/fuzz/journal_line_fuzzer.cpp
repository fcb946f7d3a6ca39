// Feeds arbitrary bytes to the journal line reader: it must never crash or grow without bound, and what it
// accepts must survive writing and reading again unchanged. The read command's shortcuts must agree with it:
// a line in the written form reads as the same entry, and a line's leading userId is the one it reads with.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recording_diagnostics/entry_line_reader.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "recording_diagnostics/written_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnu::recording_diagnostics;
    const std::string_view text{reinterpret_cast<const char*>(data), size};

    (void)parse_journal_lines(text);

    const auto entry = deserialize_entry(text);
    if (const auto written = match_written_line(text); written && (!entry || to_entry(*written) != *entry)) {
        __builtin_trap();
    }
    if (const auto user_id = leading_user_id(text); user_id && entry && *user_id != entry->user_id) {
        __builtin_trap();
    }
    if (entry) {
        std::string written;
        serialize_entry(*entry, written);
        const auto reread = deserialize_entry(written);
        if (!reread || *reread != *entry) {
            __builtin_trap();
        }
    }
    return 0;
}
