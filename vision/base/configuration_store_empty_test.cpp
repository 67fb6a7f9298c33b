#include <gtest/gtest.h>

#include <sstream>

#include "vision/base/configuration_store.h"
#include "vision/base/json_output_stream.h"

namespace ostrel {
namespace {

// This program registers no configuration class.
TEST(ConfigurationStoreWithoutHooksTest, ContainerIsEmptyAndResetOnlyClearsTheMark) {
    std::map<std::string, Variant> members;
    SerializerCache cache;
    ConfigurationStore::currentConfig().toCompositeData(members, cache);
    EXPECT_TRUE(members.empty());

    ConfigurationStore::unhide();
    EXPECT_TRUE(ConfigurationStore::currentConfig().isUnhidden());
    ConfigurationStore::reset();
    EXPECT_FALSE(ConfigurationStore::currentConfig().isUnhidden());

    std::ostringstream out;
    JsonOutputStream(out) << ConfigurationStore::currentConfig();
    EXPECT_EQ(out.str(), "{}\n");
}

}  // namespace
}  // namespace ostrel
