#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "render/scene/renderables/renderable.h"
#include "scene/objects/ar_object_testing.h"

namespace norvaso::sdk_core {
namespace {

using testing::ARScene;

Eigen::Vector2f toNdc(const PVRTMat4& m, float x, float y) {
    const Eigen::Vector4f p = Eigen::Map<const Eigen::Matrix4f>(m.f) * Eigen::Vector4f(x, y, 0, 1);
    return {p.x() / p.w(), p.y() / p.w()};
}

class ScreenSnapperTest : public ::testing::Test {
protected:
    // An AR object 20 with the given create arguments, on the tracked location 11, showing
    // drawable 1.
    testing::ProbeARObject* create(const std::string& members) {
        a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":11,"tracked":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[11],)"
              R"("camDrawableIds":"[1]")" + members + "}");
        return a.object(20);
    }
    // Sets the engine's animation clock to `ms` through a frame.
    void at(int64_t ms) {
        const int64_t now = static_cast<int64_t>(a.engine().getElapsedTime());
        a.scene.clock->advanceMicroseconds((ms - now) * 1000);
        a.scene.frame();
        ASSERT_EQ(a.engine().getElapsedTime(), static_cast<uint64_t>(ms));
    }
    std::vector<std::string> scripts() {
        auto s = a.scene.platform.scripts();
        a.scene.platform.clear();
        return s;
    }

    // A view twice as high as wide.
    ARScene a{48, 96};
    const std::string box_ = R"(,"snapContainerId":"box","snapPositionLeft":0.25,)"
                             R"("snapPositionTop":0.25,"snapPositionRight":0.75,"snapPositionBottom":0.75)";
    const std::string snapped_ =
        "AR.om.getObjectForID(20).snapToScreen.onSnappedToScreen(document.getElementById('box'))";
};

TEST_F(ScreenSnapperTest, TheUnitSquareFillsTheSnapRectangle) {
    testing::ProbeARObject* object = create(box_);
    const PVRTMat4& projection = object->getScreenSnapper().getProjectionMatrix();
    EXPECT_TRUE(toNdc(projection, -0.5f, 0.5f).isApprox(Eigen::Vector2f(-0.5f, 0.5f), 1e-6f));
    EXPECT_TRUE(toNdc(projection, 0.5f, -0.5f).isApprox(Eigen::Vector2f(0.5f, -0.5f), 1e-6f));
    EXPECT_EQ(object->getScreenSnapper().getViewMatrix(), PVRTMat4::Identity());
    EXPECT_EQ(object->getScreenSnapper().getWorldMatrix(), projection);

    // Other rectangles, the degenerate one included, against the closed form.
    struct Box { float left, top, right, bottom; };
    for (Box b : {Box{0, 0, 1, 1}, Box{0.1f, 0.6f, 0.3f, 0.9f}, Box{0.5f, 0.5f, 0.5f, 0.8f}}) {
        object->getScreenSnapper().setOnScreenPosition(BoundingBox("c", b.right, b.top, b.left, b.bottom));
        for (auto [x, y] : {std::pair{-0.5f, 0.5f}, std::pair{0.25f, -0.1f}}) {
            const Eigen::Vector2f expected(2 * (b.left + (b.right - b.left) * (x + 0.5f)) - 1,
                                           1 - 2 * b.top + 2 * (b.bottom - b.top) * (y - 0.5f));
            EXPECT_TRUE(toNdc(object->getScreenSnapper().getProjectionMatrix(), x, y)
                            .isApprox(expected, 1e-5f))
                << b.left << " " << b.top << " " << x << " " << y;
        }
    }
    // An orientation change builds it again.
    const int builds = object->getScreenSnapper().projectionBuildCount();
    a.engine().getHardwareConfiguration().setInterfaceOrientation(static_cast<sdk::InterfaceOrientation>(90));
    EXPECT_EQ(object->getScreenSnapper().projectionBuildCount(), builds + 1);
}

TEST_F(ScreenSnapperTest, DelayedSnapRunsOutOnTimeOrIsCutShort) {
    testing::ProbeARObject* object =
        create(box_ + R"(,"screenSnapDelay":3000,"onSnappedToScreenTriggerActive":true,)"
                      R"("onDelayedSnapInterruptionTriggerActive":true)");
    ScreenSnapper& snapper = object->getScreenSnapper();
    EXPECT_TRUE(snapper.shouldSnapDelayed());
    at(10000);
    object->setVisible(true);
    object->startSnapToScreenTimer();
    EXPECT_EQ(snapper.getSnapDeadline(), 13000);
    at(12999);
    object->updateSnapToScreenTimer();
    EXPECT_FALSE(snapper.snapsToScreen());
    EXPECT_TRUE(scripts().empty());
    at(13000);
    object->updateSnapToScreenTimer();
    EXPECT_TRUE(snapper.snapsToScreen());
    EXPECT_FALSE(snapper.isSnapTimerRunning());
    EXPECT_EQ(snapper.getConfiguration().screenSnapDelay, -1);
    EXPECT_EQ(scripts(), std::vector<std::string>{snapped_});
    object->startSnapToScreenTimer();  // snapped already: no second timer
    EXPECT_FALSE(snapper.isSnapTimerRunning());

    // Lost at 11,500 of a timer started at 10,000: reported with the 1500 ms it ran.
    snapper.setSnapToScreen(false);
    a.scene.platform.clear();
    snapper.setSnapToScreenDelay(3000);  // visible and not snapped: starts at once
    EXPECT_TRUE(snapper.isSnapTimerRunning());
    at(14500);
    object->setVisible(false);
    EXPECT_FALSE(snapper.isSnapTimerRunning());
    EXPECT_EQ(snapper.getInterruptedAfter(), 1500);
    EXPECT_EQ(scripts(), std::vector<std::string>{
        "AR.om.getObjectForID(20).snapToScreen.onDelayedSnapInterruption("
        "document.getElementById('box'), 1500)"});
    at(20000);
    object->updateSnapToScreenTimer();
    EXPECT_FALSE(snapper.snapsToScreen());
}

TEST_F(ScreenSnapperTest, SwitchingOnNotifiesNowOrOnTheNextVisibilityOnce) {
    testing::ProbeARObject* object =
        create(box_ + R"(,"screenSnapDelay":3000,"onSnappedToScreenTriggerActive":true)");
    ScreenSnapper& snapper = object->getScreenSnapper();
    // Not visible: owed until it is.
    a.ask(R"({"is":"AR.i.arObjectInterface.setSnapToScreenEnabled","objectId":20,"snapToScreenEnabled":true})");
    EXPECT_TRUE(snapper.isSnapNotificationPending());
    EXPECT_TRUE(scripts().empty());
    object->setVisible(true);
    EXPECT_EQ(scripts(), std::vector<std::string>{snapped_});
    object->setVisible(false);
    object->setVisible(true);
    EXPECT_TRUE(scripts().empty());

    // Switched on while the timer runs: the timer stops and never sends a second one.
    snapper.setSnapToScreen(false);
    object->startSnapToScreenTimer();
    snapper.setSnapToScreenDelay(3000);
    object->startSnapToScreenTimer();
    EXPECT_TRUE(snapper.isSnapTimerRunning());
    snapper.setSnapToScreen(true);  // visible: at once
    EXPECT_FALSE(snapper.isSnapTimerRunning());
    at(60000);
    object->updateSnapToScreenTimer();
    EXPECT_EQ(scripts(), std::vector<std::string>{snapped_});
}

TEST_F(ScreenSnapperTest, SnapOnExitDrivesTheLastLocationUntilVisibleAgain) {
    testing::ProbeARObject* object = create(
        box_ + R"(,"snapToScreenEnabledOnExitFieldOfVision":true,"onSnappedToScreenTriggerActive":true,"type":11)");
    ScreenSnapper& snapper = object->getScreenSnapper();
    Location* location = a.location(11);
    object->setVisible(true);
    object->setVisible(false);
    EXPECT_EQ(scripts(), std::vector<std::string>{snapped_});
    object->setEnabled(false);  // as a trackable hides a lost target
    snapper.takeOverActiveSnappingControl(location);
    EXPECT_TRUE(snapper.hasActiveSnappingControl());
    EXPECT_EQ(location->getProjectionMatrix(), snapper.getProjectionMatrix());
    EXPECT_EQ(location->getViewMatrix(), PVRTMat4::Identity());
    EXPECT_FALSE(location->isInverseProjectionValid());
    const auto* instance = object->getRenderableInstances().at(11).front();
    EXPECT_EQ(instance->projectionMatrix, snapper.getProjectionMatrix());
    EXPECT_EQ(instance->viewProjectionMatrix, snapper.getWorldMatrix());

    // A new rectangle reaches the driven location and refreshes the instances.
    a.ask(R"({"is":"AR.i.arObjectInterface.setSnapToScreenBoundingBox","objectId":20,)"
          R"("snapContainerId":"box","snapPositionLeft":0,"snapPositionTop":0,"snapPositionRight":1,"snapPositionBottom":1})");
    EXPECT_EQ(location->getWorldMatrix(), snapper.getProjectionMatrix());
    EXPECT_TRUE(toNdc(instance->viewProjectionMatrix, -0.5f, 0.5f).isApprox(Eigen::Vector2f(-1, 1)));

    // Visible again: the image trackable takes the location back, the object shows again.
    object->setVisible(true);
    EXPECT_FALSE(snapper.hasActiveSnappingControl());
    EXPECT_EQ(snapper.getControlledLocation(), nullptr);
    EXPECT_TRUE(object->isEnabled());
    EXPECT_EQ(object->calls, std::vector<std::string>{"lostSnap 11"});
    EXPECT_TRUE(object->getLocations().empty());

    // Switching snapping off while in control hands the location back and hides the trackable.
    object->addLocation(location);
    snapper.takeOverActiveSnappingControl(location);
    object->calls.clear();
    snapper.setSnapToScreen(false);
    EXPECT_EQ(object->calls, (std::vector<std::string>{"lostSnap 11", "setVisibility false"}));
    EXPECT_FALSE(snapper.hasActiveSnappingControl());
}

TEST_F(ScreenSnapperTest, ALocationDestroyedWhileSnappedIsLetGo) {
    testing::ProbeARObject* object = create(box_ + R"(,"snapToScreenEnabledOnExitFieldOfVision":true)");
    ScreenSnapper& snapper = object->getScreenSnapper();
    object->setVisible(false);
    snapper.takeOverActiveSnappingControl(a.location(11));
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":11})");
    EXPECT_EQ(snapper.getControlledLocation(), nullptr);
    EXPECT_TRUE(snapper.hasActiveSnappingControl());
    // Nothing is written into the freed location (ASan).
    snapper.setOnScreenPosition(BoundingBox("box", 1, 0, 0, 1));
    object->setVisible(true);
    EXPECT_EQ(object->instanceCount(), 0u);
}

TEST_F(ScreenSnapperTest, DefaultsNeverSnapNorCallBack) {
    testing::ProbeARObject* object = create("");
    ScreenSnapper& snapper = object->getScreenSnapper();
    EXPECT_FALSE(snapper.snapsToScreen());
    EXPECT_FALSE(snapper.shouldSnapDelayed());
    object->startSnapToScreenTimer();  // delay 0: runs out at once, but silently
    for (int i = 0; i < 3; ++i) {
        object->setVisible(i % 2 == 0);
        object->updateSnapToScreenTimer();
        snapper.takeOverActiveSnappingControl(a.location(11));
    }
    EXPECT_TRUE(scripts().empty());
    EXPECT_EQ(a.location(11)->getProjectionMatrix(), PVRTMat4::Identity());

    const ScreenSnapperConfiguration disabled(ScreenSnapperConfiguration::defaultDisabledParameter());
    EXPECT_FALSE(disabled.snapToScreenEnabled);
    EXPECT_EQ(disabled.screenSnapDelay, -1);
    EXPECT_EQ(disabled.snapPosition.name, "");
    EXPECT_EQ(ScreenSnapperConfiguration::defaultDisabledParameter().size(), 10u);
}

TEST_F(ScreenSnapperTest, HugeDelaysNeverOverflowTheDeadline) {
    testing::ProbeARObject* object = create(R"(,"screenSnapDelay":9223372036854775807)");
    at(5);
    object->setVisible(true);
    object->startSnapToScreenTimer();
    EXPECT_EQ(object->getScreenSnapper().getSnapDeadline(), INT64_MAX);
    object->getScreenSnapper().setSnapToScreenDelay(INT64_MIN);
    object->setVisible(false);
    object->setVisible(true);
    object->updateSnapToScreenTimer();
}

}  // namespace
}  // namespace norvaso::sdk_core
