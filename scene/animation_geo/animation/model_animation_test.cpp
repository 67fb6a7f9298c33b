#include "scene/animation_geo/animation/model_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine3d/core/animation/animation_clip.h"
#include "render/scene/model_folder_testing.h"
#include "render/scene/models/model_manager.h"
#include "scene/animation_geo/animation/animation_testing.h"

namespace norvaso::sdk_core {
namespace {

using animation_testing::AnimationScene;
using animation_testing::onFinish;
using animation_testing::onStart;
using sdk_render_core::Renderable3dModelInstance;

// A 3D model drawable over the render core: its archive is "loaded" when the test says so, then
// it places one instance of the real skinned model per location and is fully initialised once
// the render core has put them all into the scene. The engine's pause drops the render-core
// model and its instances; the resume makes new ones.
class ClipModel : public Drawable,
                  public AnimatableModel,
                  public sdk_render_core::Renderable3dModelInstanceInitializedListener {
public:
    ClipModel(sdk_render_core::Core3DEngine& core, std::string path, int locations)
        : Drawable(true, false, DrawableTriggers(), core, QuorvelObject::Model),
          path_(std::move(path)),
          locations_(locations) {}
    ~ClipModel() override { drop(); }

    void load() {
        loaded_ = true;
        build();
    }
    void pause() override { drop(); }
    void resume() override {
        if (loaded_) build();
    }

    QuorvelObject& modelObject() override { return *this; }
    bool isFullyInitialized() const override { return fullyInitialized_; }
    sdk_render_core::Renderable* getArRenderable() override { return renderable_; }
    void addStateListener(ModelStateListener& listener) override {
        listeners_.push_back(&listener);
        if (fullyInitialized_) listener.modelFullyInitialized(*this);
    }
    void removeStateListener(ModelStateListener& listener) override {
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
    }
    void renderable3dModelInstanceInitialized() override {
        if (++initialized_ < locations_ || fullyInitialized_) return;
        fullyInitialized_ = true;
        const std::vector<ModelStateListener*> told = listeners_;
        for (ModelStateListener* listener : told) listener->modelFullyInitialized(*this);
    }

    sdk_render_core::Renderable* getRadarRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getIndicatorRenderable() override { return nullptr; }
    sdk_render_core::RenderableInstance* createArRenderableInstance(long, unsigned char, void*, long) override {
        return nullptr;
    }
    void updateRenderables() override {}

    const std::vector<Renderable3dModelInstance*>& instances() const { return instances_; }
    size_t listenerCount() const { return listeners_.size(); }

private:
    sdk_render_core::ModelManager& manager() { return *core3DEngine.getModelManager(); }
    void build() {
        renderable_ = manager().createRenderable3dModel(path_, this, false);
        for (int i = 0; i < locations_; ++i) {
            instances_.push_back(manager().createRenderableInstance(
                getId(), *renderable_, *this, sdk_render_core::RenderableInstance::WORLD_PLACED, this, i));
        }
    }
    void drop() {
        if (renderable_ == nullptr) return;
        for (Renderable3dModelInstance* instance : instances_) renderable_->removeRenderableInstance(instance);
        manager().destroy(renderable_);
        renderable_ = nullptr;
        instances_.clear();
        initialized_ = 0;
    }

    std::string path_;
    int locations_;
    bool loaded_ = false;
    bool fullyInitialized_ = false;
    int initialized_ = 0;
    sdk_render_core::Renderable3dModel* renderable_ = nullptr;
    std::vector<Renderable3dModelInstance*> instances_;
    std::vector<ModelStateListener*> listeners_;
};

class ModelAnimationTest : public ::testing::Test, public AnimationScene {
protected:
    void SetUp() override {
        const auto folder = sdk_render_core::testing::skinnedModelFolder();
        ASSERT_TRUE(folder);
        path = folder->string();
    }
    ClipModel* addModel(long id, int locations, bool loaded = true) {
        auto* model = new ClipModel(*render.core, path, locations);
        scene.engine().registerObject(id, model);
        if (loaded) {
            model->load();
            frameAt(now);
        }
        return model;
    }
    void createAnimation(long id, long model, const std::string& clip = "bend", double duration = -1) {
        request(R"({"is":"AR.i.modelAnimationInterface.createModelAnimation","objectId":)" + std::to_string(id) +
                R"(,"modelId":)" + std::to_string(model) + R"(,"animationId":")" + clip + R"(","duration":)" +
                std::to_string(duration) + R"(,"onStartTriggerActive":true,"onFinishTriggerActive":true})");
    }
    ModelAnimation* modelAnimation(long id) { return dynamic_cast<ModelAnimation*>(animation(id)); }
    gameplay::AnimationClip* clip(ClipModel* model, size_t instance = 0) {
        return model->instances().at(instance)->getClip("bend");
    }
    // Frames every 16 ms until `until`; the finish events heard on the way.
    std::vector<std::string> runUntil(uint64_t until) {
        std::vector<std::string> heard;
        while (now < until) {
            now += 16;
            frameAt(now);
            for (const std::string& s : takeScripts()) {
                if (s.find("onFinish") != std::string::npos) heard.push_back(s);
            }
        }
        return heard;
    }

    std::string path;
    uint64_t now = 0;
};

TEST_F(ModelAnimationTest, OnceEndlessAndStretched) {
    ClipModel* model = addModel(7, 1);
    ASSERT_TRUE(model->isFullyInitialized());
    ASSERT_NE(clip(model), nullptr);
    const uint64_t length = clip(model)->getDuration();
    ASSERT_GT(length, 0u);
    createAnimation(20, 7);
    ASSERT_NE(modelAnimation(20), nullptr);
    takeScripts();

    // loopTimes 0 plays the clip once; running from the clip's reported begin.
    start(20, 0);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(20)});
    EXPECT_EQ(clip(model)->getRepeatCount(), 1.0f);
    EXPECT_FALSE(isRunning(20));
    const uint64_t started = now;
    runUntil(started + 16);
    EXPECT_TRUE(isRunning(20));
    std::vector<std::string> heard = runUntil(started + length + 100);
    EXPECT_EQ(heard, std::vector<std::string>{onFinish(20)});
    EXPECT_FALSE(isRunning(20));

    // -1: endless, no finish.
    start(20, -1);
    heard = runUntil(now + 5 * length);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(isRunning(20));
    // A stop sends no event, although the 3D engine reports the stopped clip as ended.
    call("stop", 20);
    EXPECT_FALSE(isRunning(20));
    EXPECT_TRUE(runUntil(now + 100).empty());
    EXPECT_FALSE(clip(model)->isPlaying());

    // A duration stretches one run: the clip's speed is its length over the duration.
    createAnimation(21, 7, "bend", 2000);
    start(21, 1);
    EXPECT_FLOAT_EQ(clip(model)->getSpeed(), static_cast<float>(length) / 2000.0f);
    const uint64_t stretched = now;
    heard = runUntil(stretched + 1980);
    EXPECT_TRUE(heard.empty());
    heard = runUntil(stretched + 2050);
    EXPECT_EQ(heard, std::vector<std::string>{onFinish(21)});

    // A clip the model does not have plays nothing and never finishes.
    createAnimation(22, 7, "wave");
    takeScripts();
    start(22, 1);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(22)});
    EXPECT_TRUE(runUntil(now + 2 * length).empty());
    EXPECT_FALSE(isRunning(22));
}

TEST_F(ModelAnimationTest, StartBeforeTheModelIsReady) {
    ClipModel* model = addModel(7, 1, false);
    createAnimation(20, 7);
    takeScripts();
    start(20, 5);
    start(20, 2);
    call("stop", 20);
    EXPECT_EQ(takeScripts(), (std::vector<std::string>{onStart(20), onStart(20)}));
    EXPECT_FALSE(isRunning(20));
    EXPECT_TRUE(modelAnimation(20)->isStartPending());
    model->load();
    frameAt(now);
    // The last count, despite the stop.
    ASSERT_NE(clip(model), nullptr);
    EXPECT_EQ(clip(model)->getRepeatCount(), 2.0f);
    const uint64_t length = clip(model)->getDuration();
    const std::vector<std::string> heard = runUntil(now + 2 * length + 100);
    EXPECT_EQ(heard, std::vector<std::string>{onFinish(20)});

    // A model id that names no model (or no model kind) makes nothing.
    createAnimation(30, 99);
    createAnimation(31, 20);
    EXPECT_EQ(animation(30), nullptr);
    EXPECT_EQ(animation(31), nullptr);
}

TEST_F(ModelAnimationTest, EveryLocationFinishesOnItsOwn) {
    ClipModel* model = addModel(7, 3);
    ASSERT_EQ(model->instances().size(), 3u);
    createAnimation(20, 7);
    start(20, 1);
    const uint64_t length = clip(model)->getDuration();
    const std::vector<std::string> heard = runUntil(now + length + 100);
    EXPECT_EQ(heard, (std::vector<std::string>(3, onFinish(20))));
}

TEST_F(ModelAnimationTest, PauseAndResumeContinueTheClip) {
    ClipModel* model = addModel(7, 1);
    createAnimation(20, 7);
    const uint64_t length = clip(model)->getDuration();
    start(20, 1);
    runUntil(now + length / 2);
    call("pause", 20);
    EXPECT_FALSE(isRunning(20));
    const float elapsed = clip(model)->getElapsedTime();
    EXPECT_TRUE(runUntil(now + 3 * length).empty());
    EXPECT_EQ(clip(model)->getElapsedTime(), elapsed);
    call("resume", 20);
    EXPECT_TRUE(isRunning(20));
    const uint64_t resumed = now;
    // The rest of the run, not a whole one.
    const std::vector<std::string> heard = runUntil(resumed + length - length / 2 + 50);
    EXPECT_EQ(heard, std::vector<std::string>{onFinish(20)});
}

TEST_F(ModelAnimationTest, EnginePauseAndResumeKeepTheClipAndItsEvents) {
    ClipModel* model = addModel(7, 1);
    createAnimation(20, 7);
    const uint64_t length = clip(model)->getDuration();
    start(20, 1);
    runUntil(now + length / 2);
    ASSERT_TRUE(isRunning(20));
    scene.engine().pause();
    EXPECT_EQ(model->getArRenderable(), nullptr);
    EXPECT_TRUE(modelAnimation(20)->isRunning());
    scene.engine().resume();
    // The render core carries the clip and its listener over to the new instance.
    const std::vector<std::string> heard = runUntil(now + length + 100);
    EXPECT_EQ(heard, std::vector<std::string>{onFinish(20)});
    EXPECT_FALSE(isRunning(20));
    EXPECT_EQ(render.models().getStoredAnimationStateCount(), 0u);
}

TEST_F(ModelAnimationTest, DestroyedWhilePausedIsNeverCalledAfterTheResume) {
    ClipModel* model = addModel(7, 2);
    createAnimation(20, 7);
    createAnimation(21, 7);
    const uint64_t length = clip(model)->getDuration();
    start(20, 1);
    runUntil(now + length / 2);
    scene.engine().pause();
    // One record per instance.
    ASSERT_EQ(render.models().getStoredAnimationStateCount(), 2u);
    // The dispatcher is closed while paused; the world's unloading destroys objects directly.
    scene.engine().destroyObject(animation(20));
    scene.engine().resume();
    EXPECT_TRUE(runUntil(now + length + 100).empty());
    EXPECT_EQ(model->listenerCount(), 1u);
}

TEST_F(ModelAnimationTest, DestroyedModelAndDestroyedAnimation) {
    ClipModel* model = addModel(7, 1);
    createAnimation(20, 7);
    createCircle(1, 0.0f);
    ASSERT_EQ(createProperty(10, 1, "radius", "[0]", "[1]", 100), "10");
    request(R"({"is":"AR.i.animationGroupInterface.createAnimationGroup","objectId":50,"type":"sequential",)"
            R"("animationIds":"[20,10,20]"})");
    auto* group = dynamic_cast<AnimationGroup*>(animation(50));
    ASSERT_NE(group, nullptr);
    const uint64_t length = clip(model)->getDuration();
    start(20, -1);
    runUntil(now + length / 2);
    ASSERT_TRUE(isRunning(20));
    // The model goes while its clip plays: no further events, the flag stays as it was.
    destroy(7);
    EXPECT_EQ(modelAnimation(20)->getModel(), nullptr);
    EXPECT_TRUE(runUntil(now + 3 * length).empty());
    EXPECT_TRUE(isRunning(20));
    start(20, 1);
    EXPECT_NE(modelAnimation(20)->printObject().find(" - modelId: 7<br/>"), std::string::npos);
    // The animation goes: the group lets go of every entry of it.
    destroy(20);
    EXPECT_EQ(group->getMembers(), std::vector<Animation*>{animation(10)});
    start(50, 1);
    runUntil(now + 200);
    EXPECT_EQ(circle(1)->getRadius(), 1.0f);
}

// Clip ends on the render thread against create, isRunning and destroy requests on the bridge
// thread: the clip's report takes the instance's listener lock, the destroy unregisters under
// the engine lock; neither waits for the other's lock, the running flag is shared safely, and
// no report reaches a deleted animation.
TEST_F(ModelAnimationTest, ClipEndsRaceDestroyRequests) {
    ClipModel* model = addModel(7, 2);
    ASSERT_TRUE(model->isFullyInitialized());
    constexpr int kRounds = 120;
    std::atomic<int> frames{0};
    std::atomic<int> created{0};
    std::atomic<bool> done{false};
    std::thread bridge([&] {
        for (int round = 0; round < kRounds; ++round) {
            const long id = 1000 + round;
            scene.request(R"({"is":"AR.i.modelAnimationInterface.createModelAnimation","objectId":)" +
                          std::to_string(id) +
                          R"(,"modelId":7,"animationId":"bend","duration":20,"onFinishTriggerActive":true})");
            created.store(round + 1);
            // Destroyed before, around or after its clip ends (two frames after its start).
            // Meanwhile the page asks whether it runs, which the clip reports change.
            const int until = frames.load() + round % 5;
            const std::string asked =
                R"({"is":"AR.i.animationInterface.isRunning","objectId":)" + std::to_string(id) + "}";
            while (frames.load() < until) {
                scene.request(asked);
                std::this_thread::yield();
            }
            scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(id) + "}");
        }
        done.store(true);
    });
    std::set<long> started;
    uint64_t t = now;
    while (!done.load()) {
        // Starts from the render thread, between the 3D engine's updates, as nothing else may
        // touch the clips then.
        scene.engine().lockEngine();
        for (const auto& [id, animation] : interface<ModelAnimationInterface>("ModelAnimation").getObjects()) {
            if (started.insert(id).second) animation->start(scene.engine().getElapsedTime(), 1);
        }
        scene.engine().unlockEngine();
        t += 16;
        render.clock.set(static_cast<double>(t));
        render.game.frame();
        scene.engine().lockEngine();
        render.core->startRender();
        render.core->renderScene();
        scene.engine().unlockEngine();
        engineFrameAt(t);
        frames.fetch_add(1);
    }
    bridge.join();
    engineFrameAt(t + 16);
    EXPECT_EQ(interface<ModelAnimationInterface>("ModelAnimation").getObjects().size(), 0u);
    EXPECT_EQ(model->listenerCount(), 0u);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    for (const std::string& s : takeScripts()) EXPECT_NE(s.find("onFinish"), std::string::npos) << s;
}

}  // namespace
}  // namespace norvaso::sdk_core
