#include "scene/core/core_3d_render_core.h"

#include <algorithm>
#include <mutex>

#include "engine3d/core/game/game.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/program.h"

namespace norvaso::sdk_core {

namespace {

PVRTVec3 toVec(const ScenePoint3& p) { return PVRTVec3(p[0], p[1], p[2]); }

ScenePoint3 toPoint(const PVRTVec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

Core3DRenderCore::Core3DRenderCore(gameplay::Game& game, sdk_render_core::Core3DEngineHost& engine)
    : core_(std::make_unique<sdk_render_core::Core3DEngine>(game, engine)) {}

Core3DRenderCore::~Core3DRenderCore() {
    {
        std::lock_guard<std::recursive_mutex> lock(core_->getObserverMutex());
        for (const auto& link : links_) {
            core_->removeObserver(*link);
        }
    }
    core_.reset();
}

void Core3DRenderCore::addObserver(SceneRenderObserver& observer) {
    std::lock_guard<std::recursive_mutex> lock(core_->getObserverMutex());
    const bool known = std::any_of(links_.begin(), links_.end(),
                                   [&](const auto& link) { return &link->target() == &observer; });
    if (known) {
        return;
    }
    links_.push_back(std::make_unique<ObserverLink>(observer));
    core_->addObserver(*links_.back());
}

void Core3DRenderCore::removeObserver(SceneRenderObserver& observer) {
    std::lock_guard<std::recursive_mutex> lock(core_->getObserverMutex());
    auto it = std::find_if(links_.begin(), links_.end(),
                           [&](const auto& link) { return &link->target() == &observer; });
    if (it == links_.end()) {
        return;
    }
    core_->removeObserver(**it);
    retired_.push_back(std::move(*it));
    links_.erase(it);
}

void Core3DRenderCore::calculateClickRay(ClickRay& ray) {
    std::array<PVRTVec3, 2> points;
    core_->calculateClickRay(points);
    ray[0] = toPoint(points[0]);
    ray[1] = toPoint(points[1]);
}

bool Core3DRenderCore::isRadarClickTriggerActive() {
    return core_->getRadarManager()->isClickTriggerActive();
}

bool Core3DRenderCore::wasRadarClicked(ScenePoint3& a, ScenePoint3& b) {
    return core_->wasRadarClicked(toVec(a), toVec(b));
}

void Core3DRenderCore::startRender() {
    {
        // No walk runs now: the links removed during the last one can go.
        std::lock_guard<std::recursive_mutex> lock(core_->getObserverMutex());
        retired_.clear();
    }
    core_->startRender();
}

void Core3DRenderCore::renderScene() {
    core_->renderScene();
    viewProjection_.set(core_->getViewProjection().f);
}

void Core3DRenderCore::pause() { core_->pause(); }

void Core3DRenderCore::resume() { core_->resume(); }

void Core3DRenderCore::updateGlobalSceneScale(float scale) { core_->updateGlobalSceneScale(scale); }

void Core3DRenderCore::setRotate(bool rotate) { core_->setRotate(rotate); }

void Core3DRenderCore::cameraFieldOfViewChanged(float degrees) {
    core_->cameraFieldOfViewChanged(degrees);
}

void Core3DRenderCore::setCullingDistance(float distance) { core_->setCullingDistance(distance); }

void Core3DRenderCore::setDistanceBasedScalingParameters(float dbs, float dCutOffMin,
                                                         float dCutOffMax) {
    core_->setDistanceBasedScalingParameters(dbs, dCutOffMin, dCutOffMax);
}

void Core3DRenderCore::setGlobalSceneScale(float scale, bool followsPlatform) {
    core_->setGlobalSceneScale(scale, followsPlatform);
}

void Core3DRenderCore::forgetLastUsedProgram() {
    sdk_render_core::Program::lastUsedProgram = nullptr;
}

}  // namespace norvaso::sdk_core
