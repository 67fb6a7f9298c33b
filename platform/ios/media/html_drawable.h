#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shims/uikit/color.h"
#include "platform/shims/webview/web_view_backend.h"

namespace norvaso::ios {

// A 4x4 transform in the platform's layer convention: m11, m12, ... m44, the point a row vector
// on the left.
using NVTransform3D = std::array<double, 16>;

// The layer transform that lays a page of w x h points over the screen area where the engine
// draws the drawable's unit rectangle under `modelViewProjection` (the engine's matrix in its
// storage order) in a view of W x H points: page to unit square with y up, centred, the
// engine's transform, normalised device coordinates to view units with y down, origin at the
// view's top-left corner.
NVTransform3D htmlDrawableLayerTransform(double w, double h, double W, double H,
                                         const NVTransform3D& modelViewProjection);

// The base URL HTML text is loaded with: a URL that does not begin with "http" (in any case)
// gets "/" appended, so that relative references resolve inside it.
std::string htmlDrawableBaseUrl(const std::string& worldUrl);

// The engine side HTML drawables report to (the scene engine's HTML drawable interface, reached
// through the AR view manager).
class NVHTMLDrawableEngine {
  public:
    virtual ~NVHTMLDrawableEngine() = default;
    virtual void finishedLoading(long id) = 0;
    virtual void errorLoadingHtml(long id, const std::string& message) = 0;
    virtual bool onDocumentLocationChange(long id, const std::string& url) = 0;
    virtual void updateHtmlDrawableTexture(long id, const unsigned char* bytes,
                                           unsigned long length) = 0;
};

class NVHTMLDrawableRenderer;

class NVHTMLDrawableRendererDelegate {
  public:
    virtual ~NVHTMLDrawableRendererDelegate() = default;
    virtual void htmlDrawableRendererDidFinishLoadingContent(NVHTMLDrawableRenderer& renderer) = 0;
    virtual bool shouldHTMLDrawableRendererLoadRequest(const std::string& url) = 0;
    virtual void htmlDrawableRendererDidFailWithErrorDescription(const std::string& text) = 0;
};

// Makes the web view of one drawable: a view of its own, with default settings, without the
// bridge, and with a website-data store of its own that ends with it, so that a world's page
// never acts in sessions of the app's other views.
using NVHTMLWebViewFactory =
    std::function<std::unique_ptr<webview::WebViewBackend>(int width, int height)>;

// Owns the live page of one HTML drawable and places it with a layer transform.
//
// Threads: the main thread only.
class NVHTMLDrawableRenderer {
  public:
    NVHTMLDrawableRenderer(double width, double height, const NVHTMLWebViewFactory& factory);
    ~NVHTMLDrawableRenderer();

    std::weak_ptr<NVHTMLDrawableRendererDelegate> delegate;

    void loadUrl(const std::string& url);
    void loadHtml(const std::string& html, const std::optional<std::string>& baseUrl);
    bool hasFinishedLoadingContent() const { return hasFinishedLoadingContent_; }
    void setRendererSize(double width, double height);
    double rendererWidth() const { return width_; }
    double rendererHeight() const { return height_; }
    void setRendererHidden(bool hidden) { hidden_ = hidden; }
    bool isHidden() const { return hidden_; }
    double alpha() const { return alpha_; }
    void setBackgroundColor(const std::optional<uikit::UIColor>& color);
    std::optional<uikit::UIColor> backgroundColor() const { return background_; }
    void evaluateJavaScript(const std::string& script);
    void stopLoading() {}
    // Shows the page, with the opacity, under the transform.
    void setTransform(const NVTransform3D& transform, double opacity);
    NVTransform3D rendererTransform() const { return transform_; }
    // The page as premultiplied RGBA, rows top first, render width x height x 4 bytes; all zero
    // while hidden or when the engine cannot draw it.
    void generateTextureData(std::function<void(std::vector<std::uint8_t>)> done);
    webview::WebViewBackend* webView() const { return webView_.get(); }

  private:
    std::unique_ptr<webview::WebViewBackend> webView_;
    double width_;
    double height_;
    bool hidden_ = false;
    double alpha_ = 1.0;
    bool hasFinishedLoadingContent_ = false;
    std::optional<uikit::UIColor> background_;
    NVTransform3D transform_{};
};

class NVHTMLRendererManager;

// One HTML drawable: its id, render size and renderer.
class NVHTMLDrawable : public NVHTMLDrawableRendererDelegate,
                       public std::enable_shared_from_this<NVHTMLDrawable> {
  public:
    NVHTMLDrawable(long id, double width, double height, NVHTMLRendererManager& manager,
                   const NVHTMLWebViewFactory& factory);

    long drawableId() const { return id_; }
    double width() const { return width_; }
    double height() const { return height_; }
    void setDrawableSize(double width, double height);
    NVHTMLDrawableRenderer& renderer() { return renderer_; }
    // Places the page in a view of W x H points.
    void setDrawableTransform(const NVTransform3D& modelViewProjection, double opacity,
                              double viewWidth, double viewHeight);

    void htmlDrawableRendererDidFinishLoadingContent(NVHTMLDrawableRenderer& renderer) override;
    bool shouldHTMLDrawableRendererLoadRequest(const std::string& url) override;
    void htmlDrawableRendererDidFailWithErrorDescription(const std::string& text) override;

  private:
    long id_;
    double width_;
    double height_;
    NVHTMLRendererManager& manager_;
    NVHTMLDrawableRenderer renderer_;
};

// The HTML drawables of one AR view, called by the engine's platform callbacks on the main
// thread; it reports loads, failures and navigations to the engine.
class NVHTMLRendererManager {
  public:
    // `engine` may be gone (the AR view manager released): then nothing is reported and every
    // navigation after the first load is refused. `worldUrl` answers the AR view's world URL.
    NVHTMLRendererManager(std::weak_ptr<NVHTMLDrawableEngine> engine,
                          std::function<std::optional<std::string>()> worldUrl,
                          NVHTMLWebViewFactory factory);

    // The size of the view the pages lie over (its bounds, in points).
    void setViewSize(double width, double height);
    // Asked for that size at every placement instead, as the view's size changes with layout.
    void setViewSizeProvider(std::function<std::pair<double, double>()> provider) {
        viewSizeProvider_ = std::move(provider);
    }

    void createHTMLDrawableWithUri(long id, const std::optional<std::string>& uri, uint32_t width,
                                   uint32_t height, const std::optional<uikit::UIColor>& color);
    void createHTMLDrawableWithHtml(long id, const std::optional<std::string>& html,
                                    uint32_t width, uint32_t height,
                                    const std::optional<uikit::UIColor>& color);
    void setViewportSize(double width, double height, long id);
    void updateTransformation(const NVTransform3D& transform, float distance, float opacity,
                              long id);
    void setHTMLDrawableHidden(long id);
    void destroyHTMLDrawable(long id);
    void evaluateJavaScript(const std::optional<std::string>& script, long id);
    void setBackgroundColor(const std::optional<uikit::UIColor>& color, long id);
    // Reset: every drawable's texture back to the engine's transparent pixel. Else each page's
    // bitmap becomes its texture; `done` runs once every page was handed over.
    void injectHTMLDrawableAsScreenshotTextures(bool reset, std::function<void()> done = {});
    std::shared_ptr<NVHTMLDrawable> htmlDrawableForDrawableId(long id) const;

    // The drawables' delegate answers.
    void htmlDrawableDidFinishLoading(NVHTMLDrawable& drawable);
    bool shouldHTMLDrawableChangeDocumentLocation(NVHTMLDrawable& drawable, const std::string& url);
    void htmlDrawableDidFail(NVHTMLDrawable& drawable, const std::string& text);

  private:
    std::shared_ptr<NVHTMLDrawable> drawableFor(long id, uint32_t width, uint32_t height,
                                                const std::optional<uikit::UIColor>& color);

    std::weak_ptr<NVHTMLDrawableEngine> engine_;
    std::function<std::optional<std::string>()> worldUrl_;
    NVHTMLWebViewFactory factory_;
    double viewWidth_ = 0;
    double viewHeight_ = 0;
    std::function<std::pair<double, double>()> viewSizeProvider_;
    std::map<long, std::shared_ptr<NVHTMLDrawable>> htmlDrawables_;
};

}  // namespace norvaso::ios
