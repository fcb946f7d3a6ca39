/*
 * Checks that MediaPermissionStore keeps one answer per origin and device in a JSON file under a
 * fresh temporary directory, and that a fresh store opened on the same path reads those answers
 * back. The tests cover two stores writing at the same time without losing entries, damaged files
 * that are treated as empty and then replaced, and a folder or oversized file in the file's place,
 * which is left untouched while answers stay in memory. They also cover a lock held by someone
 * else, which delays remember for a bounded time only. The fixture's open wrapper captures the
 * standard error stream, so each plain open also asserts that loading said nothing.
 */
#include <array>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "framework/facilities/media_permissions.hpp"
#include "framework/runtime/file_descriptor.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"

namespace {

using trellis::MediaAnswer;
using trellis::MediaDevice;
using trellis::MediaPermissionStore;

// Device lists passed to remember, which takes a range: one call can set the same answer for
// several devices, as both does.
constexpr std::array microphone{MediaDevice::microphone};
constexpr std::array camera{MediaDevice::camera};
constexpr std::array both{MediaDevice::microphone, MediaDevice::camera};

class MediaPermissionStoreTest : public ::testing::Test {
protected:
    // The parent folder is not created here; the first test relies on remember creating it and
    // writing the file.
    std::filesystem::path file() const {
        return directory.path() / "ai.tarnwell.app" / "media-permissions.json";
    }

    // A store opened as a shell starts; what it said on the standard error stream goes to `error_output`.
    MediaPermissionStore open(std::string* error_output = nullptr) const {
        ::testing::internal::CaptureStderr();
        // Opening returns a usable store even when the file is damaged or unreadable; such
        // problems show up only as text on the standard error stream.
        auto store = MediaPermissionStore::open(file());
        const auto output = ::testing::internal::GetCapturedStderr();
        // Without a sink, any output at all fails the test, so plain open() calls also prove the
        // file loaded cleanly.
        if (error_output != nullptr) {
            *error_output = output;
        } else {
            EXPECT_EQ(output, "");
        }
        return store;
    }

    // Each test gets its own directory, so stores from different tests never see each other's
    // file.
    trellis::testing::TempDirectory directory;
};

// The inner block ends the first store before the second opens, so the second sees only what
// remember wrote to the file.
TEST_F(MediaPermissionStoreTest, AnswersAreKeptBySiteAndDeviceForTheNextStart) {
    {
        auto store = open();
        EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), std::nullopt);
        ASSERT_TRUE(store.remember("http://localhost:5173", microphone, MediaAnswer::allow));
        ASSERT_TRUE(store.remember("https://app.varnu.example", both, MediaAnswer::block));
        ASSERT_TRUE(store.remember("https://app.varnu.example", microphone, MediaAnswer::allow));
    }
    const auto store = open();
    EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), MediaAnswer::allow);
    EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::camera), std::nullopt);
    EXPECT_EQ(store.answer("https://app.varnu.example", MediaDevice::microphone), MediaAnswer::allow);
    EXPECT_EQ(store.answer("https://app.varnu.example", MediaDevice::camera), MediaAnswer::block);
    // The origin string is the key as given: a different port is a different site with no answer.
    EXPECT_EQ(store.answer("http://localhost:5174", MediaDevice::microphone), std::nullopt) << "another port";

    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits, leaving the permission bits, which must be owner
    // read and write only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Two shells started before either answered, then answering at once: neither answer is lost, and each
// keeps what the other had kept.
TEST_F(MediaPermissionStoreTest, ShellsAnsweringAtOnceLoseNoAnswer) {
    // Sixty distinct origins per store, 120 in all, enough for the two threads' writes to overlap.
    constexpr int answers_each = 60;
    // Both stores are opened before either writes, so each starts from an empty view; passing
    // needs remember to merge with what is already in the file rather than write out its own
    // snapshot.
    auto first = open();
    auto second = open();
    {
        // std::jthread joins on destruction, so both threads have finished when the block closes
        // and before the file is reopened.
        std::vector<std::jthread> shells;
        for (auto* store : {&first, &second}) {
            shells.emplace_back([store, tag = store == &first ? "a" : "b"] {
                for (int answer = 0; answer < answers_each; ++answer) {
                    const auto origin = "https://" + std::string{tag} + std::to_string(answer) + ".example";
                    EXPECT_TRUE(store->remember(origin, microphone, MediaAnswer::allow));
                }
            });
        }
    }
    const auto after = open();
    for (const auto* tag : {"a", "b"}) {
        for (int answer = 0; answer < answers_each; ++answer) {
            const auto origin = "https://" + std::string{tag} + std::to_string(answer) + ".example";
            EXPECT_EQ(after.answer(origin, MediaDevice::microphone), MediaAnswer::allow) << origin;
        }
    }
    // Only the data file and its ".lock" companion may remain in the folder, so writes must leave
    // no temporary files behind.
    for (const auto& entry : std::filesystem::directory_iterator{file().parent_path()}) {
        EXPECT_TRUE(entry.path() == file() || entry.path().string() == file().string() + ".lock")
            << "left beside the file: " << entry.path();
    }
}

// A damaged file keeps nothing, says so in one line, and the next answer replaces it.
TEST_F(MediaPermissionStoreTest, DamagedFileCountsAsNothingKept) {
    // The list holds an empty file, an unclosed object, a trailing NUL byte, an array at the top
    // level, an origin mapped to a string, an unknown device, a boolean answer, an unknown answer
    // word, and one bad origin beside a good one.
    const std::vector<std::string> damaged{
        "",
        "{\"http://localhost:5173\": {\"microphone\": \"allow\"}",
        std::string{"{\"http://localhost:5173\": {\"microphone\": \"allow\"}}"} + '\0',
        "[]",
        "{\"http://localhost:5173\": \"allow\"}",
        "{\"http://localhost:5173\": {\"speaker\": \"allow\"}}",
        "{\"http://localhost:5173\": {\"microphone\": true}}",
        "{\"http://localhost:5173\": {\"microphone\": \"granted\"}}",
        "{\"http://localhost:5173\": {\"microphone\": \"allow\"}, \"https://other\": []}",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        // Recreated on each pass because the previous pass's store wrote the file and folder
        // again.
        std::filesystem::create_directories(file().parent_path());
        trellis::testing::write_file(file(), text);
        std::string said;
        auto store = open(&said);
        // Even texts whose microphone entry is well formed keep nothing: one flaw anywhere
        // discards the whole file.
        EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), std::nullopt);
        EXPECT_NE(said.find(file().string()), std::string::npos) << said;
        // The first newline must be the last character, so the message is exactly one line ending
        // in a newline.
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

        // The first answer after a damaged load replaces the file with only this answer, so the
        // reopened store has camera block and still nothing for the microphone.
        ASSERT_TRUE(store.remember("http://localhost:5173", camera, MediaAnswer::block));
        const auto reopened = open();
        EXPECT_EQ(reopened.answer("http://localhost:5173", MediaDevice::camera), MediaAnswer::block);
        EXPECT_EQ(reopened.answer("http://localhost:5173", MediaDevice::microphone), std::nullopt);
    }
}

TEST_F(MediaPermissionStoreTest, FolderInPlaceOfTheFileIsSaidAndNothingKept) {
    // A directory sits where the file should be, so the store can neither read nor replace it.
    std::filesystem::create_directories(file());
    std::string said;
    auto store = open(&said);
    EXPECT_NE(said.find(file().string()), std::string::npos) << said;
    // Kept while the shell runs, though the file cannot take it.
    EXPECT_FALSE(store.remember("http://localhost:5173", microphone, MediaAnswer::allow));
    EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), MediaAnswer::allow);
}

// What cannot be read now (too large here) may hold other sites' answers: it is left as it is.
TEST_F(MediaPermissionStoreTest, FileThatCannotBeReadIsLeftAsItWas) {
    std::filesystem::create_directories(file().parent_path());
    // The padding is 2 << 20 = 2,097,152 spaces after a valid object, so the file is larger than
    // the store will read although its content parses.
    const auto unreadable =
        "{\"https://other.example\": {\"camera\": \"allow\"}}" + std::string(2 << 20, ' ');
    trellis::testing::write_file(file(), unreadable);
    std::string said;
    auto store = open(&said);
    EXPECT_NE(said.find(file().string()), std::string::npos) << said;

    EXPECT_FALSE(store.remember("http://localhost:5173", microphone, MediaAnswer::allow));
    EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), MediaAnswer::allow);
    EXPECT_EQ(trellis::testing::read_file(file()), unreadable);
}

// A process that holds the lock for good (another user could, were it the folder's) keeps the answer out
// of the file, not the shell waiting.
TEST_F(MediaPermissionStoreTest, HeldLockHoldsTheShellForASecondAtMost) {
    // Created first so the test can open the folder and lock it.
    std::filesystem::create_directories(file().parent_path());
    auto store = open();
    // Anyone who can open the folder may lock it: that does not stand in the way.
    const trellis::FileDescriptor folder{::open(file().parent_path().c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_EQ(::flock(folder.get(), LOCK_EX), 0);
    // This succeeds with the folder locked, showing the store locks a separate file, and it also
    // leaves that ".lock" file on disk for the next step.
    EXPECT_TRUE(store.remember("https://other.example", camera, MediaAnswer::block));

    const auto lock_path = file().string() + ".lock";
    // Opened without O_CREAT, so this depends on the ".lock" file left by the remember at 163.
    const trellis::FileDescriptor held{::open(lock_path.c_str(), O_RDWR | O_CLOEXEC)};
    ASSERT_TRUE(held);
    // flock locks belong to the open file description, so this second descriptor blocks the
    // store's own lock even inside the same process.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    const auto began = std::chrono::steady_clock::now();
    const auto kept = store.remember("http://localhost:5173", microphone, MediaAnswer::allow);
    // Five seconds leaves slack over the one second named in the test, while still catching a
    // store that waits for good.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds{5});
    ASSERT_FALSE(kept);
    // The error names the lock path, so the message says which file is held.
    EXPECT_NE(kept.error().find(lock_path), std::string::npos) << kept.error();
    EXPECT_EQ(store.answer("http://localhost:5173", MediaDevice::microphone), MediaAnswer::allow);
    // A fresh store sees no microphone answer because the file was not written, and since open()
    // fails on any error output, reading the file does not complain about the held lock.
    EXPECT_EQ(open().answer("http://localhost:5173", MediaDevice::microphone), std::nullopt);

    struct stat info {};
    ASSERT_EQ(::stat(lock_path.c_str(), &info), 0);
    // Group and other permission bits must all be clear on the lock file.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "open to others";
}

} // namespace
