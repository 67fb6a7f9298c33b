#pragma once

#include <GLES3/gl3.h>

#include <functional>
#include <memory>

#include "render/platform/camera/opengles_camera_frame_renderer.h"
#include "render/platform/rendering/opengl_state_restoration_helper.h"
#include "render/platform/rendering/opengles_rendering_parameters.h"
#include "render/platform/rendering/opengles_video_camera_system.h"
#include "render/platform/rendering/rendering_system_internal.h"

namespace norvaso::ios {

// What the OpenGL ES systems share: the camera background, the video camera system, the
// rendering plug-in modules of OpenGL ES and the GL state kept around the SDK's drawing.
class OpenGLESRenderingSystemInternal : public apple::RenderingSystemInternal {
public:
    explicit OpenGLESRenderingSystemInternal(sdk::OpenGLESRenderingAPI api);
    ~OpenGLESRenderingSystemInternal() override;

    std::shared_ptr<apple::VideoCameraSystem> createVideoCameraSystem(
        apple::AppleSystemResourceManager& resources) override;
    std::unique_ptr<universal_sdk::ManagedCameraFrameConverter> createManagedCameraFrameConverter()
        override;
    std::unique_ptr<universal_sdk::CameraFrameRendererDataSource>
    createDefaultCameraFrameRendererDataSource(universal_sdk::RuntimeParametersInternal& runtime,
                                               universal_sdk::CameraParametersInternal& camera) override;
    universal_sdk::CameraFrameRenderer* getCameraFrameRenderer() override {
        return cameraFrameRenderer_.get();
    }
    void connect(sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
                 apple::AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    void disconnect() override;
    sdk::CallStatus start() override { return sdk::CallStatus::Success(); }
    void render() override {}
    void stop() override {}
    void addOpenGLESRenderingPluginModule(sdk::OpenGLESRenderingPluginModule* module) override {
        modules_.add(module);
    }
    // The modules added and not removed.
    std::set<sdk::OpenGLESRenderingPluginModule*> getOpenGLESRenderingPluginModules() const {
        return modules_.modules();
    }
    void removeOpenGLESRenderingPluginModule(sdk::OpenGLESRenderingPluginModule* module) override {
        modules_.remove(module);
    }
    virtual OpenGLESRenderingParametersInternal& getOpenGLESRenderingParametersInternal() = 0;

    std::shared_ptr<OpenGLESVideoCameraSystem> getVideoCameraSystem() const {
        return videoCamera_.system;
    }

protected:
    // A bucket over the input-plug-in ring; prepareRender on every module, then render on every
    // one, under the set's lock.
    void renderPluginModules();
    std::shared_ptr<OpenGLESVideoCameraSystemConnector> connector() const {
        return videoCamera_.connector;
    }

    universal_sdk::CameraParametersInternal* cameraParameters_ = nullptr;
    universal_sdk::RuntimeParametersInternal* runtimeParameters_ = nullptr;
    std::unique_ptr<universal_sdk::OpenGLESCameraFrameRenderer> cameraFrameRenderer_;
    universal_sdk::OpenGLStateRestorationHelper stateRestoration_;

private:
    sdk::OpenGLESRenderingAPI openGLESRenderingAPI_;
    OpenGLESVideoCamera videoCamera_;
    apple::RenderingPluginModuleSet<sdk::OpenGLESRenderingPluginModule> modules_;
};

// Drives nothing: hands the host the update and draw handlers that run the SDK's frame.
class ExternalOpenGLESRenderer : public apple::Renderer {
public:
    ExternalOpenGLESRenderer(sdk::NorvasoPlatformComponent& component,
                             apple::AppleCameraModuleInternal& cameraModule,
                             ExternalOpenGLESRenderingParametersInternal& parameters)
        : component_(component), parameters_(parameters) {
        (void)cameraModule;
    }
    std::function<void()> getExternalUpdateHandler();
    std::function<void()> getExternalDrawHandler();

private:
    sdk::NorvasoPlatformComponent& component_;
    ExternalOpenGLESRenderingParametersInternal& parameters_;
};

// Renders into the host's OpenGL ES context when the host calls its handlers: into the bound
// framebuffer, or only the camera frame into the host's texture.
class ExternalOpenGLESRenderingSystemInternal : public OpenGLESRenderingSystemInternal {
public:
    ExternalOpenGLESRenderingSystemInternal(
        sdk::OpenGLESRenderingAPI api,
        std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource);
    ~ExternalOpenGLESRenderingSystemInternal() override;

    universal_sdk::RenderingParametersInternal& getRenderingParametersInternal() override {
        return parameters_;
    }
    OpenGLESRenderingParametersInternal& getOpenGLESRenderingParametersInternal() override {
        return parameters_;
    }
    ExternalOpenGLESRenderingParametersInternal& getExternalOpenGLESRenderingParametersInternal() {
        return parameters_;
    }
    void connect(sdk::NorvasoPlatformComponent& component, apple::AppleSystemResourceManager& resources,
                 apple::AppleCameraModuleInternal& cameraModule,
                 universal_sdk::CameraParametersInternal& camera,
                 universal_sdk::RuntimeParametersInternal& runtime,
                 universal_sdk::TrackingParametersInternal& tracking) override;
    void resume() override {}
    void suspend() override {}
    void render() override;
    void stop() override;

    // Null before connect.
    std::function<void()> getExternalUpdateHandler();
    std::function<void()> getExternalDrawHandler();
    void setRenderDestination(ExternalOpenGLESRenderDestination destination) {
        parameters_.setRenderDestination(destination);
    }
    void currentContextDies();
    void newContextAvailable();
    void storeCameraFrameRenderingOpenGLStates() {
        stateRestoration_.storeCameraFrameRenderingOpenGLStates();
    }
    void loadCameraFrameRenderingOpenGLStates() {
        stateRestoration_.loadCameraFrameRenderingOpenGLStates();
    }
    std::weak_ptr<ExternalOpenGLESRenderer> getRenderer() const { return renderer_; }
    GLuint framebufferObject() const { return framebuffer_; }

private:
    long processedFrameId() const;
    // False when the texture could not complete the framebuffer: the frame ends.
    bool renderCameraFrameIntoTexture();

    universal_sdk::TrackingParametersInternal* trackingParameters_ = nullptr;
    std::shared_ptr<apple::ExternalOpenGLESRenderingDataSource> dataSource_;
    std::shared_ptr<ExternalOpenGLESRenderer> renderer_;
    ExternalOpenGLESRenderingParametersInternal parameters_;
    GLuint framebuffer_ = 0;
};

}  // namespace norvaso::ios
