/*
 * Tests append_journal_line, which writes one serialized Entry and a newline to a per-user file
 * derived from the base journal path, and never to the base path itself. The cases cover rotation
 * past rotation_limit_bytes, owner-only permissions, and the per-user marker that stops writing.
 * They also cover refusing user ids that are not UUID text, recovering from torn writes and
 * leftover fragments, and the errno text returned when the folder is missing, replaced by a file
 * or read-only.
 */
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "journal_fixture.hpp"
#include "recording_diagnostics/journal_lines.hpp"
#include "recording_diagnostics/journal_writer.hpp"
#include "recording_diagnostics/serialize.hpp"

namespace varnu::recording_diagnostics {
namespace {

using testing::make_entry;
using testing::make_event;
using testing::mode_of;
using testing::read_file;
using testing::user_a;
using testing::user_b;
using testing::write_file;

class JournalWriter : public testing::JournalFixture {
protected:
    void SetUp() override { std::filesystem::create_directories(folder); }

    // Every appended entry is a heartbeat at time `at` for the given user.
    std::expected<void, std::string> append(const char* user_id, std::uint64_t at) {
        return append_journal_line(journal_path, make_entry(user_id, make_event(at, "heartbeat")));
    }

    // The exact bytes expected for one entry: the serialized line and then a newline.
    static std::string line_of(const Entry& entry) {
        std::string line;
        serialize_entry(entry, line);
        line.push_back('\n');
        return line;
    }
};

TEST_F(JournalWriter, AppendsOneLinePerEntryToTheUsersFileOfThisProcess) {
    ASSERT_TRUE(append(user_a, 1));
    ASSERT_TRUE(append(user_a, 2));
    ASSERT_TRUE(append(user_b, 3));

    EXPECT_EQ(read_file(user_file(user_a)), line_of(make_entry(user_a, make_event(1, "heartbeat"))) +
                                                line_of(make_entry(user_a, make_event(2, "heartbeat"))));
    EXPECT_EQ(parse_journal_lines(read_file(user_file(user_b))).size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(journal_path)) << "the base name itself is never a file";
}

// The size is checked before writing. At exactly the limit, the line is appended and the file
// grows past the limit. Only the next append moves the whole file to the rotated copy and starts a
// new file holding just the new line. The copy's name swaps the .jsonl suffix for .previous.
TEST_F(JournalWriter, RotatesOnlyAFileOverTheLimit) {
    const auto file = user_file(user_a);
    write_file(file, std::string(rotation_limit_bytes - 1, 'x') + "\n");
    ASSERT_EQ(std::filesystem::file_size(file), rotation_limit_bytes);

    ASSERT_TRUE(append(user_a, 1)); // exactly at the limit: appended
    EXPECT_FALSE(std::filesystem::exists(rotated_copy_path(file)));
    const auto grown = std::filesystem::file_size(file);
    EXPECT_GT(grown, rotation_limit_bytes);

    ASSERT_TRUE(append(user_a, 2)); // over it: rotated first
    EXPECT_EQ(std::filesystem::file_size(rotated_copy_path(file)), grown);
    EXPECT_EQ(read_file(file), line_of(make_entry(user_a, make_event(2, "heartbeat"))));
    EXPECT_EQ(rotated_copy_path(file).filename().string(),
              std::string{"journal-"} + user_a + "-journal-4242-1700000000000.previous");
}

// With umask 0, nothing masks a new file's mode, and user_b's file already exists open to all, so
// both 0600 results must come from the writer.
TEST_F(JournalWriter, KeepsTheJournalFileToItsOwner) {
    const testing::ScopedUmask open_to_all{0};
    ASSERT_TRUE(append(user_a, 1));
    write_file(user_file(user_b), "");
    std::filesystem::permissions(user_file(user_b), std::filesystem::perms::all);
    ASSERT_TRUE(append(user_b, 1));
    EXPECT_EQ(mode_of(user_file(user_a)), 0600U);
    EXPECT_EQ(mode_of(user_file(user_b)), 0600U);
}

// An existing rotated copy is replaced by the full file, not appended to.
TEST_F(JournalWriter, RotationReplacesAnOlderCopy) {
    const auto file = user_file(user_a);
    write_file(rotated_copy_path(file), "older copy\n");
    write_file(file, std::string(rotation_limit_bytes, 'y') + "\n");

    ASSERT_TRUE(append(user_a, 1));
    EXPECT_EQ(read_file(rotated_copy_path(file)), std::string(rotation_limit_bytes, 'y') + "\n");
    EXPECT_EQ(read_file(file), line_of(make_entry(user_a, make_event(1, "heartbeat"))));
}

// The append fails with EISDIR's text and leaves the oversize file at its earlier size.
TEST_F(JournalWriter, AnOlderCopyThatCannotBeDeletedStopsTheWrite) {
    const auto file = user_file(user_a);
    std::filesystem::create_directory(rotated_copy_path(file)); // a folder cannot be deleted as a file
    write_file(file, std::string(rotation_limit_bytes + 1, 'z'));

    const auto written = append(user_a, 1);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), errno_text(EISDIR));
    EXPECT_EQ(std::filesystem::file_size(file), rotation_limit_bytes + 1);
}

// The append still reports success while writing nothing. A plain file and a folder at the marker
// path both count.
TEST_F(JournalWriter, WritesNothingWhileTheUsersMarkerExists) {
    write_file(marker_path(folder, *UuidText::parse(user_a)), "");
    std::filesystem::create_directory(marker_path(folder, *UuidText::parse(user_b))); // a folder counts too

    EXPECT_TRUE(append(user_a, 1));
    EXPECT_TRUE(append(user_b, 1));
    EXPECT_FALSE(std::filesystem::exists(user_file(user_a)));
    EXPECT_FALSE(std::filesystem::exists(user_file(user_b)));
}

// The ids are a path climb, a UUID whose last character is a slash, and an empty string. Each is
// refused before anything is created in the folder.
TEST_F(JournalWriter, NeverFormsAFileNameFromAUserIdThatIsNotUuidText) {
    for (const auto* user_id : {"../../escape", "0b7e4a52-1c3d-4f5e-8a9b-0c1d2e3f4a5/", ""}) {
        const auto written = append(user_id, 1);
        ASSERT_FALSE(written) << user_id;
        EXPECT_EQ(written.error(), "Invalid diagnostic context");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// The injected write function writes half the bytes on its first call and fails with EIO on each
// later call. The file is expected back at its earlier contents, so the next append leaves exactly
// two readable entries.
TEST_F(JournalWriter, ATornWriteCostsNoLaterLine) {
    ASSERT_TRUE(append(user_a, 1));
    const auto before = read_file(user_file(user_a));

    // The file system takes part of the line, then fails.
    const auto torn = append_journal_line(journal_path, make_entry(user_a, make_event(2, "heartbeat")),
                                          [calls = 0](int fd, std::string_view bytes) mutable -> ssize_t {
                                              if (++calls == 1) {
                                                  return ::write(fd, bytes.data(), bytes.size() / 2);
                                              }
                                              errno = EIO;
                                              return -1;
                                          });
    ASSERT_FALSE(torn);
    EXPECT_EQ(torn.error(), errno_text(EIO));
    EXPECT_EQ(read_file(user_file(user_a)), before);

    ASSERT_TRUE(append(user_a, 3));
    const auto entries = parse_journal_lines(read_file(user_file(user_a)));
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].event.at, 3U);
}

// The file ends in a partial line with no newline. Two entries read back only if the new line does
// not join the fragment's line.
TEST_F(JournalWriter, AFragmentLeftByADeadProcessCostsNoLaterLine) {
    write_file(user_file(user_a), line_of(make_entry(user_a, make_event(1, "start"))) + R"({"userId":"0b7e)");

    ASSERT_TRUE(append(user_a, 2));
    const auto entries = parse_journal_lines(read_file(user_file(user_a)));
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].event.at, 2U);
}

// Each failure returns the errno text of the file system's refusal. Once the folder exists again,
// the next append creates the file.
TEST_F(JournalWriter, AnswersTheFileSystemsErrorWhileTheFolderIsGoneAndResumesWhenItIsBack) {
    std::filesystem::remove_all(folder);
    const auto gone = append(user_a, 1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), errno_text(ENOENT));

    write_file(folder, "a file where the folder was");
    const auto replaced = append(user_a, 2);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), errno_text(ENOTDIR));

    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(append(user_a, 3));
    EXPECT_EQ(parse_journal_lines(read_file(user_file(user_a))).size(), 1U);
}

// The temp and data folders are opened to others for reading and searching, so an unprivileged
// child can reach the read-only journal folder. The child exits with 2 if it cannot drop
// privileges, 1 on any result but EACCES, and 0 otherwise.
TEST_F(JournalWriter, AnswersTheFileSystemsErrorWhileTheFolderIsReadOnly) {
    using std::filesystem::perms;
    for (const auto& path : {temp.path(), temp.path() / "data"}) {
        std::filesystem::permissions(path, perms::owner_all | perms::others_read | perms::others_exec);
    }
    std::filesystem::permissions(folder, perms::owner_read | perms::owner_exec | perms::others_read |
                                             perms::others_exec);
    // Permissions do not bind the superuser: the write is tried as nobody, in a child process.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                std::_Exit(2);
            }
            const auto refused = append(user_a, 1);
            std::_Exit(!refused && refused.error() == errno_text(EACCES) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Giving the owner write access back lets the parent process append again.
    std::filesystem::permissions(folder, perms::owner_all);
    EXPECT_TRUE(append(user_a, 2));
}

} // namespace
} // namespace varnu::recording_diagnostics
