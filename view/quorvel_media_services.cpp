#include "view/quorvel_media_services.h"

#include <atomic>
#include <mutex>

#include "platform/shims/webview/gtk_web_view.h"
#include "render/platform/rendering/opengles_rendering_system_wrappers.h"
#include "scene/core/interface_receptionist.h"
#include "scene/core/quorvel.h"
#include "scene/media/audio_interface.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/video_drawable_interface.h"
#include "view/quorvel_manager.h"
#include "view/quorvel_view.h"
#include "view/web/quorvel_web_view.h"

namespace {

std::mutex factoryMutex;

norvaso::ios::NVHTMLWebViewFactory& sharedFactory() {
    static norvaso::ios::NVHTMLWebViewFactory factory;
    return factory;
}

// A page's snapshot (straight alpha) as a premultiplied picture of `width` points.
std::shared_ptr<norvaso::uikit::UIImage> premultipliedPicture(const norvaso::webview::RgbaSnapshot& snapshot,
                                                              double width) {
    norvaso::gpu::RgbaImage image;
    image.width = snapshot.width;
    image.height = snapshot.height;
    image.pixels = snapshot.pixels;
    if (image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(std::max(0, image.height))) return nullptr;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        const unsigned a = image.pixels[i + 3];
        for (int c = 0; c < 3; ++c) {
            image.pixels[i + c] = static_cast<std::uint8_t>((image.pixels[i + c] * a + 127) / 255);
        }
    }
    const double scale = width > 0 && snapshot.width > 0 ? snapshot.width / width : 1.0;
    return std::make_shared<norvaso::uikit::UIImage>(std::move(image), scale);
}

}  // namespace

// The scene engine's HTML drawable interface, found through the manager at each call: the
// engine may not exist yet, and goes before the services do.
class NVQuorvelMediaServices::EngineLink : public norvaso::ios::NVHTMLDrawableEngine {
  public:
    explicit EngineLink(NVQuorvelManager& manager) : manager_(&manager) {}
    void detach() { manager_ = nullptr; }

    void finishedLoading(long id) override {
        if (auto* target = htmlInterface()) target->finishedLoading(id);
    }
    void errorLoadingHtml(long id, const std::string& message) override {
        if (auto* target = htmlInterface()) target->errorLoadingHtml(id, message);
    }
    bool onDocumentLocationChange(long id, const std::string& url) override {
        auto* target = htmlInterface();
        return target != nullptr && target->onDocumentLocationChange(id, url);
    }
    void updateHtmlDrawableTexture(long id, const unsigned char* bytes, unsigned long length) override {
        if (auto* target = htmlInterface()) target->updateHtmlDrawableTexture(id, bytes, length);
    }

  private:
    norvaso::sdk_core::HtmlDrawableInterface* htmlInterface() const {
        if (manager_ == nullptr) return nullptr;
        norvaso::sdk_core::Quorvel* quorvel = manager_->quorvel();
        if (quorvel == nullptr) return nullptr;
        return dynamic_cast<norvaso::sdk_core::HtmlDrawableInterface*>(
            quorvel->getEngine().getInterfaceReceptionist().getRuntimeInterface("HtmlDrawable"));
    }
    NVQuorvelManager* manager_;
};

namespace {

// The engine's runtime interface of that name, while the manager is attached and has an engine.
template <typename Interface>
Interface* engineInterface(NVQuorvelManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    norvaso::sdk_core::Quorvel* quorvel = manager->quorvel();
    if (quorvel == nullptr) return nullptr;
    return dynamic_cast<Interface*>(quorvel->getEngine().getInterfaceReceptionist().getRuntimeInterface(name));
}

}  // namespace

// The scene engine's sound interface: loads, errors and finished plays, reported from the main
// thread (loads) or the player's threads.
class NVQuorvelMediaServices::SoundLink : public norvaso::ios::NVAudioEngineInterface {
  public:
    explicit SoundLink(NVQuorvelManager& manager) : manager_(&manager) {}
    void detach() { manager_.store(nullptr); }

    void finishedLoading(const std::string& url) override {
        if (auto* target = sounds()) target->finishedLoading(url);
    }
    void error(const std::string& url, const std::string& message) override {
        if (auto* target = sounds()) target->error(url, message);
    }
    void finishedPlaying(std::int64_t soundId) override {
        if (auto* target = sounds()) target->finishedPlaying(static_cast<int>(soundId));
    }

  private:
    norvaso::sdk_core::AudioInterface* sounds() const {
        return engineInterface<norvaso::sdk_core::AudioInterface>(manager_.load(), "Audio");
    }
    std::atomic<NVQuorvelManager*> manager_;
};

// The scene engine's video drawable interface: textures, loads, playback and errors of the
// video drawables, from their queues.
class NVQuorvelMediaServices::VideoLink : public norvaso::ios::NVVideoEngineInterface {
  public:
    explicit VideoLink(NVQuorvelManager& manager) : manager_(&manager) {}
    void detach() { manager_.store(nullptr); }

    void updateVideoTextureId(std::int64_t drawableId, std::uint32_t textureName, float aspectRatio,
                              const std::array<float, 16>& transform) override {
        if (auto* target = videos()) target->updateVideoTextureId(drawableId, textureName, aspectRatio, transform.data());
    }
    void loaded(std::int64_t drawableId) override {
        if (auto* target = videos()) target->loaded(drawableId);
    }
    void playbackStarted(std::int64_t drawableId) override {
        if (auto* target = videos()) target->playbackStarted(drawableId);
    }
    void finishedPlaying(std::int64_t drawableId) override {
        if (auto* target = videos()) target->finishedPlaying(drawableId);
    }
    void error(std::int64_t drawableId, const std::string& message) override {
        if (auto* target = videos()) target->error(drawableId, message);
    }

  private:
    norvaso::sdk_core::VideoDrawableInterface* videos() const {
        return engineInterface<norvaso::sdk_core::VideoDrawableInterface>(manager_.load(), "VideoDrawable");
    }
    std::atomic<NVQuorvelManager*> manager_;
};

// The in-app browser's view of the AR view: the view delegate's answers through the manager's
// media link, its running state and the SDK configuration's flag.
class NVQuorvelMediaServices::BrowserHost : public norvaso::ios::NVOpenInBrowserHost {
  public:
    using Controller = std::shared_ptr<norvaso::uikit::UIViewController>;
    explicit BrowserHost(NVQuorvelManager& manager) : manager_(&manager) {}
    void detach() { manager_ = nullptr; }

    Controller presentingViewController() override {
        auto link = mediaLink();
        return link ? link->presentingViewController() : nullptr;
    }
    std::optional<bool> presentViewController(const Controller& controller) override {
        auto link = mediaLink();
        return link ? link->presentViewController(controller) : std::nullopt;
    }
    void willPresentViewController(const Controller& presented, const Controller& presenting) override {
        if (auto link = mediaLink()) link->willPresentViewController(presented, presenting);
    }
    std::optional<bool> shouldPresentViewControllerAnimated(const Controller& controller) override {
        auto link = mediaLink();
        return link ? link->shouldPresentViewControllerAnimated(controller) : std::nullopt;
    }
    std::optional<bool> shouldPresentSafariViewControllerInReaderModeIfAvailable() override {
        auto view = manager_ ? manager_->quorvelView() : nullptr;
        auto delegate = view ? view->delegate.lock() : nullptr;
        if (!delegate || !delegate->shouldPresentSafariViewControllerInReaderModeIfAvailable) return std::nullopt;
        return delegate->shouldPresentSafariViewControllerInReaderModeIfAvailable(*view);
    }
    void didPresentViewController(const Controller& presented, const Controller& presenting) override {
        if (auto link = mediaLink()) link->didPresentViewController(presented, presenting);
    }
    bool isRunning() const override { return manager_ != nullptr && manager_->isQuorvelRunning(); }
    void stop() override {
        if (manager_ != nullptr) manager_->stop();
    }
    bool isPresentingInternalViewController() const override {
        return manager_ != nullptr && manager_->configuration().isPresentingInternalViewController;
    }
    void setPresentingInternalViewController(bool presenting) override {
        if (manager_ != nullptr) manager_->configuration().isPresentingInternalViewController = presenting;
    }

  private:
    std::shared_ptr<norvaso::ios::NVMediaManagerLink> mediaLink() const {
        return manager_ ? manager_->mediaLink() : nullptr;
    }
    NVQuorvelManager* manager_;
};

void NVQuorvelMediaServices::setHtmlDrawableWebViewFactory(norvaso::ios::NVHTMLWebViewFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    sharedFactory() = std::move(factory);
}

std::shared_ptr<NVQuorvelMediaServices> NVQuorvelMediaServices::create(NVQuorvelManager& manager) {
    std::shared_ptr<NVQuorvelMediaServices> services(new NVQuorvelMediaServices(manager));
    services->browser_ = std::make_shared<norvaso::ios::NVOpenInBrowserManager>(services->browserHost_);
    return services;
}

NVQuorvelMediaServices::NVQuorvelMediaServices(NVQuorvelManager& manager)
    : engineLink_(std::make_shared<EngineLink>(manager)),
      sounds_(std::make_shared<SoundLink>(manager)),
      videos_(std::make_shared<VideoLink>(manager)),
      browserHost_(std::make_shared<BrowserHost>(manager)) {
    norvaso::ios::NVHTMLWebViewFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = sharedFactory();
    }
    if (!factory) {
        factory = [](int width, int height) -> std::unique_ptr<norvaso::webview::WebViewBackend> {
            return norvaso::webview::GtkWebView::createIsolated(width, height);
        };
    }
    NVQuorvelManager* owner = &manager;
    std::weak_ptr<EngineLink> alive = engineLink_;
    html_ = std::make_shared<norvaso::ios::NVHTMLRendererManager>(
        engineLink_,
        [owner, alive]() -> std::optional<std::string> {
            if (alive.expired()) return std::nullopt;
            return owner->configuration().quorvelWorldURL;
        },
        std::move(factory));
    // Pages lie over the rendering view, which has the AR view's size.
    html_->setViewSizeProvider([owner, alive]() -> std::pair<double, double> {
        if (alive.expired()) return {0, 0};
        const norvaso::quartzcore::CGSize size = owner->configuration().currentSDKViewSize();
        return {size.width, size.height};
    });
}

NVQuorvelMediaServices::~NVQuorvelMediaServices() { detach(); }

void NVQuorvelMediaServices::detach() {
    if (engineLink_) engineLink_->detach();
    if (sounds_) static_cast<SoundLink&>(*sounds_).detach();
    if (videos_) static_cast<VideoLink&>(*videos_).detach();
    if (browserHost_) browserHost_->detach();
    // The HTML manager holds the engine link weakly: once it is gone nothing is reported and
    // navigations after the first load are refused.
    engineLink_.reset();
}

namespace {

// What the screenshot needs of the AR view manager: the HTML drawables' textures, the world web
// view's picture and the rendering system's next frame.
class QuorvelScreenshotHost : public norvaso::ios::NVScreenshotHost {
  public:
    QuorvelScreenshotHost(NVQuorvelManager& manager,
                          std::weak_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem> renderingSystem)
        : manager_(manager.weak_from_this()), renderingSystem_(std::move(renderingSystem)) {}

    void injectHTMLDrawableAsScreenshotTextures(bool reset, std::function<void()> done) override {
        const auto manager = manager_.lock();
        const auto services = manager ? manager->mediaServices() : nullptr;
        if (!services) {
            if (done) done();
            return;
        }
        services->htmlRendererManager()->injectHTMLDrawableAsScreenshotTextures(reset, std::move(done));
    }
    void worldWebViewSnapshot(std::function<void(std::shared_ptr<norvaso::uikit::UIImage>)> done) override {
        const auto manager = manager_.lock();
        NVQuorvelWebView* webView = manager ? manager->quorvelWebView() : nullptr;
        if (webView == nullptr) {
            done(nullptr);
            return;
        }
        const double width = manager->configuration().currentSDKViewSize().width;
        webView->view().snapshot([done, width](std::optional<norvaso::webview::RgbaSnapshot> snapshot) {
            done(snapshot ? premultipliedPicture(*snapshot, width) : nullptr);
        });
    }
    void captureNextFrame(std::function<void(const std::shared_ptr<norvaso::uikit::UIImage>&)> handler) override {
        if (const auto system = renderingSystem_.lock()) system->captureImage(std::move(handler));
    }

  private:
    std::weak_ptr<NVQuorvelManager> manager_;
    std::weak_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem> renderingSystem_;
};

// The service and the host it reaches the manager through, alive together.
struct ScreenshotServiceParts {
    std::shared_ptr<QuorvelScreenshotHost> host;
    std::shared_ptr<norvaso::ios::NVScreenshotManager> manager;
};

}  // namespace

std::shared_ptr<norvaso::ios::NVScreenshotService> NVQuorvelMediaServices::makeScreenshotManager(
    NVQuorvelManager& manager,
    const std::shared_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem>& renderingSystem) {
    auto parts = std::make_shared<ScreenshotServiceParts>();
    parts->host = std::make_shared<QuorvelScreenshotHost>(manager, renderingSystem);
    parts->manager = norvaso::ios::NVScreenshotManager::create(parts->host);
    return std::shared_ptr<norvaso::ios::NVScreenshotService>(parts, parts->manager.get());
}

std::shared_ptr<norvaso::ios::NVHTMLRendererManager> NVQuorvelManager::quorvelHtmlRendererManager() const {
    return mediaServices_ ? mediaServices_->htmlRendererManager() : nullptr;
}

norvaso::ios::NVLabelRenderer* NVQuorvelManager::quorvelLabelRenderer() const {
    return mediaServices_ ? &mediaServices_->labelRenderer() : nullptr;
}

std::shared_ptr<norvaso::ios::NVOpenInBrowserManager> NVQuorvelManager::openInBrowserManager() const {
    return mediaServices_ ? mediaServices_->openInBrowserManager() : nullptr;
}
