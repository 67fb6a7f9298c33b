#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/uikit/uikit.h"
#include "view/layout_manager.h"
#include "view/quorvel_manager.h"
#include "view/touch_forwarding.h"

class NVQuorvelView;

// Public mask of the features a world needs.
inline constexpr std::uint64_t NVFeature_ImageTracking = 0x01;
inline constexpr std::uint64_t NVFeature_InstantTracking = 0x04;
inline constexpr std::uint64_t NVFeature_ObjectTracking = 0x08;
inline constexpr std::uint64_t NVFeature_Geo = 0x40;
inline constexpr std::uint64_t NVFeature_PhotoLibraryScreenshotImport = 0x80;

// The AR view's delegate. Every operation is optional: an empty function is one the delegate
// does not implement, and it is not sent.
struct NVQuorvelViewDelegate {
    using PlatformError = norvaso::foundation::PlatformError;
    using ViewController = std::shared_ptr<norvaso::uikit::UIViewController>;

    std::function<void(NVQuorvelView&, const PlatformError&)> didFailToAuthorizeRestrictedAppleiOSSDKAPIs;
    std::function<void(NVQuorvelView&, const std::shared_ptr<NVNavigation>&)> didFinishLoadQuorvelWorldNavigation;
    std::function<void(NVQuorvelView&, const std::shared_ptr<NVNavigation>&, const PlatformError&)>
        didFailToLoadQuorvelWorldNavigation;
    std::function<void(NVQuorvelView&, const Json::Value&)> receivedJSONObject;
    std::function<void(NVQuorvelView&, const std::string&)> invokedURL;
    std::function<void(NVQuorvelView&, const norvaso::ios::NVScreenshotContext&)> didCaptureScreenWithContext;
    std::function<void(NVQuorvelView&, const PlatformError&)> didFailCaptureScreenWithError;
    std::function<bool(const ViewController&, NVQuorvelView&)> presentViewController;
    std::function<ViewController(NVQuorvelView&)> presentingViewControllerForViewControllerPresentation;
    std::function<void(NVQuorvelView&, const ViewController&, const ViewController&)> willPresentViewController;
    std::function<bool(NVQuorvelView&, const ViewController&)> shouldPresentViewControllerAnimated;
    std::function<void(NVQuorvelView&, const ViewController&, const ViewController&)> didPresentViewController;
    std::function<bool(NVQuorvelView&)> shouldPresentSafariViewControllerInReaderModeIfAvailable;
    std::function<void(NVQuorvelView&)> needsDeviceSensorCalibration;
    std::function<void(NVQuorvelView&)> finishedDeviceSensorsCalibration;
    std::function<void(NVQuorvelView&, std::int64_t position)> didSwitchToActiveCaptureDevicePosition;
    std::function<std::optional<std::string>(NVQuorvelView&, const std::string&)> didRequestPrompt;
    std::function<bool(NVQuorvelView&, const std::string&)> didRequestConfirmPanelWithMessage;
    std::function<void(NVQuorvelView&, const std::string&)> didRequestAlertWithMessage;
};

// The AR view's debug delegate: internal warnings and errors. Senders still skip an empty one.
struct NVQuorvelViewDebugDelegate {
    std::function<void(NVQuorvelView&, const norvaso::foundation::PlatformError&)> didEncounterInternalWarning;
    std::function<void(NVQuorvelView&, const norvaso::foundation::PlatformError&)> didEncounterInternalError;
};

// The framework's public AR view: builds one manager, and with it the whole engine graph, and
// forwards almost everything to it.
//
// Threads: the main thread.
class NVQuorvelView : public norvaso::uikit::UIView,
                      public NVQuorvelManagerSDKDelegate,
                      public norvaso::uikit::UIGestureRecognizerDelegate {
  public:
    using Completion = NVQuorvelManager::Completion;
    using ConfigurationHandler = std::function<void(NVQuorvelStartupConfiguration&)>;

    // A view and its manager.
    static std::shared_ptr<NVQuorvelView> create(norvaso::quartzcore::CGRect frame);
    explicit NVQuorvelView(norvaso::quartzcore::CGRect frame);
    ~NVQuorvelView() override;

    static bool isDeviceSupportedForRequiredFeatures(std::uint64_t features,
                                                     std::optional<norvaso::foundation::PlatformError>* error);
    static bool isDeviceSupportingFeatures(std::uint64_t features,
                                           std::optional<norvaso::foundation::PlatformError>* error);
    // The component's feature flags of the public bits it knows.
    static unsigned int featureFlagsForRequiredFeatures(std::uint64_t features);
    static std::string sdkVersion() { return NVQuorvelManager::quorvelVersion(); }
    static std::shared_ptr<NVSDKBuildInformation> SDKBuildInformation() {
        return NVQuorvelManager::SDKBuildInformation();
    }
    std::string description() const;
    std::string versionNumber() const { return sdkVersion(); }

    // Starts with a fresh configuration the handler may change. A running view starts nothing
    // and does not complete; a cached layout pass runs either way.
    void start(const ConfigurationHandler& configurationHandler, Completion completion);
    void stop();
    bool isRunning() const { return quorvelManager_->isQuorvelRunning(); }


    // Worlds, JavaScript, caches and native plug-ins: the manager's operations.
    std::shared_ptr<NVNavigation> loadQuorvelWorldFromURL(const std::optional<std::string>& url) {
        return quorvelManager_->loadQuorvelWorldFromURL(url, shouldAuthorizeRestrictedAPIs);
    }
    void reloadQuorvelWorld() { quorvelManager_->reloadQuorvelWorld(); }
    void callJavaScript(const std::string& script) { quorvelManager_->callJavaScript(script); }
    void captureScreenWithMode(unsigned captureMode, unsigned saveMode, unsigned saveOptions,
                               const norvaso::ios::NVScreenshotContext* context) {
        quorvelManager_->captureScreenWithMode(captureMode, saveMode, saveOptions, context);
    }
    void clearCache() { quorvelManager_->clearCaches(); }
    void setCullingDistance(float distance) { quorvelManager_->setCullingDistance(distance); }
    float cullingDistance() const { return quorvelManager_->cullingDistance(); }
    void injectLocation(double latitude, double longitude, double altitude, double accuracy) {
        quorvelManager_->injectLocation(latitude, longitude, altitude, accuracy);
    }
    // Without an altitude (-32768).
    void injectLocation(double latitude, double longitude, double accuracy) {
        quorvelManager_->injectLocation(latitude, longitude, -32768, accuracy);
    }
    void setUseInjectedLocation(bool use) { quorvelManager_->setUseInjectedLocation(use); }
    bool isUsingInjectedLocation() const { return quorvelManager_->isUsingInjectedLocation(); }
    bool registerPlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin,
                        std::optional<norvaso::foundation::PlatformError>* error = nullptr) {
        return quorvelManager_->registerPlugin(plugin, error);
    }
    bool removePlugin(const std::shared_ptr<norvaso::sdk::Plugin>& plugin) {
        return quorvelManager_->removePlugin(plugin);
    }
    bool removeNamedPlugin(const std::string& identifier) { return quorvelManager_->removeNamedPlugin(identifier); }

    // Touches on the view or any subview (through the forwarding recognizer).
    using Touches = std::vector<std::shared_ptr<norvaso::uikit::UITouch>>;
    void touchesBegan(const Touches& touches) { quorvelManager_->touchesBegan(touches, *this); }
    void touchesMoved(const Touches& touches) { quorvelManager_->touchesMoved(touches, *this); }
    void touchesEnded(const Touches& touches) { quorvelManager_->touchesEnded(touches, *this); }
    void touchesCancelled(const Touches& touches) { quorvelManager_->touchesCancelled(touches, *this); }

    void setShouldWebViewRotate(bool rotate);
    bool shouldWebViewRotate() const { return shouldWebViewRotate_; }
    void setShouldRotate(bool rotate, long orientation);
    bool isRotatingToInterfaceOrientation() const;
    void shouldTransitionToSize(norvaso::quartzcore::CGSize size, NVViewControllerTransitionCoordinator* coordinator);
    void setOrientation(long orientation);
    long lastInterfaceOrientation() const { return lastInterfaceOrientation_; }

    void layoutSubviews() override;
    void didAddSubview(const std::shared_ptr<norvaso::uikit::UIView>& subview) override;
    void willRemoveSubview(const std::shared_ptr<norvaso::uikit::UIView>& subview) override;
    bool hasCachedLayoutHandler() const { return static_cast<bool>(cachedLayoutHandler_); }

    // The manager's notices.
    void didFinishLoadingAugmentedRealityExperineceWithNavigation(
        const std::shared_ptr<NVNavigation>& navigation) override;
    void didFailToLoadAugmentedRealityExperienceWithNavigation(
        const std::shared_ptr<NVNavigation>& navigation, const norvaso::foundation::PlatformError& error) override;
    void handleIncomingSDKProtocolCall(const std::optional<std::string>& url) override;

    // The delegate's panel operations, as the web view asks for them.
    NVQuorvelViewPanelDelegate* panelDelegate();

    NVQuorvelManager& quorvelManager() { return *quorvelManager_; }
    // The recognizer that sees the touches of the whole view tree.
    NVTouchForwardingGestureRecognizer& touchForwardingRecognizer() { return *touchForwardingRecognizer_; }
    // Every recognizer of the view recognises together with the others.
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        norvaso::uikit::UIGestureRecognizer&, norvaso::uikit::UIGestureRecognizer&) override {
        return true;
    }

    std::weak_ptr<NVQuorvelViewDelegate> delegate;
    std::weak_ptr<NVQuorvelViewDebugDelegate> debugDelegate;
    std::uint64_t requiredFeatures = 0;
    bool shouldAuthorizeRestrictedAPIs = true;
    bool multipleTouchEnabled = false;
    bool userInteractionEnabled = false;
    unsigned long autoresizingMask = 0;

  private:
    void initInternals();
    std::shared_ptr<NVQuorvelManager> quorvelManager_;
    bool shouldWebViewRotate_ = false;
    long lastInterfaceOrientation_ = 0;
    std::function<void()> cachedLayoutHandler_;
    NVQuorvelViewPanelDelegate panels_;
    std::shared_ptr<NVTouchForwardingGestureRecognizer> touchForwardingRecognizer_;
};
