#include "view/manager_callback_host.h"

#include "platform/ios/base/console.h"
#include "platform/ios/base/norvaso_sdk.h"
#include "platform/ios/component/ios_component.h"
#include "platform/shims/capture/capture_session.h"
#include "scene/core/context_interface.h"
#include "scene/core/interface_receptionist.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "view/callbacks/ios_callback_interface.h"
#include "view/callbacks/launch_arguments.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_media_services.h"
#include "view/quorvel_view.h"
#include "view/web/quorvel_web_view.h"

namespace norvaso::ios_sdk {

namespace {

// Each answer reads the manager afresh, held strongly only for that answer.
class ManagerCallbackHost : public NVPlatformCallbackHost {
  public:
    explicit ManagerCallbackHost(std::weak_ptr<NVQuorvelManager> manager) : manager_(std::move(manager)) {
        if (auto strong = manager_.lock()) {
            if (auto* component = strong->platformComponent()) {
                cameraModule_ = std::make_unique<NVComponentCameraModule>(component->getInternal().getCameraModule());
            }
        }
    }

    bool callJavaScriptCode(const std::string& script) override {
        auto manager = manager_.lock();
        NVQuorvelWebView* webView = manager ? manager->quorvelWebView() : nullptr;
        if (!webView) return false;
        webView->callJavaScriptCode(script);
        return true;
    }
    std::pair<double, double> currentSDKViewSize() override {
        auto manager = manager_.lock();
        if (!manager) return {0, 0};
        const auto size = manager->configuration().currentSDKViewSize();
        return {size.width, size.height};
    }
    void setScreenWasTouchedAtPosition(float x, float y, bool touched) override {
        auto manager = manager_.lock();
        if (manager && manager->quorvel()) manager->quorvel()->getEngine().setScreenWasTouchedAtPosition(x, y, touched);
    }
    bool delegateReceivesJSONObjects() override {
        auto manager = manager_.lock();
        auto view = manager ? manager->quorvelView() : nullptr;
        auto delegate = view ? view->delegate.lock() : nullptr;
        return delegate && delegate->receivedJSONObject;
    }
    void deliverJSONObject(const std::optional<Json::Value>& object) override {
        auto manager = manager_.lock();
        auto view = manager ? manager->quorvelView() : nullptr;
        auto delegate = view ? view->delegate.lock() : nullptr;
        if (delegate && delegate->receivedJSONObject) delegate->receivedJSONObject(*view, object.value_or(Json::Value()));
    }
    std::shared_ptr<ios::NVOpenInBrowserManager> openInBrowserManager() override {
        auto manager = manager_.lock();
        return manager ? manager->openInBrowserManager() : nullptr;
    }
    std::optional<ios::NVLabelRenderer::Size> renderLabelText(const std::string& text,
                                                              const sdk_core::StyleOptionsFont& style,
                                                              void** storage) override {
        auto manager = manager_.lock();
        ios::NVLabelRenderer* renderer = manager ? manager->quorvelLabelRenderer() : nullptr;
        if (!renderer) return std::nullopt;
        return renderer->renderText(text, style, storage);
    }
    std::shared_ptr<ios::NVHTMLRendererManager> htmlRendererManager() override {
        auto manager = manager_.lock();
        return manager ? manager->quorvelHtmlRendererManager() : nullptr;
    }

    std::shared_ptr<ios::NVMediaPlayer> mediaPlayer() override {
        auto manager = manager_.lock();
        return manager ? manager->quorvelMediaPlayer() : nullptr;
    }
    std::shared_ptr<ios::NVVideoDrawableManager> videoDrawableManager() override {
        auto manager = manager_.lock();
        return manager ? manager->videoDrawableManager() : nullptr;
    }
    std::shared_ptr<ios::NVMediaLoaderManager> mediaLoaderManager() override {
        auto manager = manager_.lock();
        return manager ? manager->quorvelMediaLoaderManager() : nullptr;
    }
    std::shared_ptr<ios::NVUrlCache> urlCache() override { return ios::NVUrlCache::instance(); }
    NVCallbackCameraModule* cameraModule() override { return manager_.expired() ? nullptr : cameraModule_.get(); }
    std::shared_ptr<NVStartupConfiguration> startupConfiguration() override {
        auto manager = manager_.lock();
        return manager ? manager->startupConfiguration() : nullptr;
    }
    std::string cacheDirectoryPath() override { return NVNorvasoSDK::cacheDirectoryPath(); }

  private:
    std::weak_ptr<NVQuorvelManager> manager_;
    // The component lives as long as the manager, and the manager outlives these callbacks.
    std::unique_ptr<NVComponentCameraModule> cameraModule_;
};

class ManagerLaunchTarget : public NVLaunchArgumentParser::Target {
  public:
    explicit ManagerLaunchTarget(NVQuorvelManager& manager) : manager_(manager) {}
    void setCloudRecognitionBaseURL(const std::string& url) override {
        auto* quorvel = manager_.quorvel();
        auto* receiver = quorvel ? dynamic_cast<sdk_core::CloudRecognitionBaseUrlReceiver*>(
                                       quorvel->getEngine().getInterfaceReceptionist().getRuntimeInterface(
                                           "CloudRecognitionService"))
                                 : nullptr;
        if (receiver) {
            receiver->setCloudRecognitionBaseURL(url);
        } else {
            ios::consoleLog("Norvaso SDK: no cloud recognition service takes the base URL " + url);
        }
    }
    void setSimulatorVideoInputPluginAssetURL(const std::optional<std::string>& url) override {
        manager_.configuration().simulatorVideoInputPluginAssetURL = url;
        // Where no recorded video feeds the camera (no camera picture on this machine), the
        // bundle's video does, looping, so that a capture session started later shows it.
        if (url && capture::installedRecordedVideo().path.empty()) {
            capture::installRecordedVideo({*url, capture::DeliveryClock::RealTime, true});
        }
    }

  private:
    NVQuorvelManager& manager_;
};

}  // namespace

std::unique_ptr<sdk_core::IPlatformCallbacks> makeiOSCallbackInterface(NVQuorvelManager& manager) {
    return std::make_unique<iOSCallbackInterface>(std::make_shared<ManagerCallbackHost>(manager.weak_from_this()));
}

void processInfoDictionaryForQuorvelManager(NVQuorvelManager& manager, const std::string& bundlePath) {
    ManagerLaunchTarget target(manager);
    std::optional<foundation::Bundle> bundle;
    const std::string& path = bundlePath;
    if (!path.empty()) {
        auto opened = foundation::Bundle::bundleWithPath(path);
        if (opened.isSuccess()) bundle = opened.value;
    }
    NVLaunchArgumentParser::processInfoDictionary(bundle, target);
}

}  // namespace norvaso::ios_sdk
