#include "scene/animation_geo/animation/model_animation.h"

#include <cstdint>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/model_manager.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"

namespace norvaso::sdk_core {
namespace {

sdk_render_core::ModelManager* modelManagerOf(QuorvelEngine& engine) {
    SceneRenderCore* core = engine.getRenderCore();
    sdk_render_core::Core3DEngine* renderer = core != nullptr ? core->getCore3DEngine() : nullptr;
    return renderer != nullptr ? renderer->getModelManager() : nullptr;
}


// Runs in the frame's drain of the event queue, under the engine lock: the animation that
// reported may have been destroyed since (then another object may even hold its id).
void sendQueuedFinish(QuorvelEngine& engine, long id, std::uintptr_t reporter) {
    AnimationInterface* animations = animationInterfaceOf(engine);
    if (animations == nullptr) {
        return;
    }
    Animation* animation = animations->get(id);
    if (animation == nullptr || reinterpret_cast<std::uintptr_t>(animation) != reporter ||
        !animation->isOnFinishTriggerActive()) {
        return;
    }
    animations->onFinish(id);
}

}  // namespace

ModelAnimation::ModelAnimation(QuorvelEngine& engine, AnimatableModel* model,
                               std::string animationId, int64_t duration)
    : Animation(QuorvelObject::ModelAnimation),
      engine_(engine),
      animationId_(std::move(animationId)),
      model_(model),
      modelId_(model != nullptr ? model->modelObject().getId() : -1),
      duration_(duration) {}

ModelAnimation::~ModelAnimation() {
    if (model_ != nullptr) {
        model_->removeStateListener(*this);
    }
    forgetListenerEverywhere();
}

void ModelAnimation::forgetListenerEverywhere() {
    // Also the clip records the render core keeps of instances removed by an engine pause:
    // they would hand this listener to the instances made after the resume.
    if (sdk_render_core::ModelManager* manager = modelManagerOf(engine_)) {
        manager->unregisterAnimationListener(this);
    }
}

void ModelAnimation::getRenderableInstances(
    std::vector<sdk_render_core::Renderable3dModelInstance*>& out) {
    if (model_ == nullptr) {
        return;
    }
    sdk_render_core::Renderable* renderable = model_->getArRenderable();
    sdk_render_core::ModelManager* manager = modelManagerOf(engine_);
    if (renderable != nullptr && manager != nullptr) {
        manager->getRenderableInstancesForRenderable(renderable, out);
    }
}

std::string ModelAnimation::printObject() {
    return "ModelAnimation:<br/>\n - modelId: " + std::to_string(modelId_) +
           "<br/>\n - animationId: " + animationId_ + "<br/>\n" + Animation::printObject();
}

void ModelAnimation::objectDestroyed(const QuorvelObject* object) {
    if (model_ == nullptr || &model_->modelObject() != object) {
        return;
    }
    model_->removeStateListener(*this);
    forgetListenerEverywhere();
    model_ = nullptr;
}

void ModelAnimation::start(uint64_t /*time*/, int32_t loopTimes) {
    loopTimes_ = loopTimes;
    if (model_ == nullptr || !model_->isFullyInitialized()) {
        startPending_ = true;
        return;
    }
    std::vector<sdk_render_core::Renderable3dModelInstance*> instances;
    getRenderableInstances(instances);
    for (auto* instance : instances) {
        instance->playAnimation(animationId_, duration_, loopTimes, this);
    }
}

void ModelAnimation::stop() {
    std::vector<sdk_render_core::Renderable3dModelInstance*> instances;
    getRenderableInstances(instances);
    for (auto* instance : instances) {
        running_.store(false);
        instance->stopAnimation(animationId_);
        // The 3D engine reports a stopped clip as ended: a stop sends no event, so the
        // animation stops listening (the next start registers it again).
        instance->unregisterListener(this);
    }
}

void ModelAnimation::pause(uint64_t /*time*/) {
    std::vector<sdk_render_core::Renderable3dModelInstance*> instances;
    getRenderableInstances(instances);
    for (auto* instance : instances) {
        running_.store(false);
        instance->pauseAnimation(animationId_);
    }
}

void ModelAnimation::resume(uint64_t /*time*/) {
    std::vector<sdk_render_core::Renderable3dModelInstance*> instances;
    getRenderableInstances(instances);
    for (auto* instance : instances) {
        instance->playAnimation(animationId_);
        running_.store(true);
    }
}

// The engine pauses the models first, so these find no instances: the render core stores the
// clips of the removed instances with their listeners and carries both on to the instances
// made after the resume, and `running` stays as it was.
void ModelAnimation::pause() { pause(engine_.getElapsedTime()); }
void ModelAnimation::resume() { resume(engine_.getElapsedTime()); }

bool ModelAnimation::animate(uint64_t /*time*/) { return isRunning(); }

void ModelAnimation::modelLoaded(AnimatableModel& /*model*/) {}

void ModelAnimation::modelFullyInitialized(AnimatableModel& /*model*/) {
    if (startPending_) {
        start(0, loopTimes_);
    }
}

void ModelAnimation::modelFailedToInitialize(AnimatableModel& /*model*/, const std::string& /*message*/) {}

void ModelAnimation::animationStarted() { running_.store(true); }

void ModelAnimation::animationFinished() {
    running_.store(false);
    QuorvelEngine* engine = &engine_;
    const long id = getAnimationId();
    const auto reporter = reinterpret_cast<std::uintptr_t>(static_cast<Animation*>(this));
    engine_.getEventQueue().enqueue([engine, id, reporter] { sendQueuedFinish(*engine, id, reporter); });
}

void ModelAnimationInterface::createModelAnimation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    AnimationInterface* animations = animationInterfaceOf(getEngine());
    const std::optional<int64_t> modelId = readObjectId(request, "modelId");
    const std::string animationId = readString(request, "animationId");
    const int64_t duration = wholeMilliseconds(readDouble(request, "duration"));
    if (animations == nullptr || !modelId) {
        return;
    }
    QuorvelObject* object = getEngine().getObject(static_cast<long>(*modelId));
    auto* model = object != nullptr && object->getType() == QuorvelObject::Model
                      ? dynamic_cast<AnimatableModel*>(object)
                      : nullptr;
    int64_t id = 0;
    if (model == nullptr || refuseCreateId(getEngine(), request, id)) {
        return;
    }
    auto* animation = new ModelAnimation(getEngine(), model, animationId, duration);
    // A model that is ready tells the new listener at once; with no start pending that changes
    // nothing.
    model->addStateListener(*animation);
    animation->setOwnerInterface(this);
    animation->setOnStartTriggerActive(readBool(request, "onStartTriggerActive"));
    animation->setOnFinishTriggerActive(readBool(request, "onFinishTriggerActive"));
    animations->extend(static_cast<long>(id), animation);
    addObject(animation);
}

void ModelAnimationInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    deleteThroughAnimationInterface(getEngine(), object);
}

void ModelAnimationInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.modelAnimationInterface.createModelAnimation",
                   &ModelAnimationInterface::createModelAnimation);
}

}  // namespace norvaso::sdk_core
