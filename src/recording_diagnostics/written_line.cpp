/*
 * Recognises a journal line in the exact compact form the writer produces and pulls out its fields
 * as views, without a full JSON parse. A WrittenFormCursor walks the line once, matching fixed
 * pieces of text and reading strings, numbers, booleans and nulls in the fixed member order. Every
 * call after the first mismatch does nothing, so match_written_line checks only once, at the end.
 * to_entry then copies the views into an owning Entry.
 */
#include "recording_diagnostics/written_line.hpp"

#include <cstring>
#include <limits>

#include "recording_diagnostics/utf8.hpp"

namespace varnu::recording_diagnostics {

namespace {

// Shared by match_written_line and leading_user_id, so both agree on how a written line begins.
constexpr char line_start[] = R"({"userId":")";

// The length of the longest prefix, in whole words of eight bytes, of printable ASCII other than the quote
// and the backslash: the bytes a text may hold that need no closer look.
std::size_t plain_ascii_prefix(std::string_view text) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto has_zero_byte = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
    std::size_t length = 0;
    // Stops at the first flagged word or when fewer than eight bytes remain: 20 plain bytes give
    // 16, and the last 4 are checked one at a time.
    for (; text.size() - length >= sizeof(std::uint64_t); length += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + length, sizeof word);
        // The terms flag, in turn, a quote, a backslash (XOR with the repeated character zeroes
        // the matching bytes), a byte below 0x20 and a byte of 0x80 or more. A flagged word is
        // left to text()'s byte loop, which finds the actual byte.
        const auto special = has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\')) |
                             ((word - ones * 0x20) & ~word & highs) | (word & highs);
        if (special != 0) {
            break;
        }
    }
    return length;
}

// Walks a line through the written form; the first mismatch leaves it failed for good.
class WrittenFormCursor {
public:
    explicit WrittenFormCursor(std::string_view line) : m_rest{line} {}

    bool ok() const { return m_ok; }
    bool at_end() const { return m_ok && m_rest.empty(); }

    // A fixed piece of the form; its length known here lets the comparison be a few instructions.
    template <std::size_t Size>
    void literal(const char (&expected)[Size]) {
        // Size counts the literal's terminating null, hence Size - 1: "}" has Size 2 and matches
        // one byte.
        constexpr auto length = Size - 1;
        if (m_ok && m_rest.size() >= length && std::memcmp(m_rest.data(), expected, length) == 0) {
            m_rest.remove_prefix(length);
        } else {
            m_ok = false;
        }
    }

    // The text up to the next quote, which is passed over too: no escape, no control character, and UTF-8
    // that the JSON reader would take as it stands.
    std::string_view text() {
        if (!m_ok) {
            return {};
        }
        // Prefix bytes are all below 0x80, so ascii stays true across them; only a high byte seen
        // later sends the text to the UTF-8 check.
        bool ascii = true;
        std::size_t index = plain_ascii_prefix(m_rest);
        for (; index < m_rest.size(); ++index) {
            const auto byte = static_cast<unsigned char>(m_rest[index]);
            if (byte == '"') {
                const auto found = m_rest.substr(0, index);
                m_rest.remove_prefix(index + 1);
                if (!ascii && !is_valid_utf8(found)) {
                    break;
                }
                return found;
            }
            // A backslash would start an escape, which the written form does not use, and a raw
            // control byte is not allowed in a JSON string. Either of these, or running out of
            // bytes before a quote, fails the cursor.
            if (byte == '\\' || byte < 0x20) {
                break;
            }
            ascii = ascii && byte < 0x80;
        }
        m_ok = false;
        return {};
    }

    // Digits without a leading zero and without sign, fraction or exponent, up to `max`.
    std::uint64_t unsigned_number(std::uint64_t max) {
        std::uint64_t value = 0;
        std::size_t count = 0;
        while (m_ok && count < m_rest.size() && m_rest[count] >= '0' && m_rest[count] <= '9') {
            const auto digit = static_cast<std::uint64_t>(m_rest[count] - '0');
            // Overflow is caught before it happens: value * 10 + digit fits max exactly when value
            // <= (max - digit) / 10. With max 2147483647, the value 214748364 followed by 7 passes
            // and followed by 8 fails.
            if (value > (max - digit) / 10) {
                m_ok = false;
            }
            value = value * 10 + digit;
            ++count;
        }
        // The number fails if there is no digit, if it has a leading zero as in "01" (a lone "0"
        // passes), or if ".", "e" or "E" follows it.
        if (count == 0 || (count > 1 && m_rest[0] == '0') || is_number_continuation(count)) {
            m_ok = false;
        }
        if (m_ok) {
            m_rest.remove_prefix(count);
        }
        return value;
    }

    std::int32_t signed_32() {
        const bool negative = m_ok && m_rest.starts_with('-');
        if (negative) {
            m_rest.remove_prefix(1);
            if (m_rest.starts_with('0')) { // minus zero is left to the full reader
                m_ok = false;
            }
        }
        constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        // A negative number may go one past the positive limit. "-2147483648" reads the magnitude
        // 2147483648, and negating it in 64 bits lands on the int32 minimum without overflow.
        const auto magnitude = unsigned_number(negative ? max + 1 : max);
        return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                        : static_cast<std::int32_t>(magnitude);
    }

    template <class Read>
    auto nullable(Read read) -> std::optional<decltype(read())> {
        // On a failed cursor the reader still runs but changes nothing; match_written_line then
        // returns nothing, so that value is never used.
        if (m_ok && m_rest.starts_with("null")) {
            m_rest.remove_prefix(4);
            return std::nullopt;
        }
        return read();
    }

    bool boolean() {
        if (m_ok && m_rest.starts_with("true")) {
            m_rest.remove_prefix(4);
            return true;
        }
        // Anything other than "true" or "false" fails the cursor here.
        literal("false");
        return false;
    }

private:
    // A fraction or exponent after the digits makes another kind of number.
    bool is_number_continuation(std::size_t count) const {
        return count < m_rest.size() &&
               (m_rest[count] == '.' || m_rest[count] == 'e' || m_rest[count] == 'E');
    }

    std::string_view m_rest;
    bool m_ok = true;
};

} // namespace

std::optional<WrittenLine> match_written_line(std::string_view line) {
    constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    WrittenFormCursor cursor{line};
    WrittenLine fields;
    cursor.literal(line_start);
    fields.user_id = cursor.text();
    cursor.literal(R"(,"event":{"at":)");
    fields.at = cursor.unsigned_number(u64_max);
    cursor.literal(R"(,"kind":")");
    fields.kind = cursor.text();
    cursor.literal(R"(,"recordingId":")");
    fields.recording_id = cursor.text();
    cursor.literal(R"(,"chunks":)");
    fields.chunks = cursor.nullable([&] { return cursor.unsigned_number(u64_max); });
    cursor.literal(R"(,"code":)");
    fields.code = cursor.nullable([&] { return cursor.signed_32(); });
    cursor.literal(R"(,"processId":)");
    // This event processId and the top-level one read below share a key but sit in different
    // objects, so the fixed order tells them apart. Both are capped at the uint32 maximum, which
    // makes the cast lossless.
    fields.event_process_id =
        cursor.nullable([&] { return static_cast<std::uint32_t>(cursor.unsigned_number(u32_max)); });
    cursor.literal(R"(,"pillVisible":)");
    fields.pill_visible = cursor.nullable([&] { return cursor.boolean(); });
    cursor.literal(R"(},"shellVersion":")");
    fields.shell_version = cursor.text();
    cursor.literal(R"(,"runtimeVersion":")");
    fields.runtime_version = cursor.text();
    cursor.literal(R"(,"processId":)");
    fields.process_id = static_cast<std::uint32_t>(cursor.unsigned_number(u32_max));
    cursor.literal(R"(,"window":")");
    fields.window = cursor.text();
    cursor.literal(R"(,"osVersion":")");
    fields.os_version = cursor.text();
    cursor.literal("}");
    // at_end also rejects any byte after the closing brace, such as a trailing space.
    if (!cursor.at_end()) {
        return std::nullopt;
    }
    return fields;
}

// Only the prefix up to the userId's closing quote is matched; the rest of the line is not
// examined.
std::optional<std::string_view> leading_user_id(std::string_view line) {
    WrittenFormCursor cursor{line};
    cursor.literal(line_start);
    const auto user_id = cursor.text();
    if (!cursor.ok()) {
        return std::nullopt;
    }
    return user_id;
}

// Copies every view into an owned string, so the Entry can outlive the line it came from.
Entry to_entry(const WrittenLine& line) {
    return Entry{.user_id = std::string{line.user_id},
                 .event = Event{.at = line.at,
                                .kind = std::string{line.kind},
                                .recording_id = std::string{line.recording_id},
                                .chunks = line.chunks,
                                .code = line.code,
                                .process_id = line.event_process_id,
                                .pill_visible = line.pill_visible},
                 .shell_version = std::string{line.shell_version},
                 .runtime_version = std::string{line.runtime_version},
                 .process_id = line.process_id,
                 .window = std::string{line.window},
                 .os_version = std::string{line.os_version}};
}

} // namespace varnu::recording_diagnostics
