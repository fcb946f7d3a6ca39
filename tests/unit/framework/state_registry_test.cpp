/*
 * Checks that StateRegistry keeps only the first shared state registered for a type, refusing a
 * later one, and that try_get returns that same pointer, or null for unregistered types.
 */
#include <gtest/gtest.h>

#include "framework/runtime/state_registry.hpp"

namespace {

struct Counter {
    int value = 0;
};

TEST(StateRegistry, KeepsTheFirstStateOfEachTypeAndFindsItByType) {
    trellis::StateRegistry registry;
    EXPECT_EQ(registry.try_get<Counter>(), nullptr);

    auto first = std::make_shared<Counter>(Counter{1});
    EXPECT_TRUE(registry.manage(first));
    EXPECT_FALSE(registry.manage(std::make_shared<Counter>(Counter{2})));
    EXPECT_EQ(registry.try_get<Counter>(), first);
    EXPECT_EQ(registry.try_get<std::string>(), nullptr);
}

} // namespace
