#pragma once

#include <memory>
#include <vector>

#include "render/scene/core/core_3d_engine.h"
#include "scene/core/engine_participants.h"
#include "sdk/foundation/matrix4.h"

namespace gameplay {
class Game;
}

namespace norvaso::sdk_core {

// The render core of the product: the scene engine's view of the real scene renderer
// (`Core3DEngine`), which it owns for its whole life. Every call goes straight to the renderer;
// the adapter only translates types. The engine's observers join the renderer's own observer
// list (where the trackables register too), so each frame tells them in registration order
// under the renderer's recursive observer lock; an observer may add or remove observers from
// inside its call.
//
// Threads: as the renderer's. The frame (startRender, renderScene) runs on the render thread
// under the engine lock, and the setters' callers hold the same lock; the observer list has a
// lock of its own.
class Core3DRenderCore : public SceneRenderCore {
public:
    // `game` gives the renderer its platform (display size) and viewport; `engine` (the scene
    // engine) its touches, run state, hardware configuration and device orientation.
    Core3DRenderCore(gameplay::Game& game, sdk_render_core::Core3DEngineHost& engine);
    ~Core3DRenderCore() override;
    Core3DRenderCore(const Core3DRenderCore&) = delete;
    Core3DRenderCore& operator=(const Core3DRenderCore&) = delete;

    void addObserver(SceneRenderObserver& observer) override;
    void removeObserver(SceneRenderObserver& observer) override;
    void calculateClickRay(ClickRay& ray) override;
    bool isRadarClickTriggerActive() override;
    bool wasRadarClicked(ScenePoint3& a, ScenePoint3& b) override;
    void startRender() override;
    void renderScene() override;
    void pause() override;
    void resume() override;
    void updateGlobalSceneScale(float scale) override;
    void setRotate(bool rotate) override;
    void cameraFieldOfViewChanged(float degrees) override;
    void setCullingDistance(float distance) override;
    void setDistanceBasedScalingParameters(float dbs, float dCutOffMin, float dCutOffMax) override;
    void setGlobalSceneScale(float scale, bool followsPlatform) override;
    void forgetLastUsedProgram() override;
    const sdk::Matrix4& getViewProjectionMatrix() const override { return viewProjection_; }
    sdk_render_core::Core3DEngine* getCore3DEngine() override { return core_.get(); }

private:
    // Hands the renderer's observer calls to one scene observer.
    class ObserverLink : public Core3DEngineObserver {
    public:
        explicit ObserverLink(SceneRenderObserver& target) : target_(target) {}
        void renderSceneForEye(int eye) override { target_.renderSceneForEye(eye); }
        void renderScene() override { target_.renderScene(); }
        SceneRenderObserver& target() const { return target_; }

    private:
        SceneRenderObserver& target_;
    };

    std::unique_ptr<sdk_render_core::Core3DEngine> core_;
    // Guarded by the renderer's observer mutex. A link removed during the renderer's walk may
    // be the one being called: it is kept in `retired_` until the next frame starts.
    std::vector<std::unique_ptr<ObserverLink>> links_;
    std::vector<std::unique_ptr<ObserverLink>> retired_;
    // The renderer's view-projection of the last rendered frame (render thread, engine lock).
    sdk::Matrix4 viewProjection_;
};

}  // namespace norvaso::sdk_core
