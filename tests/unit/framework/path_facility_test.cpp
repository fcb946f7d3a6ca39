/*
 * Checks the text-only path helpers, the lookup of base directories from an environment record,
 * and the path extension's commands as called through the fake runtime. The first test runs one
 * table through four functions, so each row must hold the normalized form, dirname, basename and
 * extension of the same input. The second test edits the environment halfway, so every expectation
 * after the resets reads the reduced record. The third calls commands by name and compares
 * returned values or whole error strings.
 */
#include <gtest/gtest.h>

#include "framework/facilities/base_directories.hpp"
#include "framework/facilities/path_extension.hpp"
#include "framework/facilities/path_operations.hpp"
#include "unit/framework/facility_fakes.hpp"

namespace {

using trellis::testing::call_command;
using trellis::testing::FakeRuntime;

// The expectations show purely lexical handling: in an absolute path ".." stops at the root
// ("/a/../../b" becomes "/b"), in a relative one it is kept ("../x/../../y" becomes "../../y"),
// and dirname works on the raw text, so "a//b/./c/" gives "a/b/." rather than a normalized parent.
TEST(PathOperations, WorkOnTheTextAlone) {
    struct Case {
        std::string path;
        std::string normalized;
        std::string dirname;
        std::string basename;
        std::string extension;
    };
    // Rows worth noting: an empty path normalizes to "." and its dirname is "."; a name starting
    // with a dot, such as ".profile", has no extension; only the last suffix of "archive.tar.gz"
    // counts.
    const std::vector<Case> cases{
        {"/a/b/c.txt", "/a/b/c.txt", "/a/b", "c.txt", "txt"},
        {"a//b/./c/", "a/b/c", "a/b/.", "c", ""},
        {"/a/../../b", "/b", "/a/../..", "b", ""},
        {"../x/../../y", "../../y", "../x/../..", "y", ""},
        {"a/..", ".", "a", "..", ""},
        {"/", "/", "/", "", ""},
        {"", ".", ".", "", ""},
        {"name", "name", ".", "name", ""},
        {"/home/u/.profile", "/home/u/.profile", "/home/u", ".profile", ""},
        {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", "gz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trellis::normalize_path(c.path), c.normalized) << c.path;
        EXPECT_EQ(trellis::dirname_of(c.path), c.dirname) << c.path;
        EXPECT_EQ(trellis::basename_of(c.path), c.basename) << c.path;
        EXPECT_EQ(trellis::extension_of(c.path), c.extension) << c.path;
    }
    // A suffix is stripped only when something is left before it: "c.txt" loses ".txt", but a
    // basename equal to the suffix comes back whole.
    EXPECT_EQ(trellis::basename_of("/a/c.txt", ".txt"), "c");
    EXPECT_EQ(trellis::basename_of("/a/.txt", ".txt"), ".txt");
    // join_paths skips empty parts and treats "/b" as one more segment rather than a new start:
    // "a/b/../c" normalizes to "a/c", where a restart would have given "/c".
    EXPECT_EQ(trellis::join_paths({"a", "", "/b", "../c"}), "a/c");
    // resolve_paths does restart at an absolute part, so "/etc" discards "/work/a", and the
    // trailing "b/.." cancels itself.
    EXPECT_EQ(trellis::resolve_paths("/work", {"a", "/etc", "b/.."}), "/etc");
    // "/work" plus "a/b" plus "../c" is "/work/a/b/../c", which normalizes to "/work/a/c".
    EXPECT_EQ(trellis::resolve_paths("/work", {"a/b", "../c"}), "/work/a/c");
}

// Unset or relative XDG values fall back to defaults under home, the trailing slash of config_home
// is dropped, the app directories append the identifier to their base ones, and the log directory
// is a "logs" subfolder of the app data directory.
TEST(BaseDirectories, FollowTheXdgRulesAndKeepPathsInside) {
    trellis::DirectoryEnvironment env{.home = "/home/u",
                                      .data_home = std::nullopt,
                                      .config_home = "/xdg/config/",
                                      .cache_home = "relative/cache",
                                      .runtime_dir = "/run/user/1000",
                                      .temp_dir = std::nullopt,
                                      .identifier = "ai.tarnwell.app"};
    const std::vector<std::pair<std::string, std::string>> directories{
        {"home", "/home/u"},
        {"data", "/home/u/.local/share"},
        {"config", "/xdg/config"},
        {"cache", "/home/u/.cache"}, // a relative $XDG_CACHE_HOME does not count
        {"runtime", "/run/user/1000"},
        {"temp", "/tmp"},
        {"appData", "/home/u/.local/share/ai.tarnwell.app"},
        {"appConfig", "/xdg/config/ai.tarnwell.app"},
        {"appCache", "/home/u/.cache/ai.tarnwell.app"},
        {"appLog", "/home/u/.local/share/ai.tarnwell.app/logs"},
    };
    for (const auto& [name, path] : directories) {
        EXPECT_EQ(trellis::base_directory(name, env), path) << name;
    }
    // The relative part is normalized before it is joined, so "sub/./file.json" loses its ".".
    EXPECT_EQ(trellis::resolve_in_directory("appData", "sub/./file.json", env),
              "/home/u/.local/share/ai.tarnwell.app/sub/file.json");
    // A path that climbs above the directory through ".." is refused, and the message quotes the
    // path exactly as it was given.
    EXPECT_EQ(trellis::resolve_in_directory("appData", "a/../../../etc/passwd", env),
              std::unexpected{std::string{
                  "the path must stay inside the directory: \"..\" is not allowed: a/../../../etc/passwd"}});
    EXPECT_EQ(trellis::resolve_in_directory("appData", "/etc/passwd", env),
              std::unexpected{
                  std::string{"the path must be relative to the directory, not absolute: /etc/passwd"}});
    // A name outside the known set yields no value rather than a default.
    EXPECT_FALSE(trellis::base_directory("Desktop", env).has_value());

    // From here on home and runtime_dir are unset, and every later expectation depends on this.
    env.runtime_dir.reset();
    env.home.reset();
    // runtime has no default built from home or anything else, so it fails as soon as runtime_dir
    // is gone.
    EXPECT_EQ(trellis::base_directory("runtime", env),
              std::unexpected{std::string{
                  "cannot find the runtime directory: $XDG_RUNTIME_DIR is not an absolute path"}});
    // appConfig still resolves, since config_home is absolute and needs no home.
    EXPECT_EQ(trellis::base_directory("appConfig", env), "/xdg/config/ai.tarnwell.app");
    // data_home was never set and home is now gone, so data has nothing left to build on.
    EXPECT_EQ(trellis::base_directory("data", env),
              std::unexpected{std::string{
                  "cannot find the data directory: neither it nor $HOME is set to an absolute path"}});
}

// The extension is made with an app identifier; argument errors name the argument and the full
// command key, and a command it does not serve answers "not handled".
TEST(PathExtension, AnswersAndRefusesThroughTheCommands) {
    auto runtime = std::make_shared<FakeRuntime>();
    const trellis::AppHandle app{runtime};
    auto extension = trellis::make_path_extension("ai.tarnwell.app");

    // "/a", "b" and "../c" join to "/a/b/../c", which normalizes to "/a/c".
    EXPECT_EQ(call_command(*extension, app, "join", nlohmann::json{{"paths", {"/a", "b", "../c"}}}).value,
              "/a/c");
    EXPECT_EQ(call_command(*extension, app, "is_absolute", nlohmann::json{{"path", "a/b"}}).value, false);
    EXPECT_EQ(call_command(*extension, app, "basename", nlohmann::json{{"path", "/x/y.png"}, {"ext", ".png"}})
                  .value,
              "y");
    // One element that is not a string fails the whole paths argument, and the message states the
    // limit of 256 entries.
    EXPECT_EQ(
        call_command(*extension, app, "join", nlohmann::json{{"paths", {"a", 7}}}).error,
        "invalid args `paths` for command `plugin:path|join`: expected an array of at most 256 path strings");
    EXPECT_EQ(
        call_command(*extension, app, "resolve_directory",
                     nlohmann::json{{"directory", "appData"}, {"path", "../x"}})
            .error,
        "invalid args `path` for command `plugin:path|resolve_directory`: the path must stay inside the "
        "directory: \"..\" is not allowed: ../x");
    // Only the start of this error is pinned, so whatever follows the unknown name may change
    // without breaking the test.
    EXPECT_EQ(call_command(*extension, app, "resolve_directory", nlohmann::json{{"directory", "Nowhere"}})
                  .error->starts_with("invalid args `directory` for command `plugin:path|resolve_directory`: "
                                      "unknown base directory \"Nowhere\""),
              true);
    // 5000 bytes is over the 4096-byte limit for a single path argument.
    EXPECT_EQ(
        call_command(*extension, app, "dirname", nlohmann::json{{"path", std::string(5000, 'a')}}).error,
        "invalid args `path` for command `plugin:path|dirname`: expected a path of at most 4096 bytes");
    // home_dir is declined with "not handled" by this extension.
    EXPECT_EQ(call_command(*extension, app, "home_dir").error, "not handled");
}

} // namespace
