#include "scene/testing/request_table.h"

#include <gtest/gtest.h>

#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {
namespace {

TEST(RequestTableTest, EveryTableReplaysWithItsReplies) {
    const auto tables = requestTables(norvaso::testing::sourceDir());
    ASSERT_FALSE(tables.empty());
    for (const auto& table : tables) {
        // The engine's own environment: the hardware table reads its compass correction.
        HarnessOptions options;
        options.realEnvironment = true;
        SceneHarness harness(options);
        harness.engine().resume();
        const std::vector<std::string> failures = replayRequestTable(harness, loadRequestTable(table));
        EXPECT_TRUE(failures.empty()) << table << ":\n" << [&] {
            std::string all;
            for (const std::string& f : failures) {
                all += f + "\n";
            }
            return all;
        }();
    }
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
