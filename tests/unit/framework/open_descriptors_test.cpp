#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/runtime/open_descriptors.hpp"
#include "support/temp_directory.hpp"

namespace trellis {
namespace {

namespace fs = std::filesystem;

// A socket's target is read whole, however long its inode number grows (the longest an inode number can be
// among them): a cut one would name no socket, or another.
TEST(ForEachOpenDescriptor, ReadsEachTargetWhole) {
    const testing::TempDirectory processes;
    const auto descriptors = processes.path() / "42" / "fd";
    fs::create_directories(descriptors);
    const std::vector<std::pair<int, std::string>> links{
        {7, "socket:[123456789012]"},
        {8, "socket:[18446744073709551615]"},
        {9, "pipe:[4026532]"},
    };
    for (const auto& [descriptor, target] : links) {
        fs::create_symlink(target, descriptors / std::to_string(descriptor));
    }
    fs::create_symlink("socket:[1]", descriptors / "not-a-descriptor");

    std::vector<std::pair<int, std::string>> visited;
    for_each_open_descriptor(
        "42", [&](int descriptor, std::string_view target) { visited.emplace_back(descriptor, target); },
        processes.path());
    std::ranges::sort(visited);
    EXPECT_EQ(visited, links);
}

} // namespace
} // namespace trellis
