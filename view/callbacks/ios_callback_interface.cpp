#include "view/callbacks/ios_callback_interface.h"

#include <json/reader.h>

#include <cmath>
#include <set>
#include <sstream>

#include "platform/ios/base/console.h"
#include "platform/ios/base/device_info.h"
#include "platform/ios/base/thread_coordinator.h"
#include "platform/ios/base/type_converter.h"
#include "view/media/color_manager.h"

namespace norvaso::ios_sdk {

namespace {

void logRefused(const std::string& what) { ios::consoleLog("Norvaso SDK: refused " + what); }

}  // namespace

iOSCallbackInterface::iOSCallbackInterface(std::shared_ptr<NVPlatformCallbackHost> host)
    : host_(std::move(host)) {}

iOSCallbackInterface::~iOSCallbackInterface() {
    operationQueue_.cancelAllOperations();
    {
        // A running operation waiting for the main thread is let go: the main thread may be the
        // one destroying this object, and its block finds nothing to do once it runs.
        std::lock_guard<std::mutex> lock(hopState_->mutex);
        hopState_->closing = true;
    }
    hopState_->changed.notify_all();
    operationQueue_.waitUntilAllOperationsAreFinished();
}

std::string iOSCallbackInterface::wrapScript(const std::string& script) {
    return "setTimeout(function(){" + script + "},0)";
}

ios::FocusMode iOSCallbackInterface::convertFocusMode(sdk::CameraFocusMode mode) {
    switch (mode) {
        case sdk::CameraFocusMode::Once: return ios::FocusMode::AutoFocus;
        case sdk::CameraFocusMode::Continuous: return ios::FocusMode::ContinuousAutoFocus;
        case sdk::CameraFocusMode::Off: return ios::FocusMode::Locked;
    }
    return ios::FocusMode::AutoFocus;
}

sdk::CameraFocusMode iOSCallbackInterface::convertFocusMode(ios::FocusMode mode) {
    switch (mode) {
        case ios::FocusMode::AutoFocus: return sdk::CameraFocusMode::Once;
        case ios::FocusMode::ContinuousAutoFocus: return sdk::CameraFocusMode::Continuous;
        case ios::FocusMode::Locked: return sdk::CameraFocusMode::Off;
    }
    return sdk::CameraFocusMode::Continuous;
}

void iOSCallbackInterface::waitUntilQueuedOperationsFinished() const {
    operationQueue_.waitUntilAllOperationsAreFinished();
}

void iOSCallbackInterface::queuedHop(std::function<void(NVPlatformCallbackHost&)> work, bool wait) const {
    if (dispatch::MainQueue::isMainThread()) {
        work(*host_);
        return;
    }
    std::weak_ptr<NVPlatformCallbackHost> weakHost = host_;
    std::shared_ptr<HopState> state = hopState_;
    operationQueue_.addOperation([weakHost, state, work = std::move(work), wait]() mutable {
        auto done = std::make_shared<bool>(false);
        dispatch::MainQueue::queue().async([weakHost, state, done, work = std::move(work)] {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (!state->closing) {
                    // The host stays alive while this object does; closing is set before it goes.
                    if (auto host = weakHost.lock()) work(*host);
                }
                *done = true;
            }
            state->changed.notify_all();
        });
        if (!wait) return;
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return *done || state->closing; });
    });
}

void iOSCallbackInterface::withCameraControls(const std::function<void(ios::iOSCameraControls&)>& work) const {
    NVCallbackCameraModule* module = host_->cameraModule();
    if (!module) return;
    ios::iOSCamera* camera = module->getActiveCamera();
    if (!camera) return;
    camera->requestCameraControls(work, [](const sdk::Error&) {});
}

// Logging, scripts, touch and device facts.

void iOSCallbackInterface::platform_log(int logLevel, const std::string& message) const {
    ios::consoleLog("Norvaso SDK: (" + std::to_string(logLevel) + "): " + message);
}

void iOSCallbackInterface::platform_callJavaScript(std::string script) const {
    queuedHop([wrapped = wrapScript(script)](NVPlatformCallbackHost& host) { host.callJavaScriptCode(wrapped); },
              true);
}

void iOSCallbackInterface::platform_injectJavaScriptAPI(const std::string& api) const {
    queuedHop([api](NVPlatformCallbackHost& host) { host.callJavaScriptCode(api); }, true);
}

void iOSCallbackInterface::platform_onClick(float x, float y) const {
    const auto [width, height] = host_->currentSDKViewSize();
    const float fx = x * static_cast<float>(1.0 / width);
    const float fy = y * static_cast<float>(1.0 / height);
    // Before the first layout the view has no size: the fractions would be inf or NaN.
    if (!(width > 0) || !(height > 0) || !std::isfinite(fx) || !std::isfinite(fy)) {
        logRefused("a click outside a laid-out view");
        return;
    }
    host_->setScreenWasTouchedAtPosition(x * (1.0f / static_cast<float>(width)),
                                         y * (1.0f / static_cast<float>(height)), true);
}

float iOSCallbackInterface::platform_getGlobalSceneScalingFactor() const {
    return static_cast<float>(NVFiOSDeviceInfo::deviceSpecificGlobalScalingFactor());
}

std::string iOSCallbackInterface::platform_getPlatformName() const { return kPlatformName; }

std::string iOSCallbackInterface::platform_getDeviceIdentifier() const { return NVFiOSDeviceInfo::fullDeviceName(); }

std::string iOSCallbackInterface::getDeviceName() const { return NVFiOSDeviceInfo::fullDeviceName(); }

std::string iOSCallbackInterface::getPathToCacheDirectory() const { return host_->cacheDirectoryPath(); }

void iOSCallbackInterface::platform_pauseRendering() const {}
void iOSCallbackInterface::platform_resumeRendering() const {}

long iOSCallbackInterface::benchmark_UsedMainMemory() const { return -1; }

// Camera controls: used only while the camera captures, inline, each set after its check.

void iOSCallbackInterface::platform_setFlashlightEnabled(bool enabled) const {
    const ios::TorchMode mode = enabled ? ios::TorchMode::On : ios::TorchMode::Off;
    withCameraControls([mode](ios::iOSCameraControls& controls) {
        if (controls.isTorchModeSupported(mode).success) controls.setTorchMode(mode);
    });
}

bool iOSCallbackInterface::platform_isFlashlightAvailable() const {
    bool available = false;
    withCameraControls([&](ios::iOSCameraControls& controls) { available = controls.isTorchAvailable().success; });
    return available;
}

void iOSCallbackInterface::platform_SetCameraPosition(sdk::CameraPosition position) const {
    NVCallbackCameraModule* module = host_->cameraModule();
    if (!module) return;
    const auto configuration = host_->startupConfiguration();
    const int resolution = apple::TypeConverter::resolutionFromDeviceResolution(
        configuration ? static_cast<int>(configuration->captureDeviceResolution()) : 0);
    const capture::CMTime rate = configuration ? configuration->targetFrameRate() : capture::CMTime{};
    const int frameRate = apple::TypeConverter::cameraFrameRateFromCMTime(apple::CMTime{rate.value, rate.timescale});
    module->findCameraMatchingCharacteristics(
        static_cast<int>(position), resolution, frameRate, 1,
        [module](ios::iOSCamera* camera) { module->setActiveCamera(camera); }, [](const sdk::Error&) {});
}

sdk::CameraPosition iOSCallbackInterface::platform_GetCameraPosition() const {
    NVCallbackCameraModule* module = host_->cameraModule();
    ios::iOSCamera* camera = module ? module->getActiveCamera() : nullptr;
    return camera ? camera->getPosition() : sdk::CameraPosition::Unspecified;
}

std::vector<sdk::CameraPosition> iOSCallbackInterface::platform_GetAvailableCameraPositions() const {
    std::set<int> positions;
    if (NVCallbackCameraModule* module = host_->cameraModule()) {
        module->getAvailableCameras(
            [&](const ios::CameraList& cameras) {
                for (ios::iOSCamera* camera : cameras) {
                    if (camera) positions.insert(static_cast<int>(camera->getPosition()));
                }
                return 0;
            },
            [](const sdk::Error&) {});
    }
    std::vector<sdk::CameraPosition> result;
    for (int position : positions) result.push_back(static_cast<sdk::CameraPosition>(position));
    return result;
}

void iOSCallbackInterface::platform_SetCameraFocusMode(sdk::CameraFocusMode mode) const {
    const ios::FocusMode platformMode = convertFocusMode(mode);
    withCameraControls([platformMode](ios::iOSCameraControls& controls) {
        if (controls.isFocusModeSupported(platformMode).success) controls.setFocusMode(platformMode);
    });
}

sdk::CameraFocusMode iOSCallbackInterface::platform_GetCameraFocusMode() const {
    sdk::CameraFocusMode mode = sdk::CameraFocusMode::Continuous;
    withCameraControls([&](ios::iOSCameraControls& controls) { mode = convertFocusMode(controls.getFocusMode()); });
    return mode;
}

std::vector<sdk::CameraFocusMode> iOSCallbackInterface::platform_GetAvailableCameraFocusModes() const {
    std::vector<sdk::CameraFocusMode> modes;
    withCameraControls([&](ios::iOSCameraControls& controls) {
        if (controls.isFocusModeSupported(ios::FocusMode::ContinuousAutoFocus).success) {
            modes.push_back(sdk::CameraFocusMode::Continuous);
        }
        if (controls.isFocusModeSupported(ios::FocusMode::AutoFocus).success) modes.push_back(sdk::CameraFocusMode::Once);
        if (controls.isFocusModeSupported(ios::FocusMode::Locked).success) modes.push_back(sdk::CameraFocusMode::Off);
    });
    return modes;
}

bool iOSCallbackInterface::platform_isCameraManualFocusAvailable() const {
    bool available = false;
    withCameraControls([&](ios::iOSCameraControls& controls) {
        available = controls.isLockedFocusModeWithLensPositionSupported().success;
    });
    return available;
}

void iOSCallbackInterface::platform_SetCameraManualFocusDistance(float distance) const {
    if (!std::isfinite(distance)) {
        logRefused("a lens position that is not finite");
        return;
    }
    withCameraControls([distance](ios::iOSCameraControls& controls) {
        if (controls.isLockedFocusModeWithLensPositionSupported().success) {
            controls.setLockedFocusModeWithLensPosition(distance);
        }
    });
}

float iOSCallbackInterface::platform_GetCameraManualFocusDistance() const {
    float distance = 0;
    withCameraControls([&](ios::iOSCameraControls& controls) { distance = controls.getLockedLensPosition(); });
    return distance;
}

void iOSCallbackInterface::platform_SetFocusPointOfInterest(sdk::Point<int> point) const {
    withCameraControls([point](ios::iOSCameraControls& controls) {
        if (controls.isFocusPointOfInterestSupported().success) controls.setFocusPointOfInterest(point);
    });
}

void iOSCallbackInterface::platform_SetExposurePointOfInterest(sdk::Point<int> point) const {
    withCameraControls([point](ios::iOSCameraControls& controls) {
        if (controls.isExposurePointOfInterestSupported().success) controls.setExposurePointOfInterest(point);
    });
}

void iOSCallbackInterface::platform_SetCameraZoomLevel(float level) const {
    if (!std::isfinite(level)) {
        logRefused("a zoom level that is not finite");
        return;
    }
    withCameraControls([level](ios::iOSCameraControls& controls) {
        if (controls.isZoomFactorSupported(level, true).success) controls.setZoomFactor(level, true);
    });
}

float iOSCallbackInterface::platform_GetCameraZoomLevel() const {
    float zoom = 0;
    withCameraControls([&](ios::iOSCameraControls& controls) { zoom = controls.getZoomFactor(); });
    return zoom;
}

float iOSCallbackInterface::platform_GetCameraMaxZoomLevel() const {
    float zoom = 0;
    withCameraControls([&](ios::iOSCameraControls& controls) { zoom = controls.getMaximumZoomFactor(true); });
    return zoom;
}

// Messages to the application, browser, full-screen video and labels.

void iOSCallbackInterface::platform_forwardJSONObject(const std::string& json) const {
    std::optional<Json::Value> object;
    {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        Json::Value value;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // The reader throws past its nesting limit (a world can send any depth): no object then,
        // as for any text that does not read.
        try {
            if (reader->parse(json.data(), json.data() + json.size(), &value, &errors)) object = std::move(value);
        } catch (const Json::Exception&) {
        }
    }
    if (!host_->delegateReceivesJSONObjects()) return;
    std::weak_ptr<NVPlatformCallbackHost> weakHost = host_;
    NVThreadCoordinator::performBlockOnMainThread(
        [weakHost, object = std::move(object)] {
            if (auto host = weakHost.lock()) host->deliverJSONObject(object);
        },
        1);
}

void iOSCallbackInterface::context_OpenInBrowser(const std::string& url, bool forceNativeBrowser) const {
    auto browser = host_->openInBrowserManager();
    if (!browser) return;
    std::optional<std::string> target;
    if (!url.empty()) target = url;
    NVThreadCoordinator::performBlockOnMainThread(
        [browser, target, forceNativeBrowser] { browser->openUrlInBrowser(target, forceNativeBrowser); }, 1);
}

void iOSCallbackInterface::context_StartVideoPlayer(const std::string& uri) const {
    auto player = host_->mediaPlayer();
    if (!player) return;
    NVThreadCoordinator::performBlockOnMainThread([player, uri] { player->playVideoWithUrl(uri); }, 1);
}

void iOSCallbackInterface::label_drawText(const std::string& text, const sdk_core::StyleOptionsFont& style,
                                          void* buffer, int& height, int& width) const {
    void* storage = buffer;
    const auto drawn = host_->renderLabelText(text, style, &storage);
    if (!drawn) return;
    const ios::NVLabelRenderer::Size size = *drawn;
    // The renderer's sizes are bounded by its largest font; still, a size no int holds is none.
    auto truncated = [](double value) {
        if (!(value >= 0) || value >= 2147483647.0) return 0;
        return static_cast<int>(value);
    };
    height = truncated(size.height);
    width = truncated(size.width);
}

// Sounds: inline.

int iOSCallbackInterface::audio_Play(const std::string& uri) const {
    auto player = host_->mediaPlayer();
    return player ? static_cast<int>(player->playAudioWithUrl(uri)) : 0;
}

int iOSCallbackInterface::audio_PlayLoop(const std::string& uri, int times) const {
    auto player = host_->mediaPlayer();
    return player ? static_cast<int>(player->playAudioWithUrl(uri, times)) : 0;
}

int iOSCallbackInterface::audio_InstantPlay(const std::string& uri) const {
    auto player = host_->mediaPlayer();
    return player ? static_cast<int>(player->playInstantAudioWithUrl(uri)) : 0;
}

int iOSCallbackInterface::audio_InstantPlayLoop(const std::string& uri, int times) const {
    auto player = host_->mediaPlayer();
    return player ? static_cast<int>(player->playInstantAudioWithUrl(uri, times)) : 0;
}

void iOSCallbackInterface::audio_LoadUrl(const std::string& uri) const {
    if (auto loaders = host_->mediaLoaderManager()) loaders->loadAudioResourceForURL(uri);
}

void iOSCallbackInterface::audio_Stop(int sound) const {
    if (auto player = host_->mediaPlayer()) player->stopAudioWithID(sound);
}

void iOSCallbackInterface::audio_Pause(int sound) const {
    if (auto player = host_->mediaPlayer()) player->pauseAudioWithID(sound);
}

void iOSCallbackInterface::audio_Resume(int sound) const {
    if (auto player = host_->mediaPlayer()) player->resumeAudioWithID(sound);
}

void iOSCallbackInterface::audio_Destroy(const std::string& uri) const {
    if (auto cache = host_->urlCache()) cache->removeObjectForUrl(uri);
}

// HTML drawables: colours converted here, the work on the main thread.

void iOSCallbackInterface::htmlRenderer_CreateWithUri(long id, const std::string& uri, unsigned width,
                                                      unsigned height, const std::string& backgroundColor) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    const auto color = view::NVColorManager::colorWithHexString(backgroundColor);
    NVThreadCoordinator::performBlockOnMainThread(
        [manager, id, uri, width, height, color] { manager->createHTMLDrawableWithUri(id, uri, width, height, color); },
        1);
}

void iOSCallbackInterface::htmlRenderer_CreateWithHtml(long id, const std::string& html, unsigned width,
                                                       unsigned height, const std::string& backgroundColor) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    const auto color = view::NVColorManager::colorWithHexString(backgroundColor);
    NVThreadCoordinator::performBlockOnMainThread(
        [manager, id, html, width, height, color] {
            manager->createHTMLDrawableWithHtml(id, html, width, height, color);
        },
        1);
}

void iOSCallbackInterface::htmlRenderer_SetViewportSize(long id, unsigned width, unsigned height) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    NVThreadCoordinator::performBlockOnMainThread([manager, id, width, height] { manager->setViewportSize(width, height, id); },
                                                  1);
}

void iOSCallbackInterface::htmlRenderer_UpdateTransformation(long id, const PVRTMat4& matrix, float distance,
                                                             float opacity) const {
    ios::NVTransform3D transform{};
    for (int i = 0; i < 16; ++i) transform[i] = static_cast<double>(matrix.f[i]);
    queuedHop(
        [transform, distance, opacity, id](NVPlatformCallbackHost& host) {
            if (auto manager = host.htmlRendererManager()) manager->updateTransformation(transform, distance, opacity, id);
        },
        false);
}

void iOSCallbackInterface::htmlRenderer_SetHidden(long id) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    NVThreadCoordinator::performBlockOnMainThread([manager, id] { manager->setHTMLDrawableHidden(id); }, 1);
}

void iOSCallbackInterface::htmlRenderer_Destroy(long id) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    NVThreadCoordinator::performBlockOnMainThread([manager, id] { manager->destroyHTMLDrawable(id); }, 1);
}

void iOSCallbackInterface::htmlRenderer_EvaluateJs(long id, const std::string& script) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    NVThreadCoordinator::performBlockOnMainThread([manager, id, script] { manager->evaluateJavaScript(script, id); }, 1);
}

void iOSCallbackInterface::htmlRenderer_SetBackground(long id, const std::string& color) const {
    auto manager = host_->htmlRendererManager();
    if (!manager) return;
    const auto converted = view::NVColorManager::colorWithHexString(color);
    NVThreadCoordinator::performBlockOnMainThread([manager, id, converted] { manager->setBackgroundColor(converted, id); },
                                                  1);
}

// Video drawables.

void iOSCallbackInterface::videoDrawable_createVideoTexture(long id, const std::string& uri) const {
    // The manager's answer is not the engine's business: a refused drawable reports its error.
    if (auto manager = host_->videoDrawableManager()) manager->createVideoDrawableWithDrawableId(id, &uri);
}

void iOSCallbackInterface::videoDrawable_play(long id, int times) const {
    auto manager = host_->videoDrawableManager();
    if (!manager) return;
    NVThreadCoordinator::performBlockOnMainThread([manager, id, times] { manager->playVideoDrawable(id, times); }, 1);
}

void iOSCallbackInterface::videoDrawable_pause(long id) const {
    if (auto manager = host_->videoDrawableManager()) manager->pauseVideoDrawable(id);
}

void iOSCallbackInterface::videoDrawable_resume(long id) const {
    if (auto manager = host_->videoDrawableManager()) manager->resumeVideoDrawable(id);
}

void iOSCallbackInterface::videoDrawable_stop(long id) const {
    if (auto manager = host_->videoDrawableManager()) manager->stopVideoDrawable(id);
}

void iOSCallbackInterface::videoDrawable_destroy(long id) const {
    if (auto manager = host_->videoDrawableManager()) manager->destroyVideoDrawable(id);
}

}  // namespace norvaso::ios_sdk
