// The journal's read path on a generated seven-day journal of about 10 MB (read + compaction, beside merely
// reading the same bytes), and the writer's append throughput with its flush per line.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "recording_diagnostics/journal_writer.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "support/fake_app_runtime.hpp"
#include "unit/recording_diagnostics/temp_folder.hpp"

namespace {

using namespace varnu::recording_diagnostics;

constexpr const char* user_id = "0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5b";
constexpr std::uint64_t seven_days_ms = 604800000;
constexpr std::size_t journal_bytes = 10 * 1000 * 1000;

std::string recording_id(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-2222-4333-8444-555555555555", index);
    return text;
}

Entry journal_entry(std::uint64_t at, std::string kind, std::string recording) {
    Entry entry;
    entry.user_id = user_id;
    entry.event.at = at;
    entry.event.kind = std::move(kind);
    entry.event.recording_id = std::move(recording);
    entry.event.chunks = at % 1000;
    entry.event.process_id = 4242;
    entry.event.pill_visible = true;
    entry.shell_version = "2.3.21";
    entry.runtime_version = "2.50.6";
    entry.process_id = 4242;
    entry.window = "main";
    entry.os_version = "6.1.0";
    return entry;
}

// A journal folder as a week of use leaves it: files of about 500 kB (rotation's size), recordings of a few
// hundred entries each spread over the seven days, with heartbeats, chunks and a few incidents.
class GeneratedJournal {
public:
    GeneratedJournal() : m_runtime{std::make_shared<trellis::testing::FakeAppRuntime>()}, m_app{m_runtime} {
        m_runtime->data_dir = m_temp.path() / "data";
        const auto folder = *journal_dir(m_app);
        const auto now = unix_millis_now();
        const std::size_t lines_per_recording = 400;
        std::string file_text;
        int file_index = 0;
        for (int recording = 0; m_bytes < journal_bytes; ++recording) {
            for (std::size_t line = 0; line < lines_per_recording && m_bytes < journal_bytes; ++line) {
                const auto at = now - seven_days_ms + 60000 +
                                (static_cast<std::uint64_t>(recording) * 400 + line) * 20000;
                const char* kind = line == 0        ? "start"
                                   : line % 50 == 7 ? "capture_error"
                                   : line % 3       ? "heartbeat"
                                                    : "chunk_saved";
                const auto before = file_text.size();
                serialize_entry(journal_entry(at, kind, recording_id(recording)), file_text);
                file_text.push_back('\n');
                m_bytes += file_text.size() - before;
                ++m_entries;
                if (file_text.size() > rotation_limit_bytes) {
                    write(folder / ("journal-" + std::string{user_id} + "-journal-" +
                                    std::to_string(file_index++) + "-1.jsonl"),
                          file_text);
                    file_text.clear();
                }
            }
        }
        write(folder /
                  ("journal-" + std::string{user_id} + "-journal-" + std::to_string(file_index) + "-1.jsonl"),
              file_text);
        m_folder = folder;
    }

    const trellis::AppHandle& app() const { return m_app; }
    const std::filesystem::path& folder() const { return m_folder; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t entries() const { return m_entries; }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream{path, std::ios::binary} << text;
    }

    varnu::recording_diagnostics::testing::TempFolder m_temp;
    std::shared_ptr<trellis::testing::FakeAppRuntime> m_runtime;
    trellis::AppHandle m_app;
    std::filesystem::path m_folder;
    std::size_t m_bytes = 0;
    std::size_t m_entries = 0;
};

const GeneratedJournal& generated_journal() {
    static const GeneratedJournal journal;
    return journal;
}

void BM_ReadAndCompactSevenDayJournal(benchmark::State& state) {
    const auto& journal = generated_journal();
    std::size_t answered = 0;
    for (auto _ : state) {
        const auto entries = read_journal_entries(journal.app(), "main", user_id);
        answered = entries->size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
    state.counters["entries_read"] = static_cast<double>(journal.entries());
    state.counters["entries_answered"] = static_cast<double>(answered);
}
BENCHMARK(BM_ReadAndCompactSevenDayJournal)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameBytesOnly(benchmark::State& state) {
    const auto& journal = generated_journal();
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& file : std::filesystem::directory_iterator{journal.folder()}) {
            std::ifstream stream{file.path(), std::ios::binary};
            std::string text{std::istreambuf_iterator<char>{stream}, std::istreambuf_iterator<char>{}};
            total += text.size();
            benchmark::DoNotOptimize(text);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
}
BENCHMARK(BM_ReadTheSameBytesOnly)->Unit(benchmark::kMillisecond);

void BM_AppendLineWithFlush(benchmark::State& state) {
    varnu::recording_diagnostics::testing::TempFolder temp;
    const auto journal_path = temp.path() / "journal-4242-1.jsonl";
    const auto entry = journal_entry(unix_millis_now(), "heartbeat", recording_id(1));
    std::string line;
    serialize_entry(entry, line);
    for (auto _ : state) {
        if (!append_journal_line(journal_path, entry)) {
            state.SkipWithError("append failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (line.size() + 1)));
}
BENCHMARK(BM_AppendLineWithFlush)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
