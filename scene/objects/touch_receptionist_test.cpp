#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include <Eigen/Dense>

#include "render/scene/renderables/renderable.h"
#include "scene/objects/touch_testing.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using testing::TouchScene;

TEST(TouchReceptionistTest, TouchTableRunsAsThePageAndTheViewWould) {
    TouchScene t;
    const auto failures =
        t.replay(norvaso::testing::sourceDir() / "testdata/scene/objects/touches.jsonl");
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace norvaso::sdk_core
