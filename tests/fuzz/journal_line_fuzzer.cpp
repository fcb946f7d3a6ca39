// Feeds arbitrary bytes to the journal line reader: it must never crash or grow without bound, and what it
// accepts must survive writing and reading again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "recording_diagnostics/entry_line_reader.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/serialize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnu::recording_diagnostics;
    const std::string_view text{reinterpret_cast<const char*>(data), size};

    (void)parse_journal_lines(text);

    if (const auto entry = deserialize_entry(text)) {
        std::string written;
        serialize_entry(*entry, written);
        const auto reread = deserialize_entry(written);
        if (!reread || *reread != *entry) {
            __builtin_trap();
        }
    }
    return 0;
}
