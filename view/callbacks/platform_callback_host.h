#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ios/camera/ios_camera.h"
#include "platform/ios/camera/startup_configuration.h"

#include "platform/ios/camera/camera_module.h"
#include "platform/ios/media/html_drawable.h"
#include "platform/ios/media/label_renderer.h"
#include "platform/ios/media/media_player.h"
#include "platform/ios/media/open_in_browser_manager.h"
#include "platform/ios/media/video_drawable.h"
#include "platform/ios/net/media_loader_manager.h"
#include "platform/ios/net/url_cache.h"

namespace norvaso::ios_sdk {

// The camera module as the camera controls of a world reach it: the active camera, the
// cameras of the device, and a switch chosen by position, resolution and frame rate.
class NVCallbackCameraModule {
  public:
    virtual ~NVCallbackCameraModule() = default;
    // Null until the first successful switch.
    virtual ios::iOSCamera* getActiveCamera() const = 0;
    virtual void getAvailableCameras(const std::function<int(const ios::CameraList&)>& listed,
                                     const std::function<void(const sdk::Error&)>& failed) = 0;
    virtual void findCameraMatchingCharacteristics(int position, int resolution, int frameRate, int matchMode,
                                                   const std::function<void(ios::iOSCamera*)>& found,
                                                   const std::function<void(const sdk::Error&)>& failed) = 0;
    virtual sdk::CallStatus setActiveCamera(ios::iOSCamera* camera) = 0;
};

// The platform component's camera module, as the camera controls use it.
class NVComponentCameraModule : public NVCallbackCameraModule {
  public:
    explicit NVComponentCameraModule(ios::iOSCameraModule& module) : module_(module) {}
    ios::iOSCamera* getActiveCamera() const override { return module_.getActiveCamera(); }
    void getAvailableCameras(const std::function<int(const ios::CameraList&)>& listed,
                             const std::function<void(const sdk::Error&)>& failed) override {
        module_.getAvailableCameras(listed, failed);
    }
    void findCameraMatchingCharacteristics(int position, int resolution, int frameRate, int matchMode,
                                           const std::function<void(ios::iOSCamera*)>& found,
                                           const std::function<void(const sdk::Error&)>& failed) override {
        module_.findCameraMatchingCharacteristics(position, resolution, frameRate, matchMode, found, failed);
    }
    sdk::CallStatus setActiveCamera(ios::iOSCamera* camera) override { return module_.setActiveCamera(camera); }

  private:
    ios::iOSCameraModule& module_;
};

// What the platform callbacks reach of the AR view manager. Every service may be gone (null):
// then the forwarded call goes nowhere. The script, JSON and view operations are called on the
// main thread only; the service getters from any thread.
class NVPlatformCallbackHost {
  public:
    virtual ~NVPlatformCallbackHost() = default;

    // Main thread. False when there is no world web view (the script is dropped).
    virtual bool callJavaScriptCode(const std::string& script) = 0;
    // The view's size in points (0 x 0 before the first layout).
    virtual std::pair<double, double> currentSDKViewSize() = 0;
    virtual void setScreenWasTouchedAtPosition(float x, float y, bool touched) = 0;
    // Whether the view's delegate takes JSON objects; delivery is on the main thread.
    virtual bool delegateReceivesJSONObjects() = 0;
    virtual void deliverJSONObject(const std::optional<Json::Value>& object) = 0;

    virtual std::shared_ptr<ios::NVOpenInBrowserManager> openInBrowserManager() = 0;
    virtual std::shared_ptr<ios::NVMediaPlayer> mediaPlayer() = 0;
    // Draws a label's text into the engine's buffer (*storage); none without a label renderer.
    virtual std::optional<ios::NVLabelRenderer::Size> renderLabelText(const std::string& text,
                                                                      const sdk_core::StyleOptionsFont& style,
                                                                      void** storage) = 0;
    virtual std::shared_ptr<ios::NVHTMLRendererManager> htmlRendererManager() = 0;
    virtual std::shared_ptr<ios::NVVideoDrawableManager> videoDrawableManager() = 0;
    virtual std::shared_ptr<ios::NVMediaLoaderManager> mediaLoaderManager() = 0;
    virtual std::shared_ptr<ios::NVUrlCache> urlCache() = 0;
    // Valid for the duration of the calling operation; null without a platform component.
    virtual NVCallbackCameraModule* cameraModule() = 0;
    virtual std::shared_ptr<NVStartupConfiguration> startupConfiguration() = 0;
    virtual std::string cacheDirectoryPath() = 0;
};

}  // namespace norvaso::ios_sdk
