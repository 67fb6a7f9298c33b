#include "examples/ar_view.h"

#include <cstdint>
#include <vector>

#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/graphics/gl.h"
#include "examples/camera_projection.h"
#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/hardware_configuration.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/service_manager_worker.h"

namespace example {
namespace {

using namespace norvaso;
using sdk_render_core::RenderableInstance;

class NoServices : public universal_sdk::ServiceManagerWorker {
public:
    std::unique_ptr<universal_sdk::Service> instantiateService(const universal_sdk::ServiceIdentifier&,
                                                               universal_sdk::ServiceManager&) const override {
        return nullptr;
    }
};

// What the renderer asks of the scene engine: no touches, running, no calibration, no services,
// the device held still (the tracked content carries its own matrices).
class Host : public sdk_render_core::Core3DEngineHost {
public:
    Host() : hardware_(""), services_(worker_) {}
    bool wasScreenTouched() const override { return false; }
    const float* getLastScreenTouchLocation() override { return touch_; }
    int getRunState() const override { return 1; }
    sdk::CalibrationManager* getCalibrationManager() override { return nullptr; }
    universal_sdk::ServiceManager& getServiceManager() override { return services_; }
    universal_sdk::HardwareConfiguration& getHardwareConfiguration() override { return hardware_; }
    sdk::Matrix4 calculateOrientationMatrix() override { return {}; }

private:
    float touch_[2] = {0.5f, 0.5f};
    universal_sdk::HardwareConfiguration hardware_;
    NoServices worker_;
    universal_sdk::ServiceManager services_;
};

class ViewPlatform : public gameplay::Platform {
public:
    ViewPlatform(gameplay::Game* game, unsigned int width, unsigned int height)
        : Platform(game), width_(width), height_(height) {}
    unsigned int getDisplayWidth() override { return width_; }
    unsigned int getDisplayHeight() override { return height_; }

private:
    unsigned int width_, height_;
};

class ViewGame : public gameplay::Game {};

class Initialized : public sdk_render_core::Renderable3dModelInstanceInitializedListener {
public:
    void renderable3dModelInstanceInitialized() override {}
};

// The GL projection of the example's camera (640 x 480 pixels, y down) for a view of the same
// aspect, from where the camera model puts three points one metre ahead.
PVRTMat4 cameraProjection(float near, float far) {
    const sdk::Matrix4 identity;
    const auto centre = projected(identity, 0, 0, -1), right = projected(identity, 1, 0, -1),
               up = projected(identity, 0, 1, -1);
    const float fx = right[0] - centre[0], fy = centre[1] - up[1];
    PVRTMat4 p = PVRTMat4::Identity();
    for (float& f : p.f) f = 0;
    p.f[0] = 2 * fx / kFrameWidth;
    p.f[5] = 2 * fy / kFrameHeight;
    p.f[8] = 1 - 2 * centre[0] / kFrameWidth;
    p.f[9] = 2 * centre[1] / kFrameHeight - 1;
    p.f[10] = (far + near) / (near - far);
    p.f[11] = -1;
    p.f[14] = 2 * far * near / (near - far);
    return p;
}

}  // namespace

struct ArView::Scene {
    gpu::Context context;
    std::optional<gpu::ContextBracket> bracket;
    std::optional<gpu::OffscreenTarget> target;
    Host host;
    ViewGame game;
    std::unique_ptr<ViewPlatform> platform;
    std::unique_ptr<sdk_render_core::Core3DEngine> core;
    sdk_render_core::Texture cameraTexture, billboardTexture;
    std::unique_ptr<sdk_render_core::IMaterial> cameraMaterial, billboardMaterial;
    RenderableInstance* background = nullptr;
    RenderableInstance* billboard = nullptr;
    sdk_render_core::Renderable3dModelInstance* box = nullptr;
    Initialized boxInitialized;
    std::vector<std::uint32_t> rgba;
};

ArView::ArView(int width, int height) {
    auto made = gpu::Context::create(gpu::GlesVersion::Gles3);
    if (!made.isSuccess()) {
        error_ = "no OpenGL ES context: " + made.status.error.getMessage();
        return;
    }
    auto scene = std::make_unique<Scene>();
    scene->context = std::move(made.value);
    scene->bracket.emplace(scene->context);
    if (!scene->bracket->entered()) {
        error_ = scene->bracket->error().getMessage();
        return;
    }
    auto target = gpu::OffscreenTarget::create(width, height);
    if (!target.isSuccess()) {
        error_ = target.status.error.getMessage();
        return;
    }
    scene->target.emplace(std::move(target.value));
    scene->target->bind();  // the game takes it as its default framebuffer
    scene->platform = std::make_unique<ViewPlatform>(&scene->game, width, height);
    scene->game.setPlatform(scene->platform.get());
    scene->game.run();
    scene->core = std::make_unique<sdk_render_core::Core3DEngine>(scene->game, scene->host);
    scene->core->cameraFieldOfViewChanged(kFieldOfView);
    sdk_render_core::BillboardManager& billboards = *scene->core->getBillboardManager();
    sdk_render_core::MaterialManager& materials = *scene->core->getMaterialManager();

    // The camera picture: a quad over the whole view, drawn before every other billboard. It
    // lies at the near end of the depth range so that the occluders, which wrote depth before
    // it, do not cut holes into the picture (billboards write no depth).
    static int backgroundOwner = 0, billboardOwner = 0, boxOwner = 0;
    sdk_render_core::Billboard* background = billboards.createBillboard(&backgroundOwner);
    scene->cameraMaterial.reset(materials.createSingleTextureMaterialWithDefaultProgram(&scene->cameraTexture));
    background->material = scene->cameraMaterial.get();
    background->rotatesToCamera = false;
    scene->background = billboards.createRenderableInstance(1, *background, 0, &backgroundOwner, nullptr);
    scene->background->viewProjectionMatrix = PVRTMat4::Identity();
    scene->background->renderingOrder = -1;
    scene->background->setEnabled(true);

    // On the target: an orange billboard lying on it and a box occluder standing at its centre,
    // which hides the billboard's middle and shows the camera picture there.
    std::vector<std::uint32_t> orange(16, 0xFF0090F0u);
    scene->billboardTexture.importImageData(4, 4, orange.data(), false);
    sdk_render_core::Billboard* billboard = billboards.createBillboard(&billboardOwner);
    scene->billboardMaterial.reset(materials.createSingleTextureMaterialWithDefaultProgram(&scene->billboardTexture));
    billboard->material = scene->billboardMaterial.get();
    billboard->rotatesToCamera = false;
    billboard->opacity = 0.8f;
    billboard->width = billboard->height = 0.7f;
    scene->billboard = billboards.createRenderableInstance(2, *billboard, 0, &billboardOwner, nullptr);
    sdk_render_core::Renderable3dModel* box =
        scene->core->getModelManager()->createRenderableBox(0.3f, 0.3f, 0.3f, &boxOwner, true);
    box->rotatesToCamera = false;
    scene->box = scene->core->getModelManager()->createRenderableInstance(3, *box, scene->boxInitialized, 0, &boxOwner, 1);
    scene_ = std::move(scene);
}

ArView::~ArView() {
    if (scene_ && scene_->core) {
        scene_->core.reset();
        scene_->game.shutdown();
    }
}

bool ArView::valid() const { return scene_ != nullptr && scene_->core != nullptr; }

bool ArView::renderFrame(const Picture& picture, const norvaso::sdk::Matrix4* targetModelView,
                         const std::filesystem::path& png) {
    if (!valid() || picture.size() != static_cast<std::size_t>(kFrameWidth * kFrameHeight)) return false;
    Scene& s = *scene_;
    s.rgba.resize(picture.size());
    for (std::size_t i = 0; i < picture.size(); ++i)
        s.rgba[i] = 0xFF000000u | (std::uint32_t(picture[i]) << 16) | (std::uint32_t(picture[i]) << 8) | picture[i];
    if (!s.cameraTexture.importImageData(kFrameWidth, kFrameHeight, s.rgba.data(), false)) return false;
    // The texture is padded to powers of two with the picture in its top-left corner: the quad
    // is as much larger than the view, its top-left corner on the view's.
    auto& background = static_cast<sdk_render_core::Billboard&>(*s.background->getRenderable());
    background.width = 2.0f * static_cast<float>(s.cameraTexture.getWidth()) / kFrameWidth;
    background.height = 2.0f * static_cast<float>(s.cameraTexture.getHeight()) / kFrameHeight;
    s.background->setPosition(PVRTVec3(background.width / 2 - 1, 1 - background.height / 2, -0.999f));

    const bool tracked = targetModelView != nullptr;
    if (tracked) {
        const PVRTMat4 projection = cameraProjection(0.05f, 100.0f);
        const PVRTMat4 modelView(targetModelView->get());
        // The quad lies in its x-y plane; the target in its x-z plane.
        s.billboard->viewProjectionMatrix = projection * modelView * PVRTMat4::RotationX(1.5707964f);
        s.box->viewMatrix = modelView;
        s.box->locationModelMatrix = PVRTMat4::Identity();
        s.box->projectionMatrix = projection;
        s.box->updateFlags = 1;
    }
    s.billboard->setEnabled(tracked);
    s.box->setEnabled(tracked);

    s.target->bind();
    gameplay::gl().glClearColor(0, 0, 0, 1);
    gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    s.game.frame();
    s.core->startRender();
    s.core->renderScene();
    gpu::RgbaImage image;
    if (!s.target->readRgba(image).success) return false;
    return gpu::writePng(image, png.string()).success;
}

}  // namespace example
