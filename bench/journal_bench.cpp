// The journal's read command (read + compaction + the answer's JSON) on generated seven-day journals of 10
// and 50 MB, against the reference run in the same alternating rounds: a plain Python json.loads of every
// line of the same files. Then, with Google Benchmark, merely reading the same bytes and the writer's append
// with its flush per line.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "figures.hpp"
#include "recording_diagnostics/commands.hpp"
#include "recording_diagnostics/journal_files.hpp"
#include "recording_diagnostics/journal_writer.hpp"
#include "recording_diagnostics/serialize.hpp"
#include "support/fake_app_runtime.hpp"
#include "support/temp_directory.hpp"

namespace {

using varnu::bench::median;

using namespace varnu::recording_diagnostics;
using trellis::testing::TempDirectory;

// Only `user_id`'s journal is read by the command; entries of `other_user_id` go to files of their
// own and should be left out of the answer.
constexpr const char* user_id = "0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5b";
constexpr const char* other_user_id = "9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
// Seven days in milliseconds: 7 × 24 × 3600 × 1000 = 604800000.
constexpr std::uint64_t seven_days_ms = 604800000;
// An odd count, so `median` (values[size / 2]) picks the true middle: index 3 of 7 sorted rounds.
constexpr int rounds = 7;

// Fills the first UUID group with the index as eight hex digits, 36 characters plus the
// terminator; index 26 gives "0000001a-2222-4333-8444-555555555555".
std::string recording_id(int index) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-2222-4333-8444-555555555555", index);
    return text;
}

Entry journal_entry(const char* user, std::uint64_t at, std::string kind, std::string recording) {
    Entry entry;
    entry.user_id = user;
    entry.event.at = at;
    entry.event.kind = std::move(kind);
    entry.event.recording_id = std::move(recording);
    // Varies with the timestamp so that lines differ in content and length.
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

// A journal folder as a week of use leaves it: files of about 500 kB (rotation's size) written by a few
// processes, recordings of a few hundred entries each spread over the seven days, with heartbeats, chunks and
// a few incidents; one recording in ten is another user's of the same account.
class GeneratedJournal {
public:
    // Writes lines until `journal_bytes` is reached, so the last recording may be cut short; files
    // are written as each buffer passes the rotation limit.
    explicit GeneratedJournal(std::size_t journal_bytes)
        : m_runtime{std::make_shared<trellis::testing::FakeAppRuntime>()}, m_app{m_runtime} {
        m_runtime->data_dir = m_temp.path() / "data";
        m_folder = *journal_dir(m_app);
        const auto now = unix_millis_now();
        constexpr std::size_t lines_per_recording = 400;
        // The oldest entry lies an hour later than seven days before `now`.
        const auto span_ms = seven_days_ms - 3600000;
        // Assumes about 300 bytes a line and is used only to spread timestamps: for 10 MB,
        // 10000000 / 120000 + 1 = 84 recordings. The loop stops on bytes, so with longer lines the
        // last timestamps stop short of `now`, and with shorter ones they pass it.
        const auto recordings = journal_bytes / (lines_per_recording * 300) + 1;
        for (std::size_t recording = 0; m_bytes < journal_bytes; ++recording) {
            // Recordings 9, 19, 29… belong to the other user and collect in a buffer of their own.
            const auto* user = recording % 10 == 9 ? other_user_id : user_id;
            auto& text = recording % 10 == 9 ? m_other_text : m_text;
            for (std::size_t line = 0; line < lines_per_recording && m_bytes < journal_bytes; ++line) {
                const auto at =
                    now - span_ms +
                    (recording * lines_per_recording + line) * span_ms / (recordings * lines_per_recording);
                const char* kind = line == 0        ? "start"
                                   : line % 50 == 7 ? "capture_error"
                                   : line % 3       ? "heartbeat"
                                                    : "chunk_saved";
                const auto before = text.size();
                serialize_entry(journal_entry(user, at, kind, recording_id(static_cast<int>(recording))),
                                text);
                text.push_back('\n');
                // Counts the newline too, so `bytes()` equals the total size of the files written.
                m_bytes += text.size() - before;
                ++m_lines;
                // Flushes only after the limit is passed, so each full file ends a little over
                // `rotation_limit_bytes`.
                if (text.size() > rotation_limit_bytes) {
                    flush(user, text);
                }
            }
        }
        // The tails of both buffers, shorter than a full file.
        flush(user_id, m_text);
        flush(other_user_id, m_other_text);
    }

    const trellis::AppHandle& app() const { return m_app; }
    const std::filesystem::path& folder() const { return m_folder; }
    std::size_t bytes() const { return m_bytes; }
    std::size_t lines() const { return m_lines; }

private:
    void flush(const char* user, std::string& text) {
        // Cycles the process number through 4000–4004; the running file count keeps every name
        // unique.
        const auto process = 4000 + m_files % 5;
        std::ofstream{m_folder / ("journal-" + std::string{user} + "-journal-" + std::to_string(process) +
                                  "-" + std::to_string(m_files) + ".jsonl"),
                      std::ios::binary}
            << text;
        ++m_files;
        text.clear();
    }

    TempDirectory m_temp;
    std::shared_ptr<trellis::testing::FakeAppRuntime> m_runtime;
    trellis::AppHandle m_app;
    std::filesystem::path m_folder;
    std::string m_text;
    std::string m_other_text;
    std::size_t m_bytes = 0;
    std::size_t m_lines = 0;
    std::size_t m_files = 0;
};

// The reference: Python's json.loads of every line of every journal file, timed inside Python so that the
// interpreter's start-up does not count. Answers milliseconds, or a negative number when Python failed.
double python_reference_ms(const std::filesystem::path& folder) {
    const std::string script = R"(
import json, os, sys, time
folder = sys.argv[1]
start = time.perf_counter()
for name in os.listdir(folder):
    if name.startswith("journal-"):
        with open(os.path.join(folder, name), encoding="utf-8") as file:
            for line in file.read().split("\n"):
                if line:
                    json.loads(line)
print((time.perf_counter() - start) * 1000)
)";
    // The script sits inside single quotes for the shell, so it must contain none itself; it uses
    // double quotes only.
    const auto command = "python3 -c '" + script + "' '" + folder.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    double elapsed = -1;
    // Python prints one number; anything unparsable is reported as -1.
    if (std::fscanf(pipe, "%lf", &elapsed) != 1) {
        elapsed = -1;
    }
    // A nonzero exit also gives -1, even when a number was read.
    return ::pclose(pipe) == 0 ? elapsed : -1;
}

double read_command_ms(const GeneratedJournal& journal, std::size_t& answer_bytes) {
    const auto start = std::chrono::steady_clock::now();
    // Only the command is timed; the answer's size is taken after the clock stops.
    const auto answer = recording_diagnostics_read(journal.app(), "main", user_id);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // A failed read shows as an answer of 0 bytes.
    answer_bytes = answer ? answer->text.size() : 0;
    return elapsed.count();
}

// Medians of `rounds` alternating rounds of the read command and the reference on one journal.
bool compare_with_python(std::size_t megabytes) {
    // Decimal megabytes: 10 gives 10000000 bytes.
    const GeneratedJournal journal{megabytes * 1000 * 1000};
    std::size_t answer_bytes = 0;
    (void)read_command_ms(journal, answer_bytes); // the files into the page cache
    std::vector<double> native;
    std::vector<double> python;
    for (int round = 0; round < rounds; ++round) {
        // The command and Python alternate within each round so that both see the same state of
        // the machine and its cache.
        native.push_back(read_command_ms(journal, answer_bytes));
        python.push_back(python_reference_ms(journal.folder()));
        if (python.back() < 0) {
            std::fprintf(stderr, "the Python reference failed\n");
            return false;
        }
    }
    const auto native_ms = median(native);
    const auto python_ms = median(python);
    // The ratio is Python's time over the command's, so above 1 means the command is faster; the
    // 50 MB goal is at least 2.
    std::printf("%5zu MB %7zu lines  read command %8.1f ms  Python json.loads %8.1f ms  ratio %5.2fx  "
                "(answer %zu bytes)\n",
                megabytes, journal.lines(), native_ms, python_ms, python_ms / native_ms, answer_bytes);
    return true;
}

void BM_ReadTheSameBytesOnly(benchmark::State& state) {
    // Static, so the 10 MB journal is generated once however many times Google Benchmark calls
    // this function.
    static const GeneratedJournal journal{10 * 1000 * 1000};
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
    // Uses the generated byte count, which equals the files' total size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * journal.bytes()));
}
BENCHMARK(BM_ReadTheSameBytesOnly)->Unit(benchmark::kMillisecond);

void BM_AppendLineWithFlush(benchmark::State& state) {
    // A fresh folder per run; the file grows by one line each iteration.
    TempDirectory temp;
    const auto journal_path = temp.path() / "journal-4242-1.jsonl";
    const auto entry = journal_entry(user_id, unix_millis_now(), "heartbeat", recording_id(1));
    std::string line;
    // Serialized only to know a line's size; the + 1 below is its newline.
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

int main(int argc, char** argv) {
    std::printf("Journal read command against Python json.loads of every line, medians of %d alternating "
                "rounds (goals: 50 MB ratio >= 2, 10 MB <= 40 ms)\n",
                rounds);
    // Runs before `benchmark::Initialize`, so Google Benchmark's flags do not affect it; a failed
    // Python reference ends the program with 1 before any benchmark runs.
    for (const std::size_t megabytes : {10, 50}) {
        if (!compare_with_python(megabytes)) {
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
