#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/scene/renderables/renderable.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/objects/object_mutex.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::RenderableInstance;
using testing::ARScene;

class ARObjectTest : public ::testing::Test {
protected:
    // Drawables 1, 2 (mirrored) and 3; location 10 around the user at (1, 2, 3), location 11
    // placed by a tracker; AR object 20 with both locations and no drawables yet.
    void SetUp() override {
        a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":2,"mirrored":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":3})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"x":1,"y":2,"z":3})");
        a.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":11,"tracked":true})");
        a.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10,11]})");
        object = a.object(20);
        ASSERT_NE(object, nullptr);
    }
    void setCam(const std::string& ids, long objectId = 20) {
        Json::Value request;
        request["is"] = "AR.i.arObjectInterface.setCamDrawables";
        request["objectId"] = static_cast<Json::Int64>(objectId);
        request["camDrawableIds"] = ids;
        a.scene.request(request.toStyledString());
    }
    // The drawable ids of the instances of a location, in list order.
    std::vector<int64_t> drawablesAt(long locationId) {
        std::vector<int64_t> ids;
        const auto& map = object->getRenderableInstances();
        const auto found = map.find(locationId);
        if (found == map.end()) return ids;
        for (RenderableInstance* instance : found->second) {
            ids.push_back(static_cast<Drawable*>(instance->getRenderable()->owner)->getId());
        }
        return ids;
    }

    ARScene a;
    testing::ProbeARObject* object = nullptr;
};

TEST(ARObjectRequests, RequestTableRunsAsAPageWould) {
    ARScene a;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/objects/ar_objects.jsonl";
    const auto failures = testing::replayRequestTable(a.scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(ARObjectTest, OneInstancePerLocationAndDrawableWithItsFlagsAndPlace) {
    EXPECT_EQ(object->instanceCount(), 0u);  // locations, but no drawables yet
    a.engine().setCameraMirrored(true);
    Location* tracked = a.location(11);
    tracked->setProjectionMatrix(PVRTMat4::Scale(2, 3, 4));
    tracked->setViewMatrix(PVRTMat4::Translation(0, 0, -5));
    tracked->setWorldMatrix(PVRTMat4::Translation(7, 0, 0));
    tracked->setModelMatrix(PVRTMat4::RotationZ(0.5f));
    setCam("[1,2,3]");
    ASSERT_EQ(object->instanceCount(), 6u);
    EXPECT_EQ(a.coreInstances(), 6u);
    EXPECT_EQ(drawablesAt(10), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(drawablesAt(11), (std::vector<int64_t>{1, 2, 3}));

    // Around the user: distance-scaled, not tracker-placed; mirrored camera over a drawable
    // that is not mirrored itself.
    struct Case { long location; int drawable; uint8_t flags; };
    const Case cases[] = {{10, 0, 0x01 | 0x04 | 0x08}, {10, 1, 0x01 | 0x04}, {10, 2, 0x0D},
                          {11, 0, 0x08}, {11, 1, 0x00}, {11, 2, 0x08}};
    for (const Case& c : cases) {
        const auto& list = object->getRenderableInstances().at(c.location);
        const RenderableInstance* instance = *std::next(list.begin(), c.drawable);
        EXPECT_EQ(instance->flags, c.flags) << c.location << "/" << c.drawable;
        EXPECT_EQ(instance->owner, static_cast<const void*>(static_cast<ARObject*>(object)));
        EXPECT_EQ(instance->id, 20);
    }
    const RenderableInstance* world = object->getRenderableInstances().at(10).front();
    EXPECT_EQ(world->position, PVRTVec3(1, 2, 3));
    const RenderableInstance* placed = object->getRenderableInstances().at(11).front();
    EXPECT_EQ(placed->projectionMatrix, PVRTMat4::Scale(2, 3, 4));
    EXPECT_EQ(placed->viewMatrix, PVRTMat4::Translation(0, 0, -5));
    EXPECT_EQ(placed->viewProjectionMatrix, PVRTMat4::Translation(7, 0, 0));
    EXPECT_EQ(placed->locationModelMatrix, PVRTMat4::RotationZ(0.5f));
    EXPECT_EQ(placed->updateFlags & 0x01, 0x01);

    // A moved location moves only its own instances; new matrices reach them with the mark.
    tracked->setXYZ(4, 5, 6);
    EXPECT_EQ(placed->position, PVRTVec3(4, 5, 6));
    EXPECT_EQ(world->position, PVRTVec3(1, 2, 3));
    for (RenderableInstance* instance : object->getRenderableInstances().at(11)) {
        instance->updateFlags = 0;
    }
    tracked->setWorldMatrix(PVRTMat4::Translation(0, 8, 0));
    tracked->notifyLocationListener(tracked->getWorldMatrix());
    for (RenderableInstance* instance : object->getRenderableInstances().at(11)) {
        EXPECT_EQ(instance->viewProjectionMatrix, PVRTMat4::Translation(0, 8, 0));
        EXPECT_EQ(instance->updateFlags & 0x01, 0x01);
    }
    // The other three are copied only when they changed: each setter alone still reaches them.
    tracked->setModelMatrix(PVRTMat4::RotationZ(0.25f));
    tracked->notifyLocationListener(tracked->getWorldMatrix());
    tracked->setProjectionMatrix(PVRTMat4::Scale(5, 5, 5));
    tracked->notifyLocationListener(tracked->getWorldMatrix());
    for (RenderableInstance* instance : object->getRenderableInstances().at(11)) {
        EXPECT_EQ(instance->locationModelMatrix, PVRTMat4::RotationZ(0.25f));
        EXPECT_EQ(instance->projectionMatrix, PVRTMat4::Scale(5, 5, 5));
        EXPECT_EQ(instance->viewMatrix, PVRTMat4::Translation(0, 0, -5));
    }
    // The view moves with every report and goes with the world matrix; a projection equal to
    // the current one changes neither the mark nor the cached inverse.
    tracked->setViewMatrix(PVRTMat4::Translation(0, 1, -4));
    const uint64_t mark = tracked->projectionMark();
    const PVRTMat4 inverse = tracked->getInverseProjectionMatrix();
    tracked->setProjectionMatrix(PVRTMat4::Scale(5, 5, 5));
    EXPECT_EQ(tracked->projectionMark(), mark);
    EXPECT_TRUE(tracked->isInverseProjectionValid());
    EXPECT_EQ(tracked->getInverseProjectionMatrix(), inverse);
    tracked->notifyLocationListener(tracked->getWorldMatrix());
    for (RenderableInstance* instance : object->getRenderableInstances().at(11)) {
        EXPECT_EQ(instance->viewMatrix, PVRTMat4::Translation(0, 1, -4));
        EXPECT_EQ(instance->projectionMatrix, PVRTMat4::Scale(5, 5, 5));
    }
}

// The projection and model matrices each reach the instances when they alone changed, in any
// order (each is copied under a mark of its own).
TEST_F(ARObjectTest, ProjectionAndModelMatricesReachTheInstancesEachByItself) {
    setCam("[1,2]");
    Location* tracked = a.location(11);
    struct Step { float projection; float model; };
    // 0: unchanged since the step before.
    const Step steps[] = {{2, 0}, {0, 3}, {0, 0}, {4, 5}, {0, 6}, {7, 0}, {7, 6}, {0, 0}};
    float projection = 1, model = 1;
    for (const Step& step : steps) {
        if (step.projection != 0) tracked->setProjectionMatrix(PVRTMat4::Scale(projection = step.projection, 1, 1));
        if (step.model != 0) tracked->setModelMatrix(PVRTMat4::Scale(1, model = step.model, 1));
        tracked->notifyLocationListener(tracked->getWorldMatrix());
        for (const RenderableInstance* instance : object->getRenderableInstances().at(11)) {
            EXPECT_EQ(instance->projectionMatrix, PVRTMat4::Scale(projection, 1, 1)) << step.projection << "/" << step.model;
            EXPECT_EQ(instance->locationModelMatrix, PVRTMat4::Scale(1, model, 1)) << step.projection << "/" << step.model;
        }
    }
}

TEST_F(ARObjectTest, CamDrawableIdsAreReadStrictlyAsIntegers) {
    setCam("[1,2,3]");
    struct Case { const char* text; size_t perLocation; };
    const Case cases[] = {
        {"[]", 0},
        {"[1,2,3]", 3},
        {"{}", 0},
        {"[1,2,3]", 3},
        {"[1,2", 3},                    // invalid: nothing changes
        {"/* c */ [1]", 3},             // comments are not JSON
        {"", 3},
        {"[1,1]", 2},                   // a repeated id gives two instances
        {"[1,99]", 1},                  // an unknown id is skipped
        {"[5.0, \"1\", true, null, 2147483648, -1, [1], {\"1\":1}]", 0},
        {"[1.0]", 0},
        {"[3, 2]", 2},
    };
    for (const Case& c : cases) {
        setCam(c.text);
        EXPECT_EQ(object->instanceCount(), 2 * c.perLocation) << c.text;
        EXPECT_EQ(object->getCamDrawables().size(), c.perLocation) << c.text;
    }
    EXPECT_EQ(drawablesAt(10), (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(a.coreInstances(), 4u);
    EXPECT_EQ(a.engine().lockDepthForTesting(), 0);
}

// Moves alternate between the locations, and rebuilt instances replace the lists a move found
// before: each move reaches exactly the current instances of its own location.
TEST_F(ARObjectTest, MovesReachTheCurrentInstancesAfterARebuild) {
    setCam("[1]");
    Location* around = a.location(10);
    Location* tracked = a.location(11);
    around->setXYZ(1, 1, 1);
    tracked->setXYZ(2, 2, 2);
    around->setXYZ(3, 3, 3);
    EXPECT_EQ(object->getRenderableInstances().at(10).front()->position, PVRTVec3(3, 3, 3));
    EXPECT_EQ(object->getRenderableInstances().at(11).front()->position, PVRTVec3(2, 2, 2));
    setCam("[1,3]");  // every list made anew
    around->setXYZ(4, 4, 4);
    for (RenderableInstance* instance : object->getRenderableInstances().at(10)) {
        EXPECT_EQ(instance->position, PVRTVec3(4, 4, 4));
    }
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":11})");
    around->setXYZ(5, 5, 5);
    EXPECT_EQ(object->getRenderableInstances().count(11), 0u);
    EXPECT_EQ(object->getRenderableInstances().at(10).back()->position, PVRTVec3(5, 5, 5));
}

TEST_F(ARObjectTest, ADrawableWithoutRenderableYetIsBuiltWhenItChanges) {
    a.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":4,"pending":true})");
    setCam("[1,4]");
    EXPECT_EQ(drawablesAt(10), (std::vector<int64_t>{1}));
    EXPECT_EQ(drawablesAt(11), (std::vector<int64_t>{1}));
    testing::PendingDrawable* model = a.drawable(4);
    EXPECT_EQ(model->renderableListenerCount(), 1u);  // listened to although it gave nothing
    model->pending = false;
    model->renderableChanged();
    EXPECT_EQ(drawablesAt(10), (std::vector<int64_t>{1, 4}));
    EXPECT_EQ(a.coreInstances(), 4u);  // the rebuilt ones replaced the old, none left behind
}

TEST_F(ARObjectTest, MirroringRebuildsOnlyWhenACamDrawableIsNotMirrored) {
    setCam("[2]");  // mirrored itself
    const RenderableInstance* before = object->getRenderableInstances().at(10).front();
    a.drawable(2)->asked = 0;
    a.engine().setCameraMirrored(true);
    EXPECT_EQ(a.drawable(2)->asked, 0);
    EXPECT_EQ(object->getRenderableInstances().at(10).front(), before);
    setCam("[2,1]");
    a.drawable(1)->asked = 0;
    a.engine().setCameraMirrored(false);
    EXPECT_EQ(a.drawable(1)->asked, 2);
    for (RenderableInstance* instance : object->getRenderableInstances().at(11)) {
        EXPECT_EQ(instance->flags & 0x08, 0);
    }
    a.engine().setCameraMirrored(true);
    EXPECT_EQ(object->getRenderableInstances().at(11).back()->flags, 0x08);
}

TEST_F(ARObjectTest, PropertiesReachEveryInstanceButNotTheDrawables) {
    setCam("[1,3]");
    a.drawable(3)->setEnabled(true);
    a.ask(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":false})");
    a.ask(R"({"is":"AR.i.arObjectInterface.setRenderingOrder","objectId":20,"renderingOrder":-7.9})");
    a.ask(R"({"is":"AR.i.arObjectInterface.setOnClickTriggerActive","objectId":20,"onClickTriggerActive":true})");
    for (const auto& entry : object->getRenderableInstances()) {
        for (RenderableInstance* instance : entry.second) {
            EXPECT_FALSE(instance->enabled);
            EXPECT_EQ(instance->renderingOrder, -7);
            EXPECT_FALSE(instance->snapped);
        }
    }
    EXPECT_TRUE(object->onClickTriggerActive);
    EXPECT_TRUE(a.drawable(3)->isEnabled());
    EXPECT_FALSE(a.drawable(1)->isEnabled());
    EXPECT_EQ(a.ask(R"({"is":"AR.i.arObjectInterface.getEnabled","objectId":20})"), "false");
    a.ask(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":true})");
    a.ask(R"({"is":"AR.i.arObjectInterface.setSnapToScreenEnabled","objectId":20,"snapToScreenEnabled":true})");
    object->propertyUpdated();
    for (const auto& entry : object->getRenderableInstances()) {
        for (RenderableInstance* instance : entry.second) {
            EXPECT_TRUE(instance->enabled);
            EXPECT_TRUE(instance->snapped);
        }
    }
    // Unknown ids: getters answer false, setters do nothing.
    for (const char* key : {"getEnabled", "isVisible"}) {
        EXPECT_EQ(a.ask(std::string(R"({"is":"AR.i.arObjectInterface.)") + key +
                        R"(","objectId":21})"),
                  "false");
    }
    object->visible = true;
    EXPECT_EQ(a.ask(R"({"is":"AR.i.arObjectInterface.isVisible","objectId":20})"), "true");
    a.ask(R"({"is":"AR.i.arObjectInterface.setCamDrawables","objectId":21,"camDrawableIds":"[]"})");
    EXPECT_EQ(object->instanceCount(), 4u);
}

TEST_F(ARObjectTest, DestroyingADrawableOrLocationTakesJustItsInstances) {
    setCam("[1,3,1]");  // drawable 1 listed twice
    EXPECT_EQ(object->instanceCount(), 6u);
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":1})");
    EXPECT_EQ(object->getCamDrawables().size(), 1u);
    EXPECT_EQ(drawablesAt(10), (std::vector<int64_t>{3}));
    EXPECT_EQ(a.coreInstances(), 2u);
    a.render.frameAt(16);  // draws what is left: no instance of the freed billboard (ASan)

    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":10})");
    EXPECT_EQ(object->getLocations().size(), 1u);
    EXPECT_EQ(drawablesAt(11), (std::vector<int64_t>{3}));
    EXPECT_EQ(object->getRenderableInstances().count(10), 0u);
    EXPECT_EQ(a.coreInstances(), 1u);
    a.render.frameAt(32);
}

TEST_F(ARObjectTest, ALocationListedTwiceOrGoneUnannouncedLeavesNothingBehind) {
    setCam("[1]");
    Location* tracked = a.location(11);
    object->addLocation(tracked);
    EXPECT_EQ(tracked->getListeners().size(), 2u);
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":11})");
    EXPECT_EQ(object->getLocations(), (std::list<Location*>{a.location(10)}));

    // A location that is no engine object (a trackable's own) tells only its listeners.
    auto* own = new Location(false, true, QuorvelObject::InternalLocation);
    own->setId(500);
    object->addLocation(own);
    EXPECT_EQ(object->instanceCount(), 2u);
    delete own;
    EXPECT_EQ(object->instanceCount(), 1u);
    EXPECT_EQ(a.coreInstances(), 1u);
}

TEST_F(ARObjectTest, DestroyingTheObjectLeavesNoInstanceNorListener) {
    setCam("[1,2,3]");
    auto* second = new testing::ProbeARObject(a.engine(), Json::Value(), QuorvelObject::GeoObject);
    arObjectInterfaceOf(a.engine())->extend(30, second);
    second->setLocations({a.location(10)});
    second->setCamDrawables({a.drawable(1)});
    EXPECT_EQ(a.coreInstances(), 7u);
    // A drawable that left the list still has this object as listener.
    setCam("[2]");
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":20})");
    EXPECT_EQ(a.engine().getObject(20), nullptr);
    EXPECT_EQ(arObjectInterfaceOf(a.engine())->get(20L), nullptr);
    EXPECT_EQ(a.coreInstances(), 1u);
    EXPECT_EQ(a.drawable(1)->renderableListenerCount(), 1u);  // the second object's
    EXPECT_EQ(a.drawable(2)->renderableListenerCount(), 0u);
    EXPECT_EQ(a.drawable(3)->renderableListenerCount(), 0u);
    EXPECT_EQ(a.location(10)->getListeners().size(), 1u);
    EXPECT_TRUE(a.location(11)->getListeners().empty());
    a.drawable(1)->renderableChanged();  // reaches only the live object
    a.engine().destroyObject(second);
    EXPECT_EQ(a.coreInstances(), 0u);
}

TEST_F(ARObjectTest, DebugTextListsFlagsAndCamDrawables) {
    setCam("[3,1]");
    object->onScaleChangedTriggerActive = true;
    object->setRenderingOrder(4);
    const std::string text = object->printObject();
    EXPECT_EQ(text.rfind(" - enabled: 1<br/>\n - renderingOrder: 4<br/>\n"
                         " - onClickTriggerActive: inactive<br/>\n", 0), 0u) << text;
    EXPECT_NE(text.find(" - onScaleChanged: active<br/>\n"), std::string::npos);
    EXPECT_NE(text.find(" - onRotationChanged: inactive<br/>\n"), std::string::npos);
    const std::string last = "drawables.cam: " + debugObjectLink(3) + ", " + debugObjectLink(1) +
                             ", <br/>\n";
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_NE(arObjectInterfaceOf(a.engine())->getSnapshot().find("ARObject: <br/>\n"),
              std::string::npos);
}

// A frame's update goes through remembered lookups (a location without instances, a sole
// instance), a location's sole listener and the object's note that it has no instances at all:
// every rebuild and every listener that comes or goes must reach them, or matrices land in a
// freed instance or miss a new one.
TEST_F(ARObjectTest, MatricesReachTheCurrentInstancesThroughEveryRebuild) {
    Location* tracked = a.location(11);
    int step = 0;
    // New world matrix, one notification; every instance of the location must show it.
    auto moveAndCheck = [&](ARObject& holder, size_t expected) {
        const PVRTMat4 world = PVRTMat4::Translation(static_cast<float>(++step), 0, 0);
        tracked->setWorldMatrix(world);
        tracked->notifyLocationListener(world);
        const auto& map = holder.getRenderableInstances();
        const auto found = map.find(11);
        const size_t count = found == map.end() ? 0 : found->second.size();
        EXPECT_EQ(count, expected) << "step " << step;
        if (found == map.end()) return;
        for (const RenderableInstance* instance : found->second) {
            EXPECT_EQ(instance->viewProjectionMatrix, world) << "step " << step;
        }
    };
    moveAndCheck(*object, 0);  // remembered as a location without instances
    setCam("[1]");
    moveAndCheck(*object, 1);  // then one instance, reached directly
    // An object left without any instance skips its update entirely, until it has some again.
    setCam("[]");
    moveAndCheck(*object, 0);
    setCam("[1]");
    moveAndCheck(*object, 1);
    setCam("[1,3]");
    moveAndCheck(*object, 2);
    setCam("[3]");
    moveAndCheck(*object, 1);  // a sole instance again, another one
    a.drawable(3)->renderableChanged();
    moveAndCheck(*object, 1);  // rebuilt by its drawable

    // A second object at the location makes two listeners, and removing it one again.
    a.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":21,"locationIds":[11]})");
    setCam("[1]", 21);
    ASSERT_EQ(tracked->getListeners().size(), 2u);
    moveAndCheck(*object, 1);
    moveAndCheck(*a.object(21), 1);
    a.ask(R"({"is":"AR.i.arProbeInterface.destroy","objectId":21})");
    ASSERT_EQ(tracked->getListeners().size(), 1u);
    moveAndCheck(*object, 1);
    object->removeLocation(tracked);
    EXPECT_TRUE(tracked->getListeners().empty());
    moveAndCheck(*object, 0);
}

// The object's lock is taken again by its holder (operations call one another under it), shuts
// out other threads until the outermost release, and keeps a counter exact under contention.
TEST(ObjectMutexTest, RecursiveForItsHolderExclusiveForOthers) {
    ObjectMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.try_lock());
    mutex.unlock();
    bool taken = true;
    std::thread([&] { taken = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken) << "held once more after one of two releases";
    mutex.unlock();
    std::thread([&] {
        taken = mutex.try_lock();
        if (taken) mutex.unlock();
    }).join();
    EXPECT_TRUE(taken) << "free after the outermost release";

    long counter = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<ObjectMutex> outer(mutex);
                std::lock_guard<ObjectMutex> inner(mutex);
                ++counter;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 20000);
}



}  // namespace
}  // namespace norvaso::sdk_core
