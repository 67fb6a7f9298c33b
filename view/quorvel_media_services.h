#pragma once

#include <memory>

#include "platform/ios/media/html_drawable.h"
#include "platform/ios/media/label_renderer.h"
#include "platform/ios/media/media_link.h"
#include "platform/ios/media/open_in_browser_manager.h"
#include "platform/ios/media/screenshot_manager.h"
#include "view/media/flashlight_manager.h"

class NVQuorvelManager;
namespace norvaso::sdk {
class InternalOpenGLESRenderingSystem;
}

// The media services of one AR view that the engine's platform callbacks call: the HTML
// drawables (reporting to the scene engine's HTML drawable interface), the label renderer, the
// in-app browser and the flashlight; the scene engine's sound and video drawable interfaces as
// the media player, the sound loaders and the video drawables report to them; and the
// screenshot service with what it needs of the view.
// The AR view manager owns them; they reach the manager only while it is attached.
//
// Threads: the main thread, except the label renderer and the flashlight (any thread).
class NVQuorvelMediaServices : public std::enable_shared_from_this<NVQuorvelMediaServices> {
  public:
    // Process-wide: how the web view of an HTML drawable is made (null: a WebKitGTK view of its
    // own with ephemeral website data).
    static void setHtmlDrawableWebViewFactory(norvaso::ios::NVHTMLWebViewFactory factory);

    static std::shared_ptr<NVQuorvelMediaServices> create(NVQuorvelManager& manager);
    ~NVQuorvelMediaServices();
    NVQuorvelMediaServices(const NVQuorvelMediaServices&) = delete;
    NVQuorvelMediaServices& operator=(const NVQuorvelMediaServices&) = delete;

    // The manager goes: nothing reaches it any more, and the pages are closed.
    void detach();

    const std::shared_ptr<norvaso::ios::NVHTMLRendererManager>& htmlRendererManager() const { return html_; }
    norvaso::ios::NVLabelRenderer& labelRenderer() { return labels_; }
    const std::shared_ptr<norvaso::ios::NVOpenInBrowserManager>& openInBrowserManager() const { return browser_; }
    norvaso::view::NVFlashlightManager& flashlightManager() { return flashlight_; }
    // The engine's sound and video drawable interfaces, found at each report (nothing is
    // reported while there is no engine, nor once the services are detached). Any thread.
    const std::shared_ptr<norvaso::ios::NVAudioEngineInterface>& audioEngineInterface() const { return sounds_; }
    const std::shared_ptr<norvaso::ios::NVVideoEngineInterface>& videoEngineInterface() const { return videos_; }

    // The screenshot service of `manager`, drawing the frames of `renderingSystem`, with the HTML
    // drawables of the manager's media services and its world web view.
    static std::shared_ptr<norvaso::ios::NVScreenshotService> makeScreenshotManager(
        NVQuorvelManager& manager,
        const std::shared_ptr<norvaso::sdk::InternalOpenGLESRenderingSystem>& renderingSystem);

  private:
    class EngineLink;
    class SoundLink;
    class VideoLink;
    class BrowserHost;
    explicit NVQuorvelMediaServices(NVQuorvelManager& manager);

    std::shared_ptr<EngineLink> engineLink_;
    std::shared_ptr<norvaso::ios::NVAudioEngineInterface> sounds_;
    std::shared_ptr<norvaso::ios::NVVideoEngineInterface> videos_;
    std::shared_ptr<BrowserHost> browserHost_;
    std::shared_ptr<norvaso::ios::NVHTMLRendererManager> html_;
    norvaso::ios::NVLabelRenderer labels_;
    std::shared_ptr<norvaso::ios::NVOpenInBrowserManager> browser_;
    norvaso::view::NVFlashlightManager flashlight_;
};
