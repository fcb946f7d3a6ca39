// The read command holds lines in the written form undecoded and passes over other users' lines unread. Its
// answer must be byte for byte what decoding every line in full gives (the reference below), on journals of
// every kind of line: generated ones, mutated ones and the fuzz corpus.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "journal_fixture.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/compaction.hpp"
#include "recording_diagnostics/entry_line_reader.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "recording_diagnostics/utf8.hpp"
#include "recording_diagnostics/written_line.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_entry;
using testing::make_event;
using testing::read_file;
using testing::user_a;
using testing::user_b;
using testing::write_file;

constexpr std::uint64_t day_ms = 86400000;
constexpr std::uint64_t now_ms = 1'700'000'000'000;

// The read command as it was: every line of every journal file decoded in full, then filtered and compacted.
std::vector<Entry> read_by_full_decoding(const std::filesystem::path& folder, std::string_view user_id) {
    std::vector<Entry> kept;
    for (const auto& file : std::filesystem::directory_iterator{folder}) {
        if (!file.path().filename().string().starts_with("journal-") || !file.is_regular_file()) {
            continue;
        }
        const auto text = read_file(file.path());
        if (!is_valid_utf8(text)) {
            continue;
        }
        for (auto& entry : parse_journal_lines(text)) {
            const auto age = now_ms > entry.event.at ? now_ms - entry.event.at : 0;
            if (entry.user_id == user_id && age < 7 * day_ms) {
                kept.push_back(std::move(entry));
            }
        }
    }
    return compact_journal(std::move(kept));
}

std::vector<std::string> fuzz_corpus_texts() {
    std::vector<std::string> texts;
    for (const auto& file : std::filesystem::directory_iterator{JOURNAL_LINE_CORPUS}) {
        texts.push_back(read_file(file.path()));
    }
    return texts;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    if (const auto at = text.find(from); at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Journal lines of every form: mostly as the writer writes them, the rest rewritten into other forms the
// reader accepts, forms it refuses, and random damage.
class LineGenerator {
public:
    explicit LineGenerator(unsigned seed) : m_random{seed} {}

    std::string line() {
        auto written = written_line();
        switch (pick(24)) {
        case 0:
            return nlohmann::json::parse(written).dump(); // members in byte order of their keys
        case 1:
            return array_form(written);
        case 2:
            return std::string{" "}.append(written).append(pick(2) ? "\t" : "\r");
        case 3:
            return replaced(written, R"(,"osVersion":"6.1.0")", "");
        case 4:
            return std::string{"{"}.append(pick_of(foreign_members)).append(written, 1);
        case 5:
            return replaced(written, R"("pillVisible":)", R"("extra":1,"pillVisible":)");
        case 6:
            return replaced(written, R"("code":)", std::string{R"("code":)"} + pick_of(codes) + ",\"x\":");
        case 7:
            return replaced(written, R"("kind":")", R"("kind":"\u0073\/)");
        case 8:
            return replaced(written, user_a, R"(0b7e4a52\u002d1c3d-4f5e-8a9b-0c1d2e3f4a5b)");
        case 9:
            return std::string{R"({"userId":")"}
                .append(pick(2) ? user_a : user_b)
                .append("\",")
                .append(written, 1);
        case 10:
            return written.substr(0, pick(written.size()));
        case 11:
            return written + pick_of(trailers);
        case 12:
            return replaced(written, R"("processId":4242,"window")",
                            std::string{R"("processId":)"} + pick_of(process_ids) + R"(,"window")");
        case 13:
            return replaced(written, R"({"at":)", std::string{R"({"at":)"} + pick_of(times) + R"(,"x":)");
        case 14:
        case 15:
        case 16:
            return damaged(std::move(written));
        default:
            return written;
        }
    }

    // One file's text: lines ended by "\n" or "\r\n", now and then an empty line, a last line without its
    // end or a byte that is not UTF-8.
    std::string file_text(std::size_t lines) {
        std::string text;
        for (std::size_t index = 0; index < lines; ++index) {
            text += line();
            text += pick(8) == 0 ? "\r\n" : "\n";
            if (pick(40) == 0) {
                text += "\n";
            }
        }
        if (pick(6) == 0) {
            text += written_line();
        }
        if (pick(30) == 0) {
            text += "\xff\n";
        }
        return text;
    }

private:
    static constexpr std::array<const char*, 8> kinds{"start",         "heartbeat",    "chunk_saved",
                                                      "capture_error", "unclean_exit", "pause",
                                                      "Start",         "caf\xC3\xA9"};
    static constexpr std::array<const char*, 4> foreign_members{R"("x":1e309,)", R"("x":[1,{"y":"z"}],)",
                                                                R"("x":)", R"("x":-0.5e-3,)"};
    static constexpr std::array<const char*, 7> codes{
        "-2147483648", "-2147483649", "2147483647", "2147483648", "-0", "0", "1.0"};
    static constexpr std::array<const char*, 7> process_ids{"0",   "4294967295", "4294967296", "-1",
                                                            "012", "1e3",        "-0"};
    static constexpr std::array<const char*, 6> times{
        "18446744073709551615", "18446744073709551616", "-0", "01", "1.5", "1699999999999"};
    static constexpr std::array<const char*, 8> trailers{" ", "\t", "x", ",", "\r", " {}", "\x01", "}"};
    static constexpr std::string_view damage_bytes = "\"\\{}[],:.-+eE0123456789 ntfu\t\x01";

    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>{0, count - 1}(m_random);
    }
    template <class Choices>
    typename Choices::value_type pick_of(const Choices& choices) {
        return choices[pick(choices.size())];
    }

    std::string written_line() {
        const std::array<const char*, 3> users{user_a, user_b, "0B7E4A52-1C3D-4F5E-8A9B-0C1D2E3F4A5B"};
        auto event = make_event(now_ms - 8 * day_ms + pick(9 * day_ms), std::string{pick_of(kinds)},
                                std::string{"recording-"}.append(std::to_string(pick(14))));
        if (pick(2)) {
            event.chunks = pick(1000);
            event.code = static_cast<std::int32_t>(pick(2000)) - 1000;
            event.process_id = 4242;
            event.pill_visible = pick(2) == 0;
        }
        std::string line;
        serialize_entry(make_entry(users[pick(4) == 0 ? 1 + pick(2) : 0], std::move(event)), line);
        return line;
    }

    static std::string array_form(const std::string& written) {
        const auto object = nlohmann::ordered_json::parse(written);
        auto event = nlohmann::ordered_json::array();
        for (const auto& [key, value] : object["event"].items()) {
            event.push_back(value);
        }
        auto entry = nlohmann::ordered_json::array();
        for (const auto& [key, value] : object.items()) {
            entry.push_back(key == "event" ? event : value);
        }
        return entry.dump();
    }

    std::string damaged(std::string line) {
        for (auto count = 1 + pick(3); count > 0 && !line.empty(); --count) {
            const auto at = pick(line.size());
            switch (pick(3)) {
            case 0:
                line.erase(at, 1);
                break;
            case 1:
                line.insert(at, 1, pick_of(damage_bytes));
                break;
            default:
                line[at] = pick_of(damage_bytes);
            }
        }
        return line;
    }

    std::mt19937 m_random;
};

// Each line on its own: what the written form gives is what the full reader gives, and a line left unread
// for its leading userId reads, if at all, with that userId.
void expect_line_agrees_with_the_reader(std::string_view line) {
    const auto read = deserialize_entry(line);
    if (const auto written = match_written_line(line)) {
        ASSERT_TRUE(read) << line << "\n" << read.error();
        EXPECT_EQ(to_entry(*written), *read) << line;
    }
    if (const auto user_id = leading_user_id(line); user_id && read) {
        EXPECT_EQ(*user_id, read->user_id) << line;
    }
}

TEST(ReadFastPath, EveryLineCountsAsTheFullReaderDecides) {
    LineGenerator generator{7};
    for (int index = 0; index < 20000; ++index) {
        expect_line_agrees_with_the_reader(generator.line());
    }
    for (const auto& text : fuzz_corpus_texts()) {
        for_each_journal_line(text, expect_line_agrees_with_the_reader);
    }
}

class ReadFastPathJournals : public testing::JournalFixture {};

TEST_F(ReadFastPathJournals, AnswerWhatDecodingEveryLineInFullAnswers) {
    now = now_ms;
    for (const unsigned seed : {1U, 2U, 3U, 4U, 5U}) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        LineGenerator generator{seed};
        for (int file = 0; file < 6; ++file) {
            write_file(folder /
                           std::string{"journal-generated-"}.append(std::to_string(file)).append(".jsonl"),
                       generator.file_text(400));
        }
        int corpus_file = 0;
        for (const auto& text : fuzz_corpus_texts()) {
            write_file(
                folder /
                    std::string{"journal-corpus-"}.append(std::to_string(corpus_file++)).append(".jsonl"),
                text);
        }
        for (const auto* user_id : {user_a, user_b, "0B7E4A52-1C3D-4F5E-8A9B-0C1D2E3F4A5B"}) {
            const auto answer = read_journal_entries(app, "main", user_id, [this] { return now.load(); });
            ASSERT_TRUE(answer) << answer.error();
            const auto reference = read_by_full_decoding(folder, user_id);
            EXPECT_EQ(serialize_entries(*answer), serialize_entries(reference)) << "seed " << seed;
            EXPECT_FALSE(reference.empty()) << user_id;
        }
    }
}

// A line of the user's that a raw NUL byte cuts short of being JSON is read on neither road: the written
// form refuses it, and the full reader must not take the NUL for the end of the line.
TEST_F(ReadFastPathJournals, PassOverALineWithARawNulByte) {
    now = now_ms;
    const auto line = [](std::string kind) {
        std::string text;
        serialize_entry(make_entry(user_a, make_event(now_ms - 1, std::move(kind))), text);
        return text;
    };
    std::filesystem::create_directories(folder);
    write_file(folder / "journal-nul.jsonl",
               line("start") + "\n" + line("pause") + '\0' + " garbage ]]]\n" + line("resume") + '\0' + "\n");
    const auto answer = read_journal_entries(app, "main", user_a, [this] { return now.load(); });
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->size(), 1U) << serialize_entries(*answer);
    EXPECT_EQ((*answer)[0].event.kind, "start");
}

} // namespace
} // namespace varnu::recording_diagnostics
