#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ios/base/authorization_request_manager.h"
#include "platform/ios/base/norvaso_sdk.h"
#include "platform/ios/camera/sdk_build_information.h"
#include "platform/ios/media/media_link.h"
#include "platform/ios/media/screenshot_delegate.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/webview/web_view_backend.h"
#include "render/platform/rendering/rendering_system_internal.h"
#include "engine3d/core/game/platform.h"
#include "view/config/quorvel_configuration.h"
#include "view/touch_normalization.h"
#include "view/web/protocols.h"

namespace norvaso::sdk {
class Plugin;
class iOSComponent;
class NorvasoUniversalSDK;
class InternalOpenGLESRenderingSystem;
}  // namespace norvaso::sdk
namespace norvaso::sdk_core {
class IPlatformCallbacks;
class Quorvel;
class SceneClock;
class QuorvelServiceManagerWorker;
class QuorvelResourceManagerWorker;
class UniversalCoreBridgePlugin;
}  // namespace norvaso::sdk_core
namespace norvaso::ios {
class iOSLocationInterface;
}
class NVQuorvelView;
class NVQuorvelManager;
class NVQuorvelWebView;
class NVQuorvelBridge;
class NVBridgeRequestObserver;
class NVQuorvelViewLayoutManager;
namespace norvaso::ios {
class NVMediaPlayer;
class NVVideoDrawableManager;
class NVMediaLoaderManager;
class NVHTMLRendererManager;
class NVLabelRenderer;
class NVOpenInBrowserManager;
}  // namespace norvaso::ios
class NVQuorvelMediaServices;

namespace norvaso::ios {

// The AR view's draw handler source: the render loop asks it once for the handler it calls on
// every display frame.
class QuorvelOpenGLESRenderingDataSource : public apple::InternalOpenGLESRenderingDataSource {
  public:
    using DrawHandler = std::function<void(double timestamp, double duration)>;
    explicit QuorvelOpenGLESRenderingDataSource(DrawHandler drawHandler)
        : drawHandler_(std::move(drawHandler)) {}
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(double, double)> getInternalDrawHandler() override { return drawHandler_; }

  private:
    DrawHandler drawHandler_;
};

}  // namespace norvaso::ios

namespace norvaso::ios_sdk {

// The 3D engine's platform for one AR view: the drawable size in pixels from the view's size
// in points and the screen's scale.
class iOSRenderPlatform : public gameplay::Platform {
  public:
    explicit iOSRenderPlatform(NVQuorvelManager& manager);
    unsigned int getDisplayWidth() override;
    unsigned int getDisplayHeight() override;

  private:
    NVQuorvelManager& manager_;
};

}  // namespace norvaso::ios_sdk

// What the manager tells its view. Every operation is optional: the defaults do nothing.
class NVQuorvelManagerSDKDelegate {
  public:
    virtual ~NVQuorvelManagerSDKDelegate() = default;
    virtual void didFinishLoadingAugmentedRealityExperineceWithNavigation(
        const std::shared_ptr<NVNavigation>& /*navigation*/) {}
    virtual void didFailToLoadAugmentedRealityExperienceWithNavigation(
        const std::shared_ptr<NVNavigation>& /*navigation*/,
        const norvaso::foundation::PlatformError& /*error*/) {}
    virtual void handleIncomingSDKProtocolCall(const std::optional<std::string>& /*url*/) {}
};

// What the host supplies in place of the device: the platform callbacks (null: the iOS ones
// over this manager), the web view's engine, the world's content settings and the permission store.
// `trace` hears each step of construction and tear-down by name (diagnostics).
struct NVQuorvelManagerEnvironment {
    std::function<std::unique_ptr<norvaso::sdk_core::IPlatformCallbacks>(NVQuorvelManager&)>
        makePlatformCallbacks;
    // Null: a WebKitGTK web view.
    std::function<std::shared_ptr<norvaso::webview::WebViewBackend>(int width, int height)> makeWebViewBackend;
    NVWebContentSettings webContent;
    // Null: the process's store.
    std::shared_ptr<norvaso::authorization::PermissionStore> permissionStore;
    // The application bundle folder whose path the 3D engine loads resources below; empty: none.
    std::string mainBundlePath;
    std::function<void(const std::string& step)> trace;
    // Hears every request the world's page sends through the bridge (diagnostics); null: none.
    std::shared_ptr<NVBridgeRequestObserver> bridgeRequestObserver;
    // The scene engine's clock; null: the steady clock.
    std::shared_ptr<const norvaso::sdk_core::SceneClock> sceneClock;
    // The screenshot service of a manager, given the manager's rendering system; null: the
    // view's own, over its rendering system, HTML drawables and world web view.
    std::function<std::shared_ptr<norvaso::ios::NVScreenshotService>(
        NVQuorvelManager&, const std::shared_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem>&)>
        makeScreenshotManager;
};

// The engine graph behind one AR view: builds it in a fixed order, owns it, starts and stops
// it, drives the 3D engine from the render loop's draw handler and frees it in a fixed order.
//
// Threads: the main thread, except the per-frame handler (render queue), which reads only the
// atomic running flag, `runCalled` and the 3D engine.
class NVQuorvelManager : public NVNorvasoSDK,
                         public NVQuorvelWebViewDelegatePrivate,
                         public norvaso::ios::NVScreenshotManagerDelegate,
                         public std::enable_shared_from_this<NVQuorvelManager> {
  public:
    using Completion =
        std::function<void(bool success, const std::optional<norvaso::foundation::PlatformError>& error)>;

    static constexpr const char* kDisableDeallocValidationVariable = "NVSDKDisableDeallocValidation";
    static constexpr const char* kDisableDeallocValidationHint =
        "To disable this check, simply set the environment variable 'NVSDKDisableDeallocValidation' to YES.";

    // The environment later managers are built in (process-wide).
    static void setEnvironment(NVQuorvelManagerEnvironment environment);
    static NVQuorvelManagerEnvironment environment();

    // Builds the whole graph; `view` may be null (a manager without a view).
    static std::shared_ptr<NVQuorvelManager> create(const std::shared_ptr<NVQuorvelView>& view);
    ~NVQuorvelManager() override;
    NVQuorvelManager(const NVQuorvelManager&) = delete;
    NVQuorvelManager& operator=(const NVQuorvelManager&) = delete;

    static std::string quorvelVersion();
    static std::shared_ptr<NVSDKBuildInformation> SDKBuildInformation();

    // Answers whether the internal start ran within the call.
    bool start(std::shared_ptr<NVQuorvelStartupConfiguration> configuration, bool authorizeRestrictedAPIs,
               Completion completion);
    void internalStart(Completion completion);
    // Gives the SDK object its tracker manager and computer vision services.
    void installTrackingPlugins();
    void stop();
    bool isQuorvelRunning() const { return isQuorvelRunning_.load(); }
    bool runCalled() const { return runCalled_.load(); }
    void startBridge();
    void stopBridge();

    // The per-frame handler the render loop calls (frame time and expected duration, seconds).
    void renderFrame(double timestamp, double duration);

    norvaso::sdk_core::Quorvel* quorvel() const;
    norvaso::sdk::iOSComponent* platformComponent() const { return iOSComponent_.get(); }
    const std::shared_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem>& renderingSystem() const {
        return quorvelOpenGLESRenderingSystem_;
    }
    norvaso::sdk::NorvasoUniversalSDK* universalSDK() const { return universalSDK_.get(); }
    norvaso::sdk_core::IPlatformCallbacks* platformCallbacks() const { return iOSCallbackInterface_.get(); }
    std::shared_ptr<norvaso::ios::iOSLocationInterface> iOSLocationInterface() const {
        return iOSLocationInterface_;
    }
    NVSDKConfiguration& configuration() { return *configuration_; }
    std::shared_ptr<NVQuorvelStartupConfiguration> startupConfiguration() const {
        return internalStartupConfiguration_;
    }
    std::shared_ptr<NVQuorvelView> quorvelView() const { return quorvelView_.lock(); }
    NVQuorvelWebView* quorvelWebView() const { return quorvelWebView_.get(); }
    NVQuorvelBridge* quorvelBridge() const { return quorvelBridge_.get(); }
    NVQuorvelViewLayoutManager& layoutManager() { return *quorvelLayoutManager_; }
    NVAuthorizationRequestManager& authorizationRequestManager() { return *authorizationRequestManager_; }
    const std::shared_ptr<norvaso::ios::NVVideoDrawableManager>& videoDrawableManager() const {
        return videoDrawableManager_;
    }
    const std::shared_ptr<norvaso::ios::NVMediaPlayer>& quorvelMediaPlayer() const { return quorvelMediaPlayer_; }
    const std::shared_ptr<norvaso::ios::NVMediaLoaderManager>& quorvelMediaLoaderManager() const {
        return quorvelMediaLoaderManager_;
    }
    const std::shared_ptr<norvaso::dispatch::Queue>& bridgeQueue() const { return bridgeQueue_; }
    // The link the media services hold weakly.
    std::shared_ptr<norvaso::ios::NVMediaManagerLink> mediaLink() const;
    // The media services the platform callbacks call (HTML drawables, labels, the in-app browser,
    // the flashlight); null once the manager is being torn down.
    const std::shared_ptr<NVQuorvelMediaServices>& mediaServices() const { return mediaServices_; }
    std::shared_ptr<norvaso::ios::NVHTMLRendererManager> quorvelHtmlRendererManager() const;
    norvaso::ios::NVLabelRenderer* quorvelLabelRenderer() const;
    std::shared_ptr<norvaso::ios::NVOpenInBrowserManager> openInBrowserManager() const;

    NVQuorvelManagerSDKDelegate* sdkDelegate = nullptr;

    // Worlds. With `authorizeRestrictedAPIs` the load waits for the permissions the view's
    // features need. A missing URL fails with 1010 and answers null.
    std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url,
                                                          bool authorizeRestrictedAPIs);
    // Empties the scene and the page, then loads the world.
    void loadQuorvelWorldNow(const std::string& url);
    void reloadQuorvelWorld();
    // Holds the load until location access is granted (status 3 or 4); loads at once otherwise.
    void loadQuorvelWorldRequest(const NVURLRequest& request, int locationAuthorizationStatus);
    // The location authorisation changed (null: no notification).
    void didReceivedLocationAuthorizationDidChangedNotification(const norvaso::foundation::Notification* notification);
    const std::vector<NVURLRequest>& cachedQuorvelWorldLoadRequests() const { return cachedQuorvelWorlLoadRequests_; }
    void cleanQuorvelCamAndWebView();
    void callJavaScript(const std::string& script);

    // Injected locations replace the device's: altitude -32768 means none.
    void injectLocation(double latitude, double longitude, double altitude, double accuracy);
    void setUseInjectedLocation(bool use);
    bool isUsingInjectedLocation() const;
    void clearCaches();
    // The renderer's culling distance (the far plane follows at the distance plus 5000); 0 while
    // the engine has no renderer.
    void setCullingDistance(float distance);
    float cullingDistance() const;

    // Native plug-ins, through the SDK object's plug-in manager.
    bool registerPlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin,
                        std::optional<norvaso::foundation::PlatformError>* error);
    bool removePlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin);
    bool removeNamedPlugin(const std::string& identifier);

    // Touches, normalised by the view's frame size. While that size is zero (before the first
    // layout) touches are ignored: a division by it would hand inf or NaN to the engine.
    using TouchEvent = NVNormalizedTouch;
    enum class TouchPhase { Began, Moved, Ended, Cancelled };
    void touchesBegan(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                      const norvaso::uikit::UIView& view);
    void touchesMoved(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                      const norvaso::uikit::UIView& view);
    void touchesEnded(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                      const norvaso::uikit::UIView& view);
    void touchesCancelled(const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                          const norvaso::uikit::UIView& view);
    // Where the touch sets go in place of the scene engine's touch receptionist (which gets
    // them while this is empty); ordered by identity.
    std::function<void(TouchPhase, const std::vector<TouchEvent>&)> touchSink;

    // Screenshots of the AR view through the screenshot service; its reports reach the view's
    // delegate. Without a service the request fails at once.
    void captureScreenWithMode(unsigned captureMode, unsigned saveMode, unsigned saveOptions,
                               const norvaso::ios::NVScreenshotContext* context);
    const std::shared_ptr<norvaso::ios::NVScreenshotService>& screenshotManager() const { return screenshotManager_; }
    void screenshotManagerDidFinishCreatingScreenshotWithContext(norvaso::ios::NVScreenshotService& manager,
                                                                 const norvaso::ios::NVScreenshotContext* context) override;
    void screenshotManagerDidFailGeneratingScreenshotWithError(norvaso::ios::NVScreenshotService& manager,
                                                               const norvaso::foundation::PlatformError* error) override;

    void reportInternalSDKWarning(const std::optional<norvaso::foundation::PlatformError>& warning);
    void reportInternalSDKError(const std::optional<norvaso::foundation::PlatformError>& error);

    // The web view's notices.
    void webViewDidFinishLoadNavigation(NVSDKWebView& webView, const std::shared_ptr<NVNavigation>& navigation) override;
    void webViewDidFailLoadNavigation(NVSDKWebView& webView, const std::shared_ptr<NVNavigation>& navigation,
                                      const norvaso::foundation::PlatformError& error) override;
    void handleIncomingSDKProtocolCall(const std::string& url) override;

  private:
    class WebViewLink;
    class MediaLink;
    NVQuorvelManager() = default;
    void construct(const std::shared_ptr<NVQuorvelView>& view);
    void trace(const std::string& step) const;
    void forwardTouches(TouchPhase phase, const std::vector<std::shared_ptr<norvaso::uikit::UITouch>>& touches,
                        const norvaso::uikit::UIView& view);
    void reportCameraError(int code, const std::string& message, const norvaso::sdk::Error* underlying);

    NVQuorvelManagerEnvironment environment_;

    // Engine parts, released in the tear-down order.
    std::shared_ptr<norvaso::ios::QuorvelOpenGLESRenderingDataSource> quorvelOpenGLESRenderingDataSource_;
    std::shared_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem> quorvelOpenGLESRenderingSystem_;
    std::shared_ptr<norvaso::sdk::iOSComponent> iOSComponent_;
    std::shared_ptr<norvaso::sdk::NorvasoUniversalSDK> universalSDK_;
    std::shared_ptr<norvaso::sdk_core::UniversalCoreBridgePlugin> bridgePlugin_;
    std::unique_ptr<norvaso::sdk_core::IPlatformCallbacks> iOSCallbackInterface_;
    std::unique_ptr<norvaso::ios_sdk::iOSRenderPlatform> iOSRenderPlatform_;
    std::unique_ptr<norvaso::sdk_core::QuorvelServiceManagerWorker> quorvelServiceManagerWorker_;
    std::unique_ptr<norvaso::sdk_core::QuorvelResourceManagerWorker> quorvelResourceManagerWorker_;
    std::shared_ptr<norvaso::ios::iOSLocationInterface> iOSLocationInterface_;

    std::atomic<bool> isQuorvelRunning_{false};
    std::atomic<bool> runCalled_{false};
    bool createdLoggingManager_ = false;

    std::weak_ptr<NVQuorvelView> quorvelView_;
    std::shared_ptr<WebViewLink> webViewLink_;
    std::shared_ptr<MediaLink> mediaLink_;
    std::unique_ptr<NVQuorvelWebView> quorvelWebView_;
    std::unique_ptr<NVQuorvelViewLayoutManager> quorvelLayoutManager_;
    std::unique_ptr<NVQuorvelBridge> quorvelBridge_;
    std::shared_ptr<norvaso::ios::NVMediaPlayer> quorvelMediaPlayer_;
    std::shared_ptr<norvaso::ios::NVScreenshotService> screenshotManager_;
    std::shared_ptr<norvaso::ios::NVVideoDrawableManager> videoDrawableManager_;
    std::shared_ptr<norvaso::ios::NVMediaLoaderManager> quorvelMediaLoaderManager_;
    std::shared_ptr<NVQuorvelMediaServices> mediaServices_;
    std::unique_ptr<NVAuthorizationRequestManager> authorizationRequestManager_;
    std::unique_ptr<NVSDKConfiguration> configuration_;
    std::shared_ptr<NVQuorvelStartupConfiguration> internalStartupConfiguration_;
    std::vector<NVURLRequest> cachedQuorvelWorlLoadRequests_;
    std::shared_ptr<norvaso::dispatch::Queue> bridgeQueue_;
    // One observer of location authorisation changes per manager, however many loads are held.
    std::shared_ptr<norvaso::foundation::NotificationToken> locationAuthorizationObserver_;
};
