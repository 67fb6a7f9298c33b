#include "scene/core/quorvel_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/testing/test_component.h"

namespace norvaso::sdk_core {
namespace {

using testing::HarnessOptions;
using testing::ProbeAnimation;
using testing::ProbeGeoObject;
using testing::ProbeLocation;
using testing::ProbeObject;
using testing::SceneHarness;

ProbeObject* addObject(SceneHarness& harness, long id, QuorvelObject::Type type) {
    auto* object = new ProbeObject(type, harness.log);
    harness.engine().registerObject(id, object);
    return object;
}

TEST(QuorvelEngineTest, FrameRunsItsStepsInOrder) {
    SceneHarness harness;
    harness.renderCore()->radarClickTriggerActive = true;
    harness.renderCore()->radarHit = true;
    harness.engine().getEventQueue().enqueue([&] { harness.log.add("event"); });
    harness.engine().setScreenWasTouchedAtPosition(0.25f, 0.75f, true);
    harness.log.clear();

    EXPECT_TRUE(harness.engine().quorvelLoop());

    const std::vector<std::string> expected = {
        "event",
        "Positionable.updatePositionables",
        "core.wasRadarClicked",
        "script AR.radar.onClick()",
        "AnimatedImageDrawable.animate 0",
        "Animation.animations",
        "GeoObject.geoObjects",
        "GeoLocation.projections",
        "core.startRender",
        "core.renderScene",
        "touch.handleTouch true",
        "touch.drag",
        "touch.pan",
        "touch.rotation",
        "touch.scale",
        "Benchmark.countFps",
    };
    EXPECT_EQ(harness.log.entries(), expected);
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

TEST(QuorvelEngineTest, StepsWithoutParticipantAreSkipped) {
    HarnessOptions bare;
    bare.participants.clear();
    bare.renderCore = bare.touchHandler = bare.environment = false;
    SceneHarness harness(bare);
    harness.engine().setScreenWasTouchedAtPosition(0.5f, 0.5f, true);
    harness.frame();
    harness.engine().setCameraMirrored(true);
    harness.engine().surfaceChanged({640, 480});
    harness.engine().cameraToSurfaceCorrectedFieldOfViewChanged(50.0f);
    harness.engine().pause();
    harness.engine().resume();
    harness.frame();
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

TEST(QuorvelEngineTest, TouchBetweenFramesIsSeenByTheNextFrameOnly) {
    SceneHarness harness;
    float x = 0, y = 0;
    harness.engine().setScreenWasTouchedAtPosition(0.25f, 0.5f, true);
    harness.frame();
    EXPECT_TRUE(harness.engine().getFrameClick(x, y));
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.5f);
    const ClickRay& ray = harness.engine().getClickRay();
    EXPECT_EQ(ray[0], (ScenePoint3{-0.5f, 0.0f, -1.0f}));
    EXPECT_EQ(ray[1], (ScenePoint3{-0.5f, 0.0f, 1.0f}));
    EXPECT_FALSE(harness.engine().wasScreenTouched());
    harness.frame();
    EXPECT_FALSE(harness.engine().getFrameClick(x, y));
}

TEST(QuorvelEngineTest, HammeredTouchIsNeverMixedNorSeenTwice) {
    SceneHarness harness;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 1; !stop.load(); ++i) {
            const float v = static_cast<float>(i % 100000) / 100000.0f;
            harness.engine().setScreenWasTouchedAtPosition(v, v, true);
        }
    });
    std::vector<float> seen;
    for (int frame = 0; frame < 2000; ++frame) {
        harness.frame();
        float x = 0, y = 0;
        if (harness.engine().getFrameClick(x, y)) {
            ASSERT_EQ(x, y);
            ASSERT_EQ(harness.renderCore()->consumedTouches.back()[0], x);
            ASSERT_EQ(harness.renderCore()->consumedTouches.back()[1], y);
            seen.push_back(x);
        }
    }
    stop.store(true);
    writer.join();
    EXPECT_EQ(harness.renderCore()->consumedTouches.size(), seen.size());
    EXPECT_FALSE(seen.empty());
}

TEST(QuorvelEngineTest, PausedTimeDoesNotAdvanceTheAnimationClock) {
    SceneHarness harness;
    harness.engine().resume();
    harness.clock->advanceMicroseconds(1'234'400);
    harness.frame();
    EXPECT_EQ(harness.engine().getElapsedTime(), 1234u);  // rounded: 1234.4 ms + 0.5
    harness.clock->advanceMicroseconds(100);
    harness.engine().pause();
    harness.clock->advanceMicroseconds(5'000'000);
    harness.engine().resume();
    harness.frame();
    EXPECT_EQ(harness.engine().getElapsedTime(), 1235u);
    harness.clock->advanceMicroseconds(1'000'000);
    harness.frame();
    EXPECT_EQ(harness.engine().getElapsedTime(), 2235u);
}

// An object whose pause, resume or mirror step destroys every other object, as a request served
// while a label's resume has the engine lock released can: the walk must not reach the objects
// it took into its copy before they were destroyed.
class DestroyingObject : public QuorvelObject {
public:
    DestroyingObject(QuorvelEngine& engine, std::vector<long> ids, int& steps)
        : QuorvelObject(QuorvelObject::Label), engine_(engine), ids_(std::move(ids)), steps_(steps) {}
    void pause() override { destroyOthers(); }
    void resume() override { destroyOthers(); }
    void updateMirrorFlag(bool) override { destroyOthers(); }

private:
    void destroyOthers() {
        ++steps_;
        for (long id : ids_) {
            QuorvelObject* other = engine_.getObject(id);
            if (other != nullptr && other != this) {
                engine_.destroyObject(other);
            }
        }
    }
    QuorvelEngine& engine_;
    std::vector<long> ids_;
    int& steps_;
};

TEST(QuorvelEngineTest, ObjectsDestroyedDuringAWalkAreNotReached) {
    const std::vector<long> ids = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::function<void(QuorvelEngine&)>> walks = {
        [](QuorvelEngine& engine) { engine.pause(); },
        [](QuorvelEngine& engine) { engine.resume(); },
        [](QuorvelEngine& engine) { engine.setCameraMirrored(true); },
    };
    for (size_t walk = 0; walk < walks.size(); ++walk) {
        SceneHarness harness;
        int steps = 0;
        for (long id : ids) {
            harness.engine().registerObject(id, new DestroyingObject(harness.engine(), ids, steps));
        }
        walks[walk](harness.engine());
        EXPECT_EQ(steps, 1) << "walk " << walk;
        EXPECT_EQ(harness.engine().objectCount(), 1u) << "walk " << walk;
    }
}

TEST(QuorvelEngineTest, PauseReachesModelsFirstAndResumeReachesVideosOneFrameLate) {
    SceneHarness harness;
    addObject(harness, 1, QuorvelObject::Circle);
    addObject(harness, 2, QuorvelObject::Model);
    addObject(harness, 3, QuorvelObject::VideoDrawable);
    addObject(harness, 4, QuorvelObject::Model);
    harness.log.clear();

    harness.engine().pause();
    std::vector<std::string> paused = harness.log.withPrefix("object");
    ASSERT_EQ(paused.size(), 4u);
    std::sort(paused.begin(), paused.begin() + 2);
    EXPECT_EQ(paused[0], "object 2.pause");
    EXPECT_EQ(paused[1], "object 4.pause");
    EXPECT_EQ(harness.engine().getRunState(), 2);
    EXPECT_EQ(harness.log.withPrefix("core.forgetLastUsedProgram").size(), 1u);

    harness.log.clear();
    harness.engine().resume();
    EXPECT_EQ(harness.engine().getRunState(), 1);
    std::vector<std::string> resumed = harness.log.withPrefix("object");
    std::sort(resumed.begin(), resumed.end());
    EXPECT_EQ(resumed, (std::vector<std::string>{"object 1.resume", "object 2.resume",
                                                 "object 4.resume"}));
    harness.log.clear();
    harness.frame();
    EXPECT_EQ(harness.log.withPrefix("object"), std::vector<std::string>{"object 3.resume"});
    harness.log.clear();
    harness.frame();
    EXPECT_TRUE(harness.log.withPrefix("object").empty());
}

TEST(QuorvelEngineTest, CameraAngleSetsOrientationAndRotation) {
    struct Case {
        float angle;
        int orientation;
        const char* rotate;
    };
    const Case cases[] = {{0, -90, "core.setRotate true"},
                          {90, 0, "core.setRotate false"},
                          {180, 90, "core.setRotate true"},
                          {270, 180, "core.setRotate false"}};
    SceneHarness harness;
    for (const Case& c : cases) {
        harness.log.clear();
        harness.engine().cameraToSurfaceAngleChanged(c.angle);
        EXPECT_EQ(static_cast<int>(harness.engine().getHardwareConfiguration().getInterfaceOrientation()),
                  c.orientation);
        EXPECT_EQ(harness.log.withPrefix("core.setRotate"), std::vector<std::string>{c.rotate});
    }
}

TEST(QuorvelEngineTest, TrackersGetThePerspectiveOfFieldOfViewAndSurface) {
    const std::vector<std::string> inOrder = {"InstantTracker.setProjectionMatrix",
                                              "ImageTracker.setProjectionMatrix",
                                              "ObjectTracker.setProjectionMatrix"};
    sdk::Matrix4 expected;
    expected.perspective(50.0f, 640.0f / 480.0f, 0.1f, 1000.0f);
    {
        SceneHarness harness;
        harness.engine().cameraToSurfaceCorrectedFieldOfViewChanged(50.0f);
        EXPECT_TRUE(harness.log.withPrefix("InstantTracker").empty()) << "zero surface";
        // The field of view came first: the surface brings the projection.
        harness.engine().surfaceChanged({640, 480});
        EXPECT_EQ(harness.log.withPrefix("I").size() + harness.log.withPrefix("O").size(), 3u);
        for (const char* name : {"InstantTracker", "ImageTracker", "ObjectTracker"}) {
            const sdk::Matrix4& got = harness.participant(name)->lastProjection;
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(got[i], expected[i]) << name << " " << i;
            }
        }
    }
    SceneHarness harness;
    harness.engine().surfaceChanged({640, 480});
    EXPECT_TRUE(harness.log.withPrefix("InstantTracker").empty()) << "no field of view yet";
    EXPECT_EQ(harness.log.withPrefix("core.updateGlobalSceneScale").size(), 1u);
    harness.log.clear();
    harness.engine().cameraToSurfaceCorrectedFieldOfViewChanged(50.0f);
    std::vector<std::string> calls;
    for (const std::string& entry : harness.log.entries()) {
        if (entry.find("setProjectionMatrix") != std::string::npos) {
            calls.push_back(entry);
        }
    }
    EXPECT_EQ(calls, inOrder);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(harness.engine().getProjectionMatrix()[i], expected[i]);
    }
}

TEST(QuorvelEngineTest, ViewFrustumBordersAreInside) {
    SceneHarness harness;
    struct Case {
        ScenePoint3 position;
        bool inside;
    };
    const Case cases[] = {
        {{1, 0, 0}, true},        {{-1, 0, 0}, true},      {{0, 1, 0.5f}, true},
        {{0, -1, 0.5f}, true},    {{0, 0, 0}, true},       {{0, 0, 1}, true},
        {{1.0001f, 0, 0}, false}, {{0, 0, -0.01f}, false}, {{0, 0, 1.01f}, false},
        {{0, -1.5f, 0}, false},
    };
    for (const Case& c : cases) {
        ProbeLocation location(c.position);
        EXPECT_EQ(harness.engine().isInsideViewfrustum(location), c.inside)
            << c.position[0] << " " << c.position[1] << " " << c.position[2];
    }
    ProbeLocation out({2, 0, 0}), first({0, 0, 0.5f}), second({0, 0, 0.25f});
    EXPECT_EQ(harness.engine().insideViewfrustum(std::list<ProbeLocation*>{&out, &first, &second}),
              &first);
    EXPECT_EQ(harness.engine().insideViewfrustum(std::list<ProbeLocation*>{}), nullptr);
    EXPECT_EQ(harness.engine().insideViewfrustum(std::list<ProbeLocation*>{&out}), nullptr);
}

TEST(QuorvelEngineTest, FieldOfVisionTriggersFireOnEnterAndExit) {
    SceneHarness harness;
    auto* geo = harness.participant("GeoObject");
    ProbeLocation location({0, 0, 0.5f});
    auto object = std::make_unique<ProbeGeoObject>(harness.log, "geo");
    object->locations.push_back(&location);
    ProbeGeoObject* watched = object.get();
    geo->geoObjects.push_back(std::move(object));
    auto silent = std::make_unique<ProbeGeoObject>(harness.log, "silent");
    silent->enterTrigger = silent->exitTrigger = false;
    silent->locations.push_back(&location);
    geo->geoObjects.push_back(std::move(silent));

    harness.frame();
    harness.frame();
    location.position = {5, 0, 0};
    harness.frame();
    EXPECT_EQ(harness.log.withPrefix("geo."),
              (std::vector<std::string>{"geo.entered location", "geo.exited null"}));
    EXPECT_FALSE(watched->inside);
    EXPECT_TRUE(harness.log.withPrefix("silent").empty());
}

TEST(QuorvelEngineTest, FinishedAnimationsAreReportedAfterTheWalk) {
    SceneHarness harness;
    auto* animations = harness.participant("Animation");
    for (long id : {10L, 11L, 12L}) {
        auto animation = std::make_unique<ProbeAnimation>();
        animation->id = id;
        animation->finishAt = id == 11 ? 1000 : 100;
        animation->onFinishTrigger = id != 12;
        animations->animations.push_back(std::move(animation));
    }
    harness.clock->advanceMicroseconds(200'000);
    harness.log.clear();
    harness.frame();
    std::vector<std::string> calls = harness.log.withPrefix("Animation.");
    EXPECT_EQ(calls, (std::vector<std::string>{"Animation.animations", "Animation.onFinish 10"}));
    EXPECT_EQ(animations->animations[1]->lastElapsed, 200u);
    harness.log.clear();
    harness.frame();
    EXPECT_EQ(harness.log.withPrefix("Animation.onFinish").size(), 0u);
}

TEST(QuorvelEngineTest, EventQueueRunsLateEventsNextFrameAndWakesWaiters) {
    SceneHarness harness;
    EventQueue& queue = harness.engine().getEventQueue();
    queue.enqueue([&] {
        harness.log.add("first");
        queue.enqueue([&] { harness.log.add("second"); });
    });
    const uint64_t before = queue.drainCount();
    std::thread waiter([&] {
        queue.waitUntilDrained(before + 1);
        harness.log.add("woke");
    });
    harness.frame();
    waiter.join();
    EXPECT_EQ(harness.log.withPrefix("first").size(), 1u);
    EXPECT_TRUE(harness.log.withPrefix("second").empty());
    EXPECT_EQ(harness.log.withPrefix("woke").size(), 1u);
    harness.frame();
    EXPECT_EQ(harness.log.withPrefix("second").size(), 1u);
}

TEST(QuorvelEngineTest, UnchangedMirroringTakesNoLockAndTellsNoOne) {
    SceneHarness harness;
    addObject(harness, 1, QuorvelObject::Circle);
    harness.log.clear();
    std::promise<void> held, release;
    std::thread holder([&] {
        harness.engine().lockEngine();
        held.set_value();
        release.get_future().wait();
        harness.engine().unlockEngine();
    });
    held.get_future().wait();
    auto unchanged = std::async(std::launch::async, [&] { harness.engine().setCameraMirrored(false); });
    const bool returned = unchanged.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(harness.log.entries().empty());

    harness.engine().setCameraMirrored(true);
    EXPECT_EQ(harness.log.entries(),
              (std::vector<std::string>{"environment.mirrored true", "object 1.mirror true"}));
    EXPECT_TRUE(harness.engine().isCameraMirrored());
}

TEST(QuorvelEngineTest, EngineLockKnowsItsOwner) {
    SceneHarness harness;
    QuorvelEngine& engine = harness.engine();
    EXPECT_FALSE(engine.unlockEngine());
    EXPECT_EQ(engine.lockEngine(), 0);
    EXPECT_EQ(engine.lockEngine(), 0);
    EXPECT_EQ(engine.lockDepthForTesting(), 2);
    bool otherThread = true;
    std::thread([&] { otherThread = engine.unlockEngine(); }).join();
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(engine.lockDepthForTesting(), 2);
    EXPECT_TRUE(engine.unlockEngine());
    EXPECT_TRUE(engine.unlockEngine());
    EXPECT_EQ(engine.lockDepthForTesting(), 0);
    EXPECT_FALSE(engine.unlockEngine());
}

TEST(QuorvelEngineTest, RegistryKeepsTheFirstObjectOfAnId) {
    SceneHarness harness;
    QuorvelEngine& engine = harness.engine();
    ProbeObject* first = addObject(harness, 5, QuorvelObject::Circle);
    auto second = std::make_unique<ProbeObject>(QuorvelObject::Circle, harness.log);
    engine.registerObject(5, second.get());
    EXPECT_EQ(second->getId(), 5);
    EXPECT_EQ(engine.getObject(5), first);
    EXPECT_EQ(engine.objectCount(), 1u);
    // Deleting the refused one leaves the registered one in place.
    engine.deleteObject(second.release());
    EXPECT_EQ(engine.getObject(5), first);
    engine.deleteObject(nullptr);
    engine.destroyObject(nullptr);
    EXPECT_EQ(engine.createUniqueInternalLocationId(), 1);
    EXPECT_EQ(engine.createUniqueInternalLocationId(), 2);
}

TEST(QuorvelEngineTest, DestroyAllCancelsModelLoadsThenEmptiesTheRegistry) {
    SceneHarness harness;
    harness.engine().destroyAll();
    EXPECT_EQ(harness.log.entries(), std::vector<std::string>{"Model.destroyAll"});
    addObject(harness, 1, QuorvelObject::Circle);  // no owner interface
    harness.request(R"({"is":"AR.i.probeInterface.create","objectId":2})");
    harness.engine().destroyAll();
    EXPECT_EQ(harness.engine().objectCount(), 0u);
    EXPECT_EQ(harness.log.withPrefix("object 1.deleted").size(), 1u);
    EXPECT_EQ(harness.log.withPrefix("object 2.deleted").size(), 1u);
    EXPECT_EQ(harness.engine().lockDepthForTesting(), 0);
}

// The world's destroy of an id whose creation still waits on the event queue follows that
// creation in the same drain, in the order the world asked: the object never outlives its
// destroy. An unknown id changes nothing; an object already made goes at once.
TEST(QuorvelEngineTest, DestroyOfAQueuedCreationFollowsItInTheDrain) {
    struct Case {
        const char* steps;  // c create 5 (refused while 5 is taken), d destroy 5, a destroy all, f frame
        bool remains;
    };
    const Case cases[] = {
        {"cdf", false}, {"cfd", false}, {"cdcf", true}, {"ccdf", false}, {"cfcdf", false},
        {"caf", false}, {"cacf", true}, {"df", false},  {"cfdf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        SceneHarness harness;
        QuorvelEngine& engine = harness.engine();
        addObject(harness, 1, QuorvelObject::Circle);
        const auto create = [&] {
            engine.enqueueCreation(5, [&] {
                if (engine.getObject(5) == nullptr) engine.registerObject(5, new ProbeObject(QuorvelObject::Label, harness.log));
            });
        };
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
                case 'c': create(); break;
                case 'd': engine.destroyObjectWithId(5); break;
                case 'a': engine.destroyAll(); addObject(harness, 1, QuorvelObject::Circle); break;
                default: harness.frame(); break;
            }
        }
        EXPECT_EQ(engine.getObject(5) != nullptr, c.remains);
        EXPECT_NE(engine.getObject(1), nullptr);
        EXPECT_EQ(engine.lockDepthForTesting(), 0);
    }
    // A destroy that comes while the creation runs (a request in the engine lock's gap) waits
    // for its end: the creation never has its object deleted under it.
    SceneHarness harness;
    QuorvelEngine& engine = harness.engine();
    bool keptWhileCreating = false;
    engine.enqueueCreation(5, [&] {
        engine.registerObject(5, new ProbeObject(QuorvelObject::Label, harness.log));
        engine.destroyObjectWithId(5);
        keptWhileCreating = engine.getObject(5) != nullptr;
    });
    harness.frame();
    EXPECT_TRUE(keptWhileCreating);
    EXPECT_EQ(engine.getObject(5), nullptr);
    // Without an id the creation is queued like any call.
    bool ran = false;
    engine.enqueueCreation(std::nullopt, [&] { ran = true; });
    harness.frame();
    EXPECT_TRUE(ran);
}

TEST(QuorvelEngineTest, StereoEyesHandleTouchesOfTheirHalf) {
    SceneHarness harness;
    harness.renderCore()->eyes = {0, 1};
    harness.engine().setScreenWasTouchedAtPosition(0.9f, 0.5f, true);  // right half: x > 0
    harness.frame();
    // The first eye also drains the gesture queues, once per frame; the click goes only to
    // the eye that tests the tracking planes, so one tap is one click.
    const std::vector<std::string> frame = {"touch.handleTouch true", "touch.drag", "touch.pan",
                                            "touch.rotation", "touch.scale"};
    EXPECT_EQ(harness.log.withPrefix("touch."), frame);
    harness.log.clear();
    harness.frame();
    EXPECT_EQ(harness.log.withPrefix("touch."), frame);
}

TEST(QuorvelEngineTest, CameraHandlersReachTheirParticipants) {
    SceneHarness harness;
    harness.engine().horizontalFieldOfViewChanged(62.5f);
    EXPECT_EQ(harness.log.entries(),
              std::vector<std::string>{"core.cameraFieldOfViewChanged 62.500000"});
    harness.engine().cameraToSurfaceAngleChanged(90.0f);
    harness.log.clear();
    harness.engine().cameraPositionChanged(sdk::CameraPosition::Front);
    EXPECT_TRUE(harness.engine().isCameraMirrored());
    harness.engine().cameraPositionChanged(sdk::CameraPosition::Back);
    EXPECT_FALSE(harness.engine().isCameraMirrored());
    harness.engine().quorvelWorldLoaded();
    EXPECT_EQ(harness.log.entries(),
              (std::vector<std::string>{"environment.mirrored true", "core.setRotate false",
                                        "environment.mirrored false", "core.setRotate false",
                                        "Plugin.reloadJavaScriptAPIs"}));
    harness.engine().surfaceChanged({0, 480});
    EXPECT_TRUE(harness.log.withPrefix("InstantTracker").empty());
}

TEST(QuorvelEngineTest, PlatformParametersDriveTheHandlersWhileTheEngineLives) {
    universal_sdk::RuntimeParametersInternal runtime;
    universal_sdk::CameraParametersInternal camera;
    auto component = std::make_shared<runtime_testing::TestComponent>();
    component->runtimeModule.getRuntimeParameters().setInternalRuntimeParameters(&runtime);
    component->cameraModule.getCameraParameters().setInternalCameraParameters(&camera);
    {
        HarnessOptions options;
        options.platformComponent = component;
        SceneHarness harness(options);
        runtime.setSurfaceSize({640, 480});
        camera.setCameraToSurfaceCorrectedFov(50.0f);
        sdk::Matrix4 expected;
        expected.perspective(50.0f, 640.0f / 480.0f, 0.1f, 1000.0f);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(harness.participant("ObjectTracker")->lastProjection[i], expected[i]) << i;
        }
        runtime.setCameraToSurfaceAngle(270.0f);
        EXPECT_EQ(static_cast<int>(harness.engine().getHardwareConfiguration().getInterfaceOrientation()),
                  180);
        camera.setHorizontalFov(40.0f);
        EXPECT_EQ(harness.log.withPrefix("core.cameraFieldOfViewChanged").back(),
                  "core.cameraFieldOfViewChanged 40.000000");
        camera.setCameraPosition(sdk::CameraPosition::Front);
        EXPECT_TRUE(harness.engine().isCameraMirrored());
    }
    // The engine is gone: its handlers went with it (a call into it would be a use after free).
    runtime.setSurfaceSize({320, 240});
    runtime.setCameraToSurfaceAngle(90.0f);
    camera.setCameraToSurfaceCorrectedFov(55.0f);
    camera.setHorizontalFov(45.0f);
    camera.setCameraPosition(sdk::CameraPosition::Back);
}

TEST(QuorvelEngineTest, BuildVersionIsTheFrameworkVersion) {
    EXPECT_EQ(QuorvelBuildVersion(), "9.10.0");
}

}  // namespace
}  // namespace norvaso::sdk_core
