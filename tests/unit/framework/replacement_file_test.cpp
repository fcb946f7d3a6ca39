#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "framework/facilities/replacement_file.hpp"
#include "support/file_contents.hpp"
#include "support/temp_directory.hpp"

namespace {

// Two instances sharing one configuration folder save the same file at the same moments (they end together
// at log-out): each one's clean-up of what killed writers left must never take the other's save.
TEST(ReplacementFileTest, TwoWritersSavingOneFileAtOnceLoseNoSave) {
    trellis::testing::TempDirectory directory;
    const auto target = directory.path() / ".window-state.json";
    constexpr int saves_each = 3000;
    std::atomic<int> failed{0};
    std::vector<std::string> first_errors(2);
    {
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < 2; ++writer) {
            writers.emplace_back([&, writer] {
                const std::string contents(100 + writer, static_cast<char>('a' + writer));
                for (int save = 0; save < saves_each; ++save) {
                    if (const auto saved = trellis::replace_file_contents(target, contents); !saved) {
                        ++failed;
                        if (first_errors[writer].empty()) {
                            first_errors[writer] = saved.error();
                        }
                    }
                }
            });
        }
    }

    EXPECT_EQ(failed.load(), 0) << first_errors[0] << " | " << first_errors[1];
    const auto saved = trellis::testing::read_file(target);
    EXPECT_TRUE(saved == std::string(100, 'a') || saved == std::string(101, 'b')) << saved.size();
    for (const auto& entry : std::filesystem::directory_iterator{directory.path()}) {
        EXPECT_EQ(entry.path(), target) << "left beside the file";
    }
}

} // namespace
