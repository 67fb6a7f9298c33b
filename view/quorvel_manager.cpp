#include "view/quorvel_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "engine3d/base/file_system.h"
#include "platform/shims/eagl/eagl_context.h"
#include "platform/ios/base/logging_core.h"
#include "platform/ios/base/console.h"
#include "view/camera_conversions.h"
#include "view/quorvel_media_services.h"
#include "platform/ios/component/ios_component.h"
#include "platform/ios/media/media_player.h"
#include "platform/ios/media/video_drawable.h"
#include "platform/ios/net/media_loader_manager.h"
#include "platform/ios/net/url_cache.h"
#include "platform/shims/media/audio_session.h"
#include "platform/shims/foundation/bundle.h"
#include "platform/shims/webview/gtk_web_view.h"
#include "scene/bridge/quorvel_service_manager_worker.h"
#include "render/scene/core/core_3d_engine.h"
#include "scene/bridge/universal_core_bridge_plugin.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/objects/touch_receptionist.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "sdk/foundation/logging_manager.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/plugin_manager.h"
#include "view/web/url_request.h"
#include "view/layout_manager.h"
#include "view/location/ios_location_interface.h"
#include "view/manager_callback_host.h"
#include "view/quorvel_view.h"
#include "view/touch_normalization.h"
#include "view/web/bridge.h"
#include "view/web/quorvel_web_view.h"

using norvaso::foundation::PlatformError;
using norvaso::ios::NVMediaLoaderManager;

namespace {

std::mutex environmentMutex;
NVQuorvelManagerEnvironment& sharedEnvironment() {
    static NVQuorvelManagerEnvironment environment;
    return environment;
}

// YES, true, a number other than 0 (as the platform reads a boolean from a text).
bool environmentVariableAsBool(const char* name) {
    const auto value = norvaso::foundation::ProcessInfo::environmentValue(name);
    if (!value || value->empty()) return false;
    const char first = (*value)[0];
    if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
    return std::atoi(value->c_str()) != 0;
}

PlatformError publicAPIUsageError(long code, const std::string& description) {
    Json::Value info(Json::objectValue);
    info[PlatformError::kLocalizedDescriptionKey] = description;
    return PlatformError("com.norvaso.quorvel.PublicAPIUsage", code, info);
}

constexpr int kStartRefusedCode = 995;
constexpr const char* kStartRefusedDescription =
    "NVQuorvelView initiated a view controller presentation that is not finished. NVQuorvelView is not "
    "visible and was therefore not started. Wait for the view controller presentation to end and call "
    "-start: again.";

}  // namespace

// The manager as its web view and bridge see it.
class NVQuorvelManager::WebViewLink : public NVQuorvelWebViewManager {
  public:
    explicit WebViewLink(NVQuorvelManager& manager) : manager_(manager) {}
    NVACSGCDQueueManager& gcdQueueManager() override { return *manager_.gcdQueueManager(); }
    NVInterfaceRequestReceiver* interfaceRequestReceiver() override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto* quorvel = manager_.quorvel();
        if (quorvel == nullptr) return nullptr;
        if (!receiver_) {
            receiver_ = std::make_unique<NVSceneEngineRequestReceiver>(
                quorvel->getEngine().getInterfaceReceptionist());
        }
        return receiver_.get();
    }
    NVQuorvelBridge* bridge() override { return manager_.quorvelBridge(); }
    NVQuorvelViewPanelDelegate* viewDelegate() override {
        auto view = manager_.quorvelView();
        return view ? view->panelDelegate() : nullptr;
    }
    std::string quorvelVersion() override { return NVQuorvelManager::quorvelVersion(); }
    void dropEngine() {
        std::lock_guard<std::mutex> lock(mutex_);
        receiver_.reset();
    }

  private:
    NVQuorvelManager& manager_;
    std::mutex mutex_;
    std::unique_ptr<NVSceneEngineRequestReceiver> receiver_;
};

// The manager as the media services see it: they hold it weakly, and it goes with the manager.
class NVQuorvelManager::MediaLink : public norvaso::ios::NVMediaManagerLink {
  public:
    // The media services are made first: their engine interfaces are kept for the link's life.
    explicit MediaLink(NVQuorvelManager& manager)
        : manager_(&manager),
          audio_(manager.mediaServices_ ? manager.mediaServices_->audioEngineInterface() : nullptr),
          video_(manager.mediaServices_ ? manager.mediaServices_->videoEngineInterface() : nullptr) {}
    std::shared_ptr<norvaso::ios::NVAudioEngineInterface> audioInterface() override { return audio_; }
    std::shared_ptr<norvaso::ios::NVVideoEngineInterface> videoInterface() override { return video_; }
    std::shared_ptr<NVACSGCDQueueManager> gcdQueueManager() override {
        return manager_->gcdQueueManager();
    }
    void runOnMainThreadSync(const std::function<void()>& block) override {
        norvaso::dispatch::Queue::main().sync(block);
    }
    bool isRunning() override { return manager_->isQuorvelRunning(); }

    // The view delegate's answers about presenting the framework's own controllers.
    std::optional<bool> presentViewController(const std::shared_ptr<norvaso::uikit::UIViewController>& controller) override {
        auto [view, delegate] = viewAndDelegate();
        if (!delegate || !delegate->presentViewController) return std::nullopt;
        return delegate->presentViewController(controller, *view);
    }
    std::shared_ptr<norvaso::uikit::UIViewController> presentingViewController() override {
        auto [view, delegate] = viewAndDelegate();
        if (!delegate || !delegate->presentingViewControllerForViewControllerPresentation) return nullptr;
        return delegate->presentingViewControllerForViewControllerPresentation(*view);
    }
    void willPresentViewController(const std::shared_ptr<norvaso::uikit::UIViewController>& presented,
                                   const std::shared_ptr<norvaso::uikit::UIViewController>& presenting) override {
        auto [view, delegate] = viewAndDelegate();
        if (delegate && delegate->willPresentViewController) delegate->willPresentViewController(*view, presented, presenting);
    }
    std::optional<bool> shouldPresentViewControllerAnimated(
        const std::shared_ptr<norvaso::uikit::UIViewController>& controller) override {
        auto [view, delegate] = viewAndDelegate();
        if (!delegate || !delegate->shouldPresentViewControllerAnimated) return std::nullopt;
        return delegate->shouldPresentViewControllerAnimated(*view, controller);
    }
    void didPresentViewController(const std::shared_ptr<norvaso::uikit::UIViewController>& presented,
                                  const std::shared_ptr<norvaso::uikit::UIViewController>& presenting) override {
        auto [view, delegate] = viewAndDelegate();
        if (delegate && delegate->didPresentViewController) delegate->didPresentViewController(*view, presented, presenting);
    }
    std::shared_ptr<norvaso::uikit::UIViewController> topMostPresentedViewController() override {
        auto controller = norvaso::uikit::UIViewController::keyWindowRootViewController();
        while (controller && controller->presentedViewController()) controller = controller->presentedViewController();
        return controller;
    }
    std::optional<norvaso::foundation::Bundle> mainBundle() override {
        const std::string path = manager_->environment_.mainBundlePath;
        if (path.empty()) return std::nullopt;
        auto bundle = norvaso::foundation::Bundle::bundleWithPath(path);
        if (!bundle.isSuccess()) return std::nullopt;
        return bundle.value;
    }
    void stop() override {
        auto manager = manager_;
        norvaso::dispatch::Queue::main().sync([manager] { manager->stop(); });
    }

  private:
    std::pair<std::shared_ptr<NVQuorvelView>, std::shared_ptr<NVQuorvelViewDelegate>> viewAndDelegate() const {
        auto view = manager_->quorvelView();
        if (!view) return {nullptr, nullptr};
        return {view, view->delegate.lock()};
    }
    NVQuorvelManager* manager_;
    const std::shared_ptr<norvaso::ios::NVAudioEngineInterface> audio_;
    const std::shared_ptr<norvaso::ios::NVVideoEngineInterface> video_;
};

void NVQuorvelManager::setEnvironment(NVQuorvelManagerEnvironment environment) {
    std::lock_guard<std::mutex> lock(environmentMutex);
    sharedEnvironment() = std::move(environment);
}

NVQuorvelManagerEnvironment NVQuorvelManager::environment() {
    std::lock_guard<std::mutex> lock(environmentMutex);
    return sharedEnvironment();
}

std::string NVQuorvelManager::quorvelVersion() {
    return norvaso::sdk_core::QuorvelBuildVersion();
}

std::shared_ptr<NVSDKBuildInformation> NVQuorvelManager::SDKBuildInformation() {
    return std::make_shared<NVSDKBuildInformation>(norvaso::sdk::NorvasoUniversalSDK::getBuildInformation());
}

std::shared_ptr<NVQuorvelManager> NVQuorvelManager::create(const std::shared_ptr<NVQuorvelView>& view) {
    std::shared_ptr<NVQuorvelManager> manager(new NVQuorvelManager());
    manager->construct(view);
    return manager;
}

void NVQuorvelManager::trace(const std::string& step) const {
    if (environment_.trace) environment_.trace(step);
}

void NVQuorvelManager::installTrackingPlugins() {
    // Without the tracking plug-ins' makers the SDK object has no tracker manager, and a world's
    // image, instant and object trackers would be made as nothing, without a word. Image
    // targets and collections load from the application bundle as well as from the defaults.
    const std::string bundle = environment_.mainBundlePath;
    norvaso::universal_sdk::NorvasoUniversalSDKInternal& sdk =
        norvaso::universal_sdk::NorvasoUniversalSDKAccess::internalOf(*universalSDK_);
    sdk.setComputerVisionServiceMaker(norvaso::universal_sdk::computerVisionServiceMaker());
    sdk.setTrackerManagerMaker([bundle](norvaso::universal_sdk::SDKInterface& owner,
                                        norvaso::universal_sdk::ResourceManager& resources,
                                        norvaso::universal_sdk::CalibrationManagerInternal& calibration) {
        if (!bundle.empty()) {
            std::vector<std::string> roots = resources.getLocalFileRoots();
            if (std::find(roots.begin(), roots.end(), bundle) == roots.end()) roots.push_back(bundle);
            resources.setLocalFileRoots(std::move(roots));
        }
        return norvaso::universal_sdk::trackerManagerMaker()(owner, resources, calibration);
    });
    if (!bundle.empty()) {
        ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
        if (std::find(settings.loadRoots.begin(), settings.loadRoots.end(), bundle) == settings.loadRoots.end()) {
            settings.loadRoots.push_back(bundle);
            ostrel::setDatasetFileSettings(std::move(settings));
        }
    }
}

void NVQuorvelManager::construct(const std::shared_ptr<NVQuorvelView>& view) {
    environment_ = environment();
    // 1. The view, weakly; the held world loads.
    quorvelView_ = view;
    cachedQuorvelWorlLoadRequests_.reserve(1);

    // 2. Logging: the first live view makes the process's logging manager.
    createdLoggingManager_ = norvaso::common_code::LoggingManager::createInstance([] {
        const std::string name = "NorvasoSDK";
        return std::make_unique<norvaso::common_code::iOSConsoleWriter>(name.c_str());
    });
    trace("logging");

    // 3. A second live view is only reported.
    auto& core = NVLoggingCore::sharedLoggingCore();
    if (environmentVariableAsBool(kDisableDeallocValidationVariable)) {
        core.logNicelyFormattedMessage(NVLoggingMessage::loggingMessageForType(2).get());
        if (!createdLoggingManager_) {
            core.logNicelyFormattedMessage(NVLoggingMessage::loggingMessageForType(3).get());
        }
    } else if (!createdLoggingManager_) {
        core.logNicelyFormattedMessage(NVLoggingMessage::loggingMessageForType(3).get(), [] {
            norvaso::ios::consoleLog(kDisableDeallocValidationHint);
        });
    }

    // 4. The draw handler holds the manager weakly: the render loop may outlive it briefly.
    std::weak_ptr<NVQuorvelManager> weak = weak_from_this();
    quorvelOpenGLESRenderingDataSource_ = std::make_shared<norvaso::ios::QuorvelOpenGLESRenderingDataSource>(
        [weak](double timestamp, double duration) {
            if (auto manager = weak.lock()) manager->renderFrame(timestamp, duration);
        });
    trace("rendering data source");

    // 5. The platform component with the SDK-owned OpenGL ES rendering system.
    auto dataSource = quorvelOpenGLESRenderingDataSource_;
    iOSComponent_ = std::make_shared<norvaso::sdk::iOSComponent>(
        [this, dataSource](norvaso::ios::iOSComponentConfiguration& configuration) {
            quorvelOpenGLESRenderingSystem_ = configuration.createInternalOpenGLESRenderingSystem(
                norvaso::sdk::OpenGLESRenderingAPI::OpenGLES2, dataSource, true);
        });
    trace("platform component");

    // 6. The SDK object.
    universalSDK_ = std::make_shared<norvaso::sdk::NorvasoUniversalSDK>(iOSComponent_);
    installTrackingPlugins();
    trace("sdk");

    // 7. Platform callbacks.
    iOSCallbackInterface_ = environment_.makePlatformCallbacks ? environment_.makePlatformCallbacks(*this)
                                                               : norvaso::ios_sdk::makeiOSCallbackInterface(*this);
    trace("platform callbacks");

    // 8. Location.
    iOSLocationInterface_ = std::make_shared<norvaso::ios::iOSLocationInterface>();
    trace("location");

    // 9. The scene engine's workers.
    quorvelServiceManagerWorker_ =
        std::make_unique<norvaso::sdk_core::QuorvelServiceManagerWorker>(iOSLocationInterface_);
    quorvelResourceManagerWorker_ =
        std::make_unique<norvaso::sdk_core::QuorvelResourceManagerWorker>(NVNorvasoSDK::cacheDirectoryPath());
    trace("workers");

    // 10. The bridge plug-in, and with it the scene engine (monoscopic).
    bridgePlugin_ = std::make_shared<norvaso::sdk_core::UniversalCoreBridgePlugin>(
        iOSComponent_, *universalSDK_, *iOSCallbackInterface_, *quorvelServiceManagerWorker_,
        *quorvelResourceManagerWorker_, "", environment_.sceneClock);
    // The runtime's plug-in manager pauses and resumes the engine with the SDK object and hands
    // it the device's orientation: unregistered, the engine would stay paused (its renderer
    // never makes its programs) and no world would ever be drawn.
    const norvaso::sdk::CallStatus joined = universalSDK_->getPluginManager().addPlugin(bridgePlugin_);
    if (!joined.success) {
        norvaso::ios::consoleLog("The scene engine could not join the SDK: " + joined.error.getMessage());
    }
    trace("bridge plugin");

    // 11. The service worker gets the engine's callback interface.
    quorvelServiceManagerWorker_->setCallbackInterface(&quorvel()->getEngine().getCallbackInterface());

    // 12. The 3D engine's platform.
    iOSRenderPlatform_ = std::make_unique<norvaso::ios_sdk::iOSRenderPlatform>(*this);
    quorvel()->setPlatform(iOSRenderPlatform_.get());
    trace("render platform");

    // 13-16. Permissions, configuration, errors.
    authorizationRequestManager_ = std::make_unique<NVAuthorizationRequestManager>(environment_.permissionStore);
    const norvaso::quartzcore::CGRect frame = view ? view->frame() : norvaso::quartzcore::CGRect{};
    configuration_ = std::make_unique<NVSDKConfiguration>(frame.size);
    norvaso::ios_sdk::processInfoDictionaryForQuorvelManager(*this, environment_.mainBundlePath);
    trace("configuration");

    // 17-18. Layout and the world's web view, which the layout puts into the AR view.
    quorvelLayoutManager_ = std::make_unique<NVQuorvelViewLayoutManager>(*this);
    webViewLink_ = std::make_shared<WebViewLink>(*this);
    const norvaso::quartzcore::CGRect bounds = view ? view->bounds() : norvaso::quartzcore::CGRect{};
    const int width = static_cast<int>(bounds.size.width);
    const int height = static_cast<int>(bounds.size.height);
    std::shared_ptr<norvaso::webview::WebViewBackend> backend =
        environment_.makeWebViewBackend ? environment_.makeWebViewBackend(width, height)
                                        : std::shared_ptr<norvaso::webview::WebViewBackend>(
                                              norvaso::webview::GtkWebView::create(width, height));
    quorvelWebView_ = std::make_unique<NVQuorvelWebView>(width, height, webViewLink_.get(), std::move(backend),
                                                         environment_.webContent);
    quorvelWebView_->privateDelegate = this;
    quorvelLayoutManager_->setWebView(&quorvelWebView_->view());
    trace("web view");

    // 19. The JavaScript bridge.
    quorvelBridge_ = std::make_unique<NVQuorvelBridge>(quorvelWebView_.get(), webViewLink_.get());
    quorvelBridge_->lane().setRequestObserver(environment_.bridgeRequestObserver);
    trace("bridge");

    // 20. Media services, reaching the manager through a weak link.
    mediaServices_ = NVQuorvelMediaServices::create(*this);
    mediaLink_ = std::make_shared<MediaLink>(*this);
    quorvelMediaPlayer_ = norvaso::ios::NVMediaPlayer::create(mediaLink_);
    screenshotManager_ = environment_.makeScreenshotManager
                             ? environment_.makeScreenshotManager(*this, quorvelOpenGLESRenderingSystem_)
                             : NVQuorvelMediaServices::makeScreenshotManager(*this, quorvelOpenGLESRenderingSystem_);
    if (screenshotManager_) screenshotManager_->delegate = weak_from_this();
    videoDrawableManager_ = norvaso::ios::NVVideoDrawableManager::create(mediaLink_);
    std::weak_ptr<norvaso::ios::NVMediaManagerLink> link = mediaLink_;
    quorvelMediaLoaderManager_ = std::make_shared<NVMediaLoaderManager>(
        [link](const std::shared_ptr<NVMediaLoaderManager>& loaders, const std::string& url) {
            return std::make_shared<norvaso::ios::NVQuorvelAudioLoader>(loaders, url, link);
        });
    trace("media services");

    // 21-22.
    quorvelLayoutManager_->verifyInitialQuorvelLayoutAndStructure();
    configuration_->setCurrentSDKViewSize(bounds.size);
}

NVQuorvelManager::~NVQuorvelManager() {
    // 1-2. Out of the view tree; the view is gone or going.
    trace("teardown");
    if (locationAuthorizationObserver_) {
        norvaso::foundation::NotificationCenter::defaultCenter().removeObserver(locationAuthorizationObserver_);
    }
    if (quorvelLayoutManager_) quorvelLayoutManager_->setWebView(nullptr);
    quorvelView_.reset();
    if (webViewLink_) webViewLink_->dropEngine();
    if (mediaServices_) mediaServices_->detach();
    // The render loop must not run a frame into the engine while it goes.
    isQuorvelRunning_.store(false);
    if (quorvelBridge_) quorvelBridge_->close();
    // A request the bridge queue runs now (a world's huge label takes a while) still uses the
    // engine and the bridge: it ends before they go. Nothing on that queue waits for this thread.
    if (auto requests = gcdQueueManager()->queueWithIdentifier(NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier)) {
        requests->sync([] {});
    }
    // 3. The scene engine, then the SDK object. The 3D engine's start is undone first, with the
    // render loop stopped and the view's context current here, or its GL objects and animation
    // controller would be left behind.
    if (runCalled_.load() && bridgePlugin_) {
        // The context goes with the render loop: taken before the loop stops.
        const auto context = quorvelOpenGLESRenderingSystem_ ? quorvelOpenGLESRenderingSystem_->getCurrentContext()
                                                              : nullptr;
        if (universalSDK_ && universalSDK_->isRunning()) universalSDK_->stop();
        // A stopped view has no context any more, and its GL objects went with it; the 3D
        // engine's start is still undone (its animation controller and state are on the heap),
        // with no view context current, so its GL calls reach no other context's objects.
        const auto previous = norvaso::eagl::EAGLContext::currentContext();
        if (norvaso::eagl::EAGLContext::setCurrentContext(context)) {
            bridgePlugin_->getQuorvel().shutdown();
            norvaso::eagl::EAGLContext::setCurrentContext(previous);
        }
    }
    // Out of the plug-in manager first: the engine goes with the plug-in here, as before the SDK.
    if (bridgePlugin_ && universalSDK_) {
        universalSDK_->getPluginManager().removePlugin(bridgePlugin_->getIdentifier());
    }
    bridgePlugin_.reset();
    trace("release bridge plugin");
    universalSDK_.reset();
    trace("release sdk");
    // 4.
    iOSCallbackInterface_.reset();
    trace("delete platform callbacks");
    quorvelServiceManagerWorker_.reset();
    trace("delete service worker");
    quorvelResourceManagerWorker_.reset();
    trace("delete resource worker");
    iOSRenderPlatform_.reset();
    trace("delete render platform");
    // 5.
    norvaso::common_code::LoggingManager::destroyInstance();
    trace("logging");
    // 6.
    if (quorvelMediaLoaderManager_) quorvelMediaLoaderManager_->cancelAllRequests(false);
    // 7. The rest; the component, the rendering system and its data source last.
    quorvelBridge_.reset();
    videoDrawableManager_.reset();
    quorvelMediaPlayer_.reset();
    quorvelMediaLoaderManager_.reset();
    mediaServices_.reset();
    quorvelWebView_.reset();
    quorvelLayoutManager_.reset();
    iOSLocationInterface_.reset();
    iOSComponent_.reset();
    trace("release platform component");
    quorvelOpenGLESRenderingSystem_.reset();
    trace("release rendering system");
    quorvelOpenGLESRenderingDataSource_.reset();
    trace("release rendering data source");
}

std::shared_ptr<norvaso::ios::NVMediaManagerLink> NVQuorvelManager::mediaLink() const {
    return mediaLink_;
}

norvaso::sdk_core::Quorvel* NVQuorvelManager::quorvel() const {
    return bridgePlugin_ ? &bridgePlugin_->getQuorvel() : nullptr;
}

bool NVQuorvelManager::start(std::shared_ptr<NVQuorvelStartupConfiguration> configuration,
                             bool authorizeRestrictedAPIs, Completion completion) {
    // 1. The render view goes under the web view.
    if (auto renderView = quorvelOpenGLESRenderingSystem_->getEAGLView()) {
        quorvelLayoutManager_->setRenderView(renderView);
    }
    // 2. Not while one of the framework's own controllers is on screen.
    if (configuration_->isPresentingInternalViewController) {
        if (completion) completion(false, publicAPIUsageError(kStartRefusedCode, kStartRefusedDescription));
        isQuorvelRunning_.store(false);
        return false;
    }
    // 3-4.
    internalStartupConfiguration_ = configuration;
    const norvaso::capture::CMTime frameRate =
        configuration ? configuration->targetFrameRate() : norvaso::capture::CMTime{};
    quorvelOpenGLESRenderingSystem_->setPreferredFramesPerSecond(
        static_cast<std::uint32_t>(frameRate.timescale > 0 ? frameRate.timescale : 0));
    // 5. Location updates.
    const NVQuorvelStartupConfiguration defaults;
    iOSLocationInterface_->setLocationUpdateConfiguration(
        std::make_shared<NVQuorvelLocationConfiguration>(configuration ? *configuration : defaults));
    // 6. The camera wished for.
    namespace convert = nv_view_conversions;
    const int position = convert::cameraPositionFromNative(configuration ? configuration->captureDevicePosition() : 0);
    const int resolution =
        convert::cameraResolutionFromDeviceResolution(configuration ? configuration->captureDeviceResolution() : 0);
    const int cameraFrameRate = convert::cameraFrameRateFromTime(frameRate);
    // 7. Camera switches reach the delegate.
    auto& cameraModule = iOSComponent_->getInternal().getCameraModule();
    std::weak_ptr<NVQuorvelManager> weak = weak_from_this();
    cameraModule.getCameraParameters().addCameraPositionChangedHandler(
        reinterpret_cast<unsigned long>(this), [weak](norvaso::sdk::CameraPosition newPosition) {
            auto manager = weak.lock();
            if (!manager) return;
            auto view = manager->quorvelView();
            if (!view) return;
            auto delegate = view->delegate.lock();
            if (delegate && delegate->didSwitchToActiveCaptureDevicePosition) {
                delegate->didSwitchToActiveCaptureDevicePosition(
                    *view, nv_view_conversions::nativeCameraPosition(static_cast<int>(newPosition)));
            }
        });
    // 8. Camera selection; failures reach only the debug delegate.
    auto self = shared_from_this();
    cameraModule.findCameraMatchingCharacteristics(
        position, resolution, cameraFrameRate, 1,
        [self, &cameraModule](norvaso::ios::iOSCamera* camera) {
            const norvaso::sdk::CallStatus status = cameraModule.setActiveCamera(camera);
            if (!status) self->reportCameraError(1004, "Unable to select camera with given parameters.", &status.error);
        },
        [self](const norvaso::sdk::Error& error) {
            self->reportCameraError(1003, "Unable to find matching camera to switch to.", &error);
        });
    // 9. Sounds play with the mute switch on.
    if (configuration && configuration->overrideHardwareMuteSwitch) {
        norvaso::media::AudioSession::sharedInstance().setCategory(norvaso::media::AVAudioSessionCategoryPlayback);
    }
    // 10. Permissions.
    if (authorizeRestrictedAPIs) {
        auto view = quorvelView();
        const unsigned long features = view ? view->requiredFeatures : 0;
        // A request already running takes this call's completion too: the first answer starts
        // the view once, and every waiting start is completed.
        authorizationRequestManager_->requestRestrictedAppleiOSSDKAPIAuthorization(
            NVAuthorizationRequestManager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(features),
            [weak, completion](bool success, const std::optional<PlatformError>& error) {
                auto manager = weak.lock();
                if (!manager) return;
                if (success) {
                    if (manager->isQuorvelRunning()) {
                        if (completion) completion(true, std::nullopt);
                    } else {
                        manager->internalStart(completion);
                    }
                    return;
                }
                manager->isQuorvelRunning_.store(false);
                if (completion) completion(false, error);
                auto view = manager->quorvelView();
                if (!view) return;
                auto delegate = view->delegate.lock();
                if (delegate && delegate->didFailToAuthorizeRestrictedAppleiOSSDKAPIs) {
                    delegate->didFailToAuthorizeRestrictedAppleiOSSDKAPIs(*view, error.value_or(PlatformError()));
                }
            });
    } else {
        internalStart(completion);
    }
    return isQuorvelRunning_.load();
}

void NVQuorvelManager::reportCameraError(int code, const std::string& message,
                                         const norvaso::sdk::Error* underlying) {
    auto view = quorvelView();
    if (!view) return;
    auto debugDelegate = view->debugDelegate.lock();
    if (!debugDelegate || !debugDelegate->didEncounterInternalError) return;
    const norvaso::sdk::Error error(code, "com.norvaso.js_sdk.capture_manager", message,
                                    underlying ? std::make_unique<norvaso::sdk::Error>(*underlying) : nullptr,
                                    false);
    debugDelegate->didEncounterInternalError(*view, nv_view_conversions::nativeError(error));
}

void NVQuorvelManager::internalStart(Completion completion) {
    // 1. The front camera is shown mirrored from the first frame on.
    if (internalStartupConfiguration_ && internalStartupConfiguration_->captureDevicePosition() == 2) {
        quorvel()->getEngine().setCameraMirrored(true);
    }
    // 2. The SDK object, keeping the camera running.
    std::optional<norvaso::sdk::Error> startError;
    universalSDK_->start(
        [](norvaso::sdk::StartupConfiguration& configuration) {
            configuration.setEnsureRunningCameraOnStartup(true);
        },
        [&startError](bool success, std::unique_ptr<norvaso::sdk::Error> error) {
            if (success) return;
            startError = error ? *error : norvaso::sdk::Error(0, "", "", nullptr, true);
            std::cout << "Unable to start universal_core. Reason: " << startError->getFormattedDescription()
                      << "\n";
            std::cout.flush();
        });
    // 3-5.
    videoDrawableManager_->recoverFromBackground(quorvelOpenGLESRenderingSystem_->getCurrentContext());
    startBridge();
    quorvelMediaLoaderManager_->resumeCanceledRequests();
    // 6. A failed SDK start is a failed start: the caller and the debug delegate hear of it.
    if (startError) {
        isQuorvelRunning_.store(false);
        const PlatformError error = nv_view_conversions::nativeError(*startError);
        if (auto view = quorvelView()) {
            auto debugDelegate = view->debugDelegate.lock();
            if (debugDelegate && debugDelegate->didEncounterInternalError) {
                debugDelegate->didEncounterInternalError(*view, error);
            }
        }
        if (completion) completion(false, error);
        return;
    }
    isQuorvelRunning_.store(true);
    if (completion) completion(true, std::nullopt);
}

void NVQuorvelManager::stop() {
    isQuorvelRunning_.store(false);
    stopBridge();
    videoDrawableManager_->prepareForBackground();
    quorvelWebView_->cancelLoadRequest();
    universalSDK_->stop();
    quorvelMediaLoaderManager_->cancelAllRequests(true);
    norvaso::ios::NVUrlCache::instance()->freeMemoryCache();
}

void NVQuorvelManager::startBridge() {
    if (!quorvelBridge_) return;
    quorvelBridge_->open();
    bridgeQueue_ = gcdQueueManager()->queueWithIdentifier(NVGCDQueueIdentifier_JavaScriptBridgeQueueIdentifier);
}

void NVQuorvelManager::stopBridge() {
    if (!quorvelBridge_) return;
    quorvelBridge_->close();
    bridgeQueue_.reset();
}

void NVQuorvelManager::renderFrame(double timestamp, double duration) {
    if (!isQuorvelRunning_.load()) return;
    auto* game = quorvel();
    if (game == nullptr) return;
    if (!runCalled_.load()) {
        game->run();
        runCalled_.store(true);
    }
    videoDrawableManager_->updateVideoDrawablesForNextFrameAtTime(timestamp, duration);
    game->frame();
}

std::shared_ptr<NVNavigation> NVQuorvelManager::loadQuorvelWorldFromURL(const std::optional<std::string>& url,
                                                                       bool authorizeRestrictedAPIs) {
    configuration_->quorvelWorldURL = url;
    if (!url) {
        const PlatformError error = publicAPIUsageError(1010, "The given Quorvel World URL is nil.");
        if (sdkDelegate) {
            sdkDelegate->didFailToLoadAugmentedRealityExperienceWithNavigation(
                std::make_shared<NVNavigation>(std::nullopt), error);
        }
        return nullptr;
    }
    auto navigation = quorvelWebView_->prepareForNavigationWithURL(url);
    if (!authorizeRestrictedAPIs) {
        loadQuorvelWorldNow(*url);
        return navigation;
    }
    auto view = quorvelView();
    const unsigned long features = view ? view->requiredFeatures : 0;
    std::weak_ptr<NVQuorvelManager> weak = weak_from_this();
    const std::string target = *url;
    authorizationRequestManager_->requestRestrictedAppleiOSSDKAPIAuthorization(
        NVAuthorizationRequestManager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(features),
        [weak, target](bool success, const std::optional<PlatformError>& error) {
            auto manager = weak.lock();
            if (!manager) return;
            if (success) {
                manager->loadQuorvelWorldNow(target);
                return;
            }
            auto view = manager->quorvelView();
            if (!view) return;
            auto delegate = view->delegate.lock();
            if (delegate && delegate->didFailToAuthorizeRestrictedAppleiOSSDKAPIs) {
                delegate->didFailToAuthorizeRestrictedAppleiOSSDKAPIs(*view, error.value_or(PlatformError()));
            }
        });
    return navigation;
}

void NVQuorvelManager::loadQuorvelWorldNow(const std::string& url) {
    cleanQuorvelCamAndWebView();
    quorvelWebView_->loadRequest(NVURLRequestWithURLAugmentedRealityExperienceRequestType(
        url, std::string(NVAugmentedRealityRequestTypeExternal), quorvelVersion()));
}

void NVQuorvelManager::reloadQuorvelWorld() {
    auto view = quorvelView();
    const unsigned long features = view ? view->requiredFeatures : 0;
    std::weak_ptr<NVQuorvelManager> weak = weak_from_this();
    authorizationRequestManager_->requestRestrictedAppleiOSSDKAPIAuthorization(
        NVAuthorizationRequestManager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(features),
        [weak](bool success, const std::optional<PlatformError>&) {
            auto manager = weak.lock();
            if (manager && success) manager->quorvelWebView_->reloadCurrentNavigationURL();
        });
}

void NVQuorvelManager::loadQuorvelWorldRequest(const NVURLRequest& request, int locationAuthorizationStatus) {
    if (locationAuthorizationStatus >= 3) {
        quorvelWebView_->loadRequest(request);
        return;
    }
    if (!locationAuthorizationObserver_) {
        std::weak_ptr<NVQuorvelManager> weak = weak_from_this();
        locationAuthorizationObserver_ = norvaso::foundation::NotificationCenter::defaultCenter().addObserver(
            NVLocationManagerDidChangeLocationAuthorizationStatusNotification, nullptr, &norvaso::dispatch::Queue::main(),
            [weak](const norvaso::foundation::Notification& notification) {
                if (auto manager = weak.lock()) manager->didReceivedLocationAuthorizationDidChangedNotification(&notification);
            });
    }
    cachedQuorvelWorlLoadRequests_.push_back(request);
    configuration_->hasToInjectDelayedLocationUpdates = true;
}

void NVQuorvelManager::didReceivedLocationAuthorizationDidChangedNotification(
    const norvaso::foundation::Notification* notification) {
    if (notification != nullptr && notification->userInfo.isObject() &&
        notification->userInfo.isMember(kNVAuthorizationStatusKey) &&
        notification->userInfo[kNVAuthorizationStatusKey].isInt()) {
        const int status = notification->userInfo[kNVAuthorizationStatusKey].asInt();
        configuration_->setLocationAuthorizationStatus(status);
        if (status > 2) {
            const std::vector<NVURLRequest> held = std::move(cachedQuorvelWorlLoadRequests_);
            cachedQuorvelWorlLoadRequests_.clear();
            for (const NVURLRequest& request : held) loadQuorvelWorldNow(request.url);
            return;
        }
    }
    const std::vector<NVURLRequest> held = cachedQuorvelWorlLoadRequests_;
    NVLoggingCore::sharedLoggingCore().logNicelyFormattedMessage(NVLoggingMessage::loggingMessageForType(0).get(),
                                                                 [held] {
                                                                     std::string text = "Affected URL's: ";
                                                                     for (const NVURLRequest& request : held) {
                                                                         text += "\n\tURL: " + request.url;
                                                                     }
                                                                     norvaso::ios::consoleLog(text);
                                                                 });
}

void NVQuorvelManager::cleanQuorvelCamAndWebView() {
    if (auto* game = quorvel()) {
        auto& engine = game->getEngine();
        norvaso::sdk_core::EngineLockGuard guard(engine);
        engine.destroyAll();
    }
    quorvelWebView_->loadEmptyPage();
}

void NVQuorvelManager::callJavaScript(const std::string& script) {
    quorvelWebView_->callJavaScriptCode(script);
}

void NVQuorvelManager::injectLocation(double latitude, double longitude, double altitude, double accuracy) {
    NVLocation location;
    location.latitude = latitude;
    location.longitude = longitude;
    location.altitude = altitude;
    location.horizontalAccuracy = accuracy;
    location.verticalAccuracy = accuracy;
    location.timestamp = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    iOSLocationInterface_->getLocationManager()->simulateLocation(std::make_shared<const NVLocation>(location));
}

void NVQuorvelManager::setUseInjectedLocation(bool use) {
    auto& manager = *iOSLocationInterface_->getLocationManager();
    if (use) {
        manager.stopUpdatingLocation();
    } else {
        const NVQuorvelStartupConfiguration defaults;
        const NVQuorvelStartupConfiguration& configuration =
            internalStartupConfiguration_ ? *internalStartupConfiguration_ : defaults;
        manager.startUpdatingLocation(configuration.desiredLocationAccuracy, configuration.desiredLocationDistanceFilter);
    }
    manager.setShouldSimulateLocation(use);
}

bool NVQuorvelManager::isUsingInjectedLocation() const {
    return iOSLocationInterface_->getLocationManager()->shouldSimulateLocation();
}

// The renderer's frame reads the culling distance on the render thread under the engine lock:
// the view's calls take it too.
void NVQuorvelManager::setCullingDistance(float distance) {
    auto* game = quorvel();
    if (game == nullptr) return;
    norvaso::sdk_core::EngineLockGuard guard(game->getEngine());
    auto* core = game->getEngine().getRenderCore() != nullptr ? game->getEngine().getRenderCore()->getCore3DEngine()
                                                              : nullptr;
    if (core != nullptr) core->setCullingDistance(distance);
}

float NVQuorvelManager::cullingDistance() const {
    auto* game = quorvel();
    if (game == nullptr) return 0.0f;
    norvaso::sdk_core::EngineLockGuard guard(game->getEngine());
    auto* core = game->getEngine().getRenderCore() != nullptr ? game->getEngine().getRenderCore()->getCore3DEngine()
                                                              : nullptr;
    return core != nullptr ? core->getCullingDistance() : 0.0f;
}

void NVQuorvelManager::clearCaches() {
    if (auto* game = quorvel()) game->getEngine().getResourceManager().clearCache();
    norvaso::ios::NVUrlCache::instance()->freeMemoryCache();
}

bool NVQuorvelManager::registerPlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin,
                                      std::optional<PlatformError>* error) {
    const norvaso::sdk::CallStatus status = universalSDK_->getPluginManager().addPlugin(plugin);
    if (!status.success && error != nullptr) {
        *error = publicAPIUsageError(status.error.getCode(), status.error.getMessage());
    }
    return status.success;
}

bool NVQuorvelManager::removePlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin) {
    return plugin && removeNamedPlugin(plugin->getIdentifier());
}

bool NVQuorvelManager::removeNamedPlugin(const std::string& identifier) {
    return universalSDK_->getPluginManager().removePlugin(identifier).success;
}

void NVQuorvelManager::forwardTouches(TouchPhase phase,
                                      const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                                      const norvaso::uikit::UIView& view) {
    std::vector<NVViewTouch> located;
    located.reserve(touches.size());
    for (const auto& touch : touches) {
        if (touch) located.push_back({touch.get(), touch->locationInView(view)});
    }
    std::vector<TouchEvent> events;
    if (!NVNormalizeTouches(view.frame().size, located, events)) return;
    if (touchSink) {
        touchSink(phase, events);
        return;
    }
    // The scene engine's touch receptionist: gestures (drag, pan, rotation, scale) on the
    // drawables and tracking planes under the fingers. A tap's click comes the other way, from
    // the world's page, which sees the same touch (the platform click of the scene library).
    norvaso::sdk_core::Quorvel* engine = quorvel();
    auto* receptionist = engine ? dynamic_cast<norvaso::sdk_core::TouchReceptionist*>(
                                      engine->getEngine().getTouchHandler())
                                : nullptr;
    if (!receptionist) return;
    norvaso::sdk_core::TouchSet set;
    for (const TouchEvent& event : events) {
        set.insert({static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event.identity)), event.x, event.y});
    }
    if (set.empty()) return;
    switch (phase) {
        case TouchPhase::Began: receptionist->touchesBegan(set); break;
        case TouchPhase::Moved: receptionist->touchesMoved(set); break;
        case TouchPhase::Ended: receptionist->touchesEnded(set); break;
        case TouchPhase::Cancelled: receptionist->touchesCancelled(set); break;
    }
}

void NVQuorvelManager::touchesBegan(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                                    const norvaso::uikit::UIView& view) {
    forwardTouches(TouchPhase::Began, touches, view);
}

void NVQuorvelManager::touchesMoved(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                                    const norvaso::uikit::UIView& view) {
    forwardTouches(TouchPhase::Moved, touches, view);
}

void NVQuorvelManager::touchesEnded(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                                    const norvaso::uikit::UIView& view) {
    forwardTouches(TouchPhase::Ended, touches, view);
}

void NVQuorvelManager::touchesCancelled(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                                        const norvaso::uikit::UIView& view) {
    forwardTouches(TouchPhase::Cancelled, touches, view);
}

void NVQuorvelManager::captureScreenWithMode(unsigned captureMode, unsigned saveMode, unsigned saveOptions,
                                             const norvaso::ios::NVScreenshotContext* context) {
    if (!screenshotManager_) {
        Json::Value info(Json::objectValue);
        info[PlatformError::kLocalizedDescriptionKey] = "No screenshot service.";
        const PlatformError error("NVScreenCaptureError", 111, info);
        if (auto view = quorvelView()) {
            auto delegate = view->delegate.lock();
            if (delegate && delegate->didFailCaptureScreenWithError) delegate->didFailCaptureScreenWithError(*view, error);
        }
        return;
    }
    screenshotManager_->generateSDKScreenshotBasedOnSuperview(quorvelView(), captureMode, saveMode, saveOptions,
                                                              context);
}

void NVQuorvelManager::screenshotManagerDidFinishCreatingScreenshotWithContext(
    norvaso::ios::NVScreenshotService&, const norvaso::ios::NVScreenshotContext* context) {
    if (context == nullptr) return;
    auto view = quorvelView();
    if (!view) return;
    auto delegate = view->delegate.lock();
    if (delegate && delegate->didCaptureScreenWithContext) delegate->didCaptureScreenWithContext(*view, *context);
}

void NVQuorvelManager::screenshotManagerDidFailGeneratingScreenshotWithError(norvaso::ios::NVScreenshotService&,
                                                                            const PlatformError* error) {
    if (error == nullptr) return;
    auto view = quorvelView();
    if (!view) return;
    auto delegate = view->delegate.lock();
    if (delegate && delegate->didFailCaptureScreenWithError) delegate->didFailCaptureScreenWithError(*view, *error);
}

void NVQuorvelManager::reportInternalSDKWarning(const std::optional<PlatformError>& warning) {
    if (!warning) return;
    auto view = quorvelView();
    if (!view) return;
    auto debug = view->debugDelegate.lock();
    if (debug && debug->didEncounterInternalWarning) debug->didEncounterInternalWarning(*view, *warning);
}

void NVQuorvelManager::reportInternalSDKError(const std::optional<PlatformError>& error) {
    if (!error) return;
    auto view = quorvelView();
    if (!view) return;
    auto debug = view->debugDelegate.lock();
    if (debug && debug->didEncounterInternalError) debug->didEncounterInternalError(*view, *error);
}

void NVQuorvelManager::webViewDidFinishLoadNavigation(NVSDKWebView&, const std::shared_ptr<NVNavigation>& navigation) {
    // After a held load the world hears the last known device location, once.
    if (configuration_->hasToInjectDelayedLocationUpdates) {
        auto& locationManager = *iOSLocationInterface_->getLocationManager();
        locationManager.simulateLocation(locationManager.currentLocation());
        locationManager.setShouldSimulateLocation(true);
        locationManager.setShouldSimulateLocation(false);
        configuration_->hasToInjectDelayedLocationUpdates = false;
    }
    if (auto* game = quorvel()) game->getEngine().quorvelWorldLoaded();
    if (sdkDelegate) sdkDelegate->didFinishLoadingAugmentedRealityExperineceWithNavigation(navigation);
}

void NVQuorvelManager::webViewDidFailLoadNavigation(NVSDKWebView&, const std::shared_ptr<NVNavigation>& navigation,
                                                    const PlatformError& error) {
    if (sdkDelegate) sdkDelegate->didFailToLoadAugmentedRealityExperienceWithNavigation(navigation, error);
}

void NVQuorvelManager::handleIncomingSDKProtocolCall(const std::string& url) {
    if (sdkDelegate) sdkDelegate->handleIncomingSDKProtocolCall(url);
}

namespace norvaso::ios_sdk {

iOSRenderPlatform::iOSRenderPlatform(NVQuorvelManager& manager)
    : gameplay::Platform(manager.quorvel()), manager_(manager) {
    const std::string bundle = NVQuorvelManager::environment().mainBundlePath;
    if (!bundle.empty()) gameplay::FileSystem::setResourcePath((bundle + "/").c_str());
}

unsigned int iOSRenderPlatform::getDisplayWidth() {
    return static_cast<unsigned int>(manager_.configuration().currentSDKViewSize().width *
                                     uikit::UIScreen::mainScreen().scale());
}

unsigned int iOSRenderPlatform::getDisplayHeight() {
    return static_cast<unsigned int>(manager_.configuration().currentSDKViewSize().height *
                                     uikit::UIScreen::mainScreen().scale());
}

}  // namespace norvaso::ios_sdk
