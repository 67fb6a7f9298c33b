#include "render/scene/queues/picker.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "engine3d/core/scene/scene.h"
#include "engine3d/testing/engine_state.h"

namespace norvaso::sdk_render_core {
namespace {

std::tuple<float, float, float> asTuple(const gameplay::Vector3& v) { return {v.x, v.y, v.z}; }

TEST(PickerColors, TheSequenceStartsBlueThenGreyAndNeverRepeatsOrTurnsBlack) {
    gameplay::testkit::resetEngineState();
    gameplay::Scene* scene = gameplay::Scene::create("colors");
    {
        Picker picker(*scene, nullptr);
        const std::vector<std::tuple<float, float, float>> first = {
            {0, 0, 1}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.25f, 0.25f}, {0.75f, 0.25f, 0.25f},
            {0.75f, 0.25f, 0.75f}, {0.75f, 0.75f, 0.75f}, {0.125f, 0.125f, 0.125f}};
        for (const auto& expected : first) EXPECT_EQ(asTuple(picker.getNextColor()), expected);

        // Starting again gives the same sequence from its start.
        picker.initNextColor();
        EXPECT_EQ(asTuple(picker.getNextColor()), first[0]);
        EXPECT_EQ(asTuple(picker.getNextColor()), first[1]);

        Picker fresh(*scene, nullptr);
        std::set<std::tuple<float, float, float>> seen;
        for (int i = 0; i < 10000; ++i) {
            const gameplay::Vector3 color = fresh.getNextColor();
            ASSERT_FALSE(color.x == 0 && color.y == 0 && color.z == 0) << i;
            ASSERT_TRUE(color.x >= 0 && color.x < 1 && color.y >= 0 && color.y < 1 && color.z > 0 && color.z <= 1) << i;
            ASSERT_TRUE(seen.insert(asTuple(color)).second) << "colour " << i << " repeats";
        }
    }
    scene->release();
    gameplay::testkit::resetEngineState();
}

}  // namespace
}  // namespace norvaso::sdk_render_core
