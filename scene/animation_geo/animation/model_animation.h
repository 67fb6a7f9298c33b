#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "render/scene/models/renderable_3d_model.h"
#include "scene/media/animatable_model.h"
#include "scene/animation_geo/animation/animation.h"
#include "scene/core/base_quorvel_interface.h"

namespace norvaso::sdk_core {

class AnimationInterface;
class QuorvelEngine;

// Plays a named clip of a 3D model on every render-core instance of the model. It never steps
// anything itself: the instances report the clip's begin and end, which set and clear its
// running flag. A start before the model is ready waits for it (with the loop count of the
// last start).
//
// Threads: the clip reports arrive on the render thread outside the engine lock while the
// instance holds its listener lock; they only set the atomic flag and queue the finish event
// on the engine's event queue, which runs it in the same frame under the lock, after looking
// the animation up again by id. Everything else runs under the engine lock.
class ModelAnimation : public Animation, public ModelAnimationListener, public ModelStateListener {
public:
    ModelAnimation(QuorvelEngine& engine, AnimatableModel* model, std::string animationId,
                   int64_t duration);
    // Leaves the model's state listeners and every instance and stored clip record of the
    // render core, so nothing reports to it afterwards.
    ~ModelAnimation() override;

    // The engine's pause and resume, with its animation time.
    void pause() override;
    void resume() override;
    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override {
        if (model_ != nullptr) held.push_back(&model_->modelObject());
        return true;
    }
    void start(uint64_t time, int32_t loopTimes) override;
    void stop() override;
    void pause(uint64_t time) override;
    void resume(uint64_t time) override;
    bool isRunning() override { return running_.load(); }
    // Answers isRunning: the frame never ends a model animation.
    bool animate(uint64_t time) override;

    void modelLoaded(AnimatableModel& model) override;
    void modelFullyInitialized(AnimatableModel& model) override;
    void modelFailedToInitialize(AnimatableModel& model, const std::string& message) override;
    void animationStarted() override;
    void animationFinished() override;

    // The render-core instances of the model now (none without a model or renderable).
    void getRenderableInstances(std::vector<sdk_render_core::Renderable3dModelInstance*>& out);

    const std::string& getAnimationName() const { return animationId_; }
    AnimatableModel* getModel() const { return model_; }
    bool isStartPending() const { return startPending_; }
    int32_t getLoopTimes() const { return loopTimes_; }

private:
    void forgetListenerEverywhere();

    QuorvelEngine& engine_;
    std::string animationId_;
    AnimatableModel* model_;
    int64_t modelId_;
    std::atomic<bool> running_{false};
    int64_t duration_;
    bool startPending_ = false;
    int32_t loopTimes_ = 0;
};

// "modelAnimationInterface": creates model animations on the world's 3D models.
class ModelAnimationInterface : public QuorvelInterfaceObject<ModelAnimation> {
public:
    explicit ModelAnimationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("ModelAnimation", objects_); }
    void deleteObject(QuorvelObject* object) override;

    void createModelAnimation(const Json::Value& request);
};

}  // namespace norvaso::sdk_core
