#include <gtest/gtest.h>

TEST(WorldWebEngineTest, Placeholder) {}
