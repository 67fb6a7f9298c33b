// Fakes for the platform callbacks: a host over the services a test chooses, a camera module
// with cameras whose controls record what they were told.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"
#include "view/callbacks/platform_callback_host.h"

namespace norvaso::callbacks_testing {

// Controls of one camera: what it supports is set by the test; every set is recorded.
class FakeControls : public ios::iOSCameraControls {
  public:
    std::set<int> focusModes{0, 1, 2};
    std::set<int> torchModes{0, 1};
    bool pointsOfInterest = true;
    bool lensPosition = true;
    bool torchAvailable = true;
    float maxZoom = 4;

    // The device serialises its configuration: several engine threads may set at once.
    std::atomic<ios::FocusMode> focusMode{ios::FocusMode::ContinuousAutoFocus};
    std::atomic<float> zoom{1};
    std::atomic<float> lens{0.5f};
    std::vector<std::string> sets;

    static sdk::CallStatus status(bool ok) {
        return ok ? sdk::CallStatus::Success() : sdk::CallStatus(false, sdk::Error(1, "fake", "unsupported", nullptr, true));
    }
    void record(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        sets.push_back(what);
    }
    std::vector<std::string> recorded() {
        std::lock_guard<std::mutex> lock(mutex);
        return sets;
    }

    sdk::CallStatus isFocusModeSupported(ios::FocusMode mode) override {
        return status(focusModes.count(static_cast<int>(mode)) != 0);
    }
    sdk::CallStatus setFocusMode(ios::FocusMode mode) override {
        record("focusMode " + std::to_string(static_cast<int>(mode)));
        focusMode = mode;
        return status(true);
    }
    ios::FocusMode getFocusMode() override { return focusMode; }
    sdk::CallStatus isFocusPointOfInterestSupported() override { return status(pointsOfInterest); }
    sdk::CallStatus setFocusPointOfInterest(sdk::Point<int> p) override {
        record("focusPoint " + std::to_string(p.x) + "," + std::to_string(p.y));
        return status(true);
    }
    sdk::Point<int> getFocusPointOfInterest() override { return {0, 0}; }
    sdk::CallStatus isAutoFocusRangeRestrictionSupported() override { return status(false); }
    sdk::CallStatus setAutoFocusRangeRestriction(ios::AutoFocusRangeRestriction) override { return status(false); }
    ios::AutoFocusRangeRestriction getAutoFocusRangeRestriction() override { return ios::AutoFocusRangeRestriction::None; }
    sdk::CallStatus isLockedFocusModeWithLensPositionSupported() override { return status(lensPosition); }
    sdk::CallStatus setLockedFocusModeWithLensPosition(float position) override {
        record("lens " + std::to_string(position));
        lens = position;
        return status(true);
    }
    float getLockedLensPosition() override { return lens; }
    sdk::CallStatus isExposureModeSupported(ios::ExposureMode) override { return status(true); }
    sdk::CallStatus setExposureMode(ios::ExposureMode) override { return status(true); }
    ios::ExposureMode getExposureMode() override { return ios::ExposureMode::ContinuousAutoExposure; }
    sdk::CallStatus isExposurePointOfInterestSupported() override { return status(pointsOfInterest); }
    sdk::CallStatus setExposurePointOfInterest(sdk::Point<int> p) override {
        record("exposurePoint " + std::to_string(p.x) + "," + std::to_string(p.y));
        return status(true);
    }
    sdk::Point<int> getExposurePointOfInterest() override { return {0, 0}; }
    // Like the device: a factor below 1 or beyond the maximum is not supported (a NaN fails
    // neither comparison, which is why the callbacks refuse it first).
    sdk::CallStatus isZoomFactorSupported(float factor, bool) override { return status(!(factor < 1 || factor > maxZoom)); }
    float getMaximumZoomFactor(bool) override { return maxZoom; }
    sdk::CallStatus setZoomFactor(float factor, bool) override {
        record("zoom " + std::to_string(factor));
        zoom = factor;
        return status(true);
    }
    float getZoomFactor() override { return zoom; }
    sdk::CallStatus hasTorch() override { return status(torchAvailable); }
    sdk::CallStatus isTorchAvailable() override { return status(torchAvailable); }
    sdk::CallStatus isTorchActive() override { return status(false); }
    sdk::CallStatus isTorchModeSupported(ios::TorchMode mode) override {
        record("torchSupported " + std::to_string(static_cast<int>(mode)));
        return status(torchModes.count(static_cast<int>(mode)) != 0);
    }
    sdk::CallStatus setTorchMode(ios::TorchMode mode) override {
        record("torch " + std::to_string(static_cast<int>(mode)));
        return status(true);
    }
    ios::TorchMode getTorchMode() override { return ios::TorchMode::Off; }
    sdk::CallStatus isTorchLevelSupported(float) override { return status(true); }
    sdk::CallStatus setTorchLevel(float level) override {
        record("torchLevel " + std::to_string(level));
        return status(true);
    }
    float getTorchLevel() override { return 0; }

  private:
    std::mutex mutex;
};

// A camera that hands out its controls while `capturing`.
class FakeCamera : public ios::iOSCamera {
  public:
    FakeCamera(std::string id, sdk::CameraPosition position) : id_(std::move(id)), position_(position) {}
    const std::string& getId() const override { return id_; }
    sdk::CameraPosition getPosition() const override { return position_; }
    const ios::CameraFormatList& getAvailableFormats() const override { return formats_; }
    void setActiveFormat(apple::CameraFormat*) override {}
    apple::CameraFormat* getActiveFormat() const override { return nullptr; }
    const std::string& getLocalizedName() const override { return id_; }
    void requestCameraControls(const std::function<void(ios::iOSCameraControls&)>& controls,
                               const std::function<void(const sdk::Error&)>& error) override {
        if (capturing) {
            controls(fakeControls);
        } else {
            error(sdk::Error(1002, "com.norvaso.camera_controls", "not capturing", nullptr, true));
        }
    }
    std::atomic<bool> capturing{true};
    FakeControls fakeControls;

  private:
    std::string id_;
    sdk::CameraPosition position_;
    ios::CameraFormatList formats_;
};

class FakeCameraModule : public ios_sdk::NVCallbackCameraModule {
  public:
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    std::atomic<ios::iOSCamera*> active{nullptr};
    std::mutex mutex;
    std::vector<std::vector<int>> matchRequests;  // position, resolution, frame rate, mode

    ios::iOSCamera* getActiveCamera() const override { return active.load(); }
    void getAvailableCameras(const std::function<int(const ios::CameraList&)>& listed,
                             const std::function<void(const sdk::Error&)>&) override {
        ios::CameraList list;
        for (auto& camera : cameras) list.push_back(camera.get());
        listed(list);
    }
    void findCameraMatchingCharacteristics(int position, int resolution, int frameRate, int matchMode,
                                           const std::function<void(ios::iOSCamera*)>& found,
                                           const std::function<void(const sdk::Error&)>& failed) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            matchRequests.push_back({position, resolution, frameRate, matchMode});
        }
        for (auto& camera : cameras) {
            if (static_cast<int>(camera->getPosition()) == position) {
                found(camera.get());
                return;
            }
        }
        failed(sdk::Error(1005, "com.norvaso.camera_module", "no camera", nullptr, true));
    }
    sdk::CallStatus setActiveCamera(ios::iOSCamera* camera) override {
        active.store(camera);
        return sdk::CallStatus::Success();
    }
};

// A host over whatever services the test puts in; scripts go to a recording list (or nowhere
// once the web view is "released").
class FakeHost : public ios_sdk::NVPlatformCallbackHost {
  public:
    struct Touch {
        float x, y;
        bool touched;
    };

    std::atomic<bool> webViewPresent{true};
    std::pair<double, double> viewSize{320, 480};
    bool jsonDelegate = true;
    std::optional<ios::NVLabelRenderer::Size> labelSize;  // answered in place of a renderer
    std::shared_ptr<ios::NVLabelRenderer> labelRenderer;
    std::shared_ptr<ios::NVOpenInBrowserManager> browser;
    std::shared_ptr<ios::NVMediaPlayer> player;
    std::shared_ptr<ios::NVHTMLRendererManager> html;
    std::shared_ptr<ios::NVVideoDrawableManager> videos;
    std::shared_ptr<ios::NVMediaLoaderManager> loaders;
    std::shared_ptr<ios::NVUrlCache> cache;
    ios_sdk::NVCallbackCameraModule* camera = nullptr;
    std::shared_ptr<NVStartupConfiguration> startup;
    // Runs on the main thread inside each script evaluation (a test may check who runs it).
    std::function<void(const std::string&)> onScript;

    std::vector<std::string> scripts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return scripts_;
    }
    std::vector<Touch> touches() {
        std::lock_guard<std::mutex> lock(mutex_);
        return touches_;
    }
    std::vector<std::optional<Json::Value>> jsonObjects() {
        std::lock_guard<std::mutex> lock(mutex_);
        return json_;
    }
    std::atomic<int> jsonOffMain{0};

    bool callJavaScriptCode(const std::string& script) override {
        if (!webViewPresent) return false;
        if (onScript) onScript(script);
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.push_back(script);
        return true;
    }
    std::pair<double, double> currentSDKViewSize() override { return viewSize; }
    void setScreenWasTouchedAtPosition(float x, float y, bool touched) override {
        std::lock_guard<std::mutex> lock(mutex_);
        touches_.push_back({x, y, touched});
    }
    bool delegateReceivesJSONObjects() override { return jsonDelegate; }
    void deliverJSONObject(const std::optional<Json::Value>& object) override {
        if (!dispatch::MainQueue::isMainThread()) ++jsonOffMain;
        std::lock_guard<std::mutex> lock(mutex_);
        json_.push_back(object);
    }
    std::shared_ptr<ios::NVOpenInBrowserManager> openInBrowserManager() override { return browser; }
    std::shared_ptr<ios::NVMediaPlayer> mediaPlayer() override { return player; }
    std::optional<ios::NVLabelRenderer::Size> renderLabelText(const std::string& text,
                                                              const sdk_core::StyleOptionsFont& style,
                                                              void** storage) override {
        if (labelSize) return labelSize;
        if (!labelRenderer) return std::nullopt;
        return labelRenderer->renderText(text, style, storage);
    }
    std::shared_ptr<ios::NVHTMLRendererManager> htmlRendererManager() override { return html; }
    std::shared_ptr<ios::NVVideoDrawableManager> videoDrawableManager() override { return videos; }
    std::shared_ptr<ios::NVMediaLoaderManager> mediaLoaderManager() override { return loaders; }
    std::shared_ptr<ios::NVUrlCache> urlCache() override { return cache; }
    ios_sdk::NVCallbackCameraModule* cameraModule() override { return camera; }
    std::shared_ptr<NVStartupConfiguration> startupConfiguration() override { return startup; }
    std::string cacheDirectoryPath() override { return "/tmp/norvaso-callbacks-cache"; }

  private:
    std::mutex mutex_;
    std::vector<std::string> scripts_;
    std::vector<Touch> touches_;
    std::vector<std::optional<Json::Value>> json_;
};

// Runs the main loop on the calling thread until `done` or `timeout` passed.
template <typename Done>
bool pumpMainUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    dispatch::MainQueue::runUntil([&] { return done(); }, timeout);
    dispatch::drainMainQueue();
    return done();
}

}  // namespace norvaso::callbacks_testing
