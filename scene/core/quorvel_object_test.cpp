#include "scene/core/quorvel_object.h"

#include <gtest/gtest.h>

#include "scene/testing/scene_fakes.h"

namespace norvaso::sdk_core {
namespace {

using testing::SceneHarness;

TEST(QuorvelObjectTest, FreshObjectHasNoIdOwnerOrDescription) {
    QuorvelObject object(QuorvelObject::Label);
    EXPECT_EQ(object.getId(), -1);
    EXPECT_EQ(object.getType(), QuorvelObject::Label);
    EXPECT_EQ(object.getOwnerInterface(), nullptr);
    EXPECT_EQ(object.printObject(), "unimplemented");
}

TEST(QuorvelObjectTest, DestroyingTellsEveryObjectThenTheRadarThenTheOwnerDeletes) {
    SceneHarness harness;
    harness.request(R"([{"is":"AR.i.probeInterface.create","objectId":1},
                        {"is":"AR.i.probeInterface.create","objectId":2}])");
    ASSERT_EQ(harness.engine().objectCount(), 2u);
    harness.log.clear();

    harness.request(R"({"is":"AR.i.probeInterface.destroy","objectId":1})");

    std::vector<std::string> calls = harness.log.entries();
    // Registry order is the hash map's: compare the told objects as a set, the rest in order.
    ASSERT_EQ(calls.size(), 4u);
    std::sort(calls.begin(), calls.begin() + 2);
    EXPECT_EQ(calls[0], "object 1.objectDestroyed 1");
    EXPECT_EQ(calls[1], "object 2.objectDestroyed 1");
    EXPECT_EQ(calls[2], "Radar.objectDestroyed 1");
    EXPECT_EQ(calls[3], "object 1.deleted");
    EXPECT_EQ(harness.engine().getObject(1), nullptr);
    EXPECT_EQ(harness.probe()->get(1L), nullptr);
    EXPECT_NE(harness.engine().getObject(2), nullptr);
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core
