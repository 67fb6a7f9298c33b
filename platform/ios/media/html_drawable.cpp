#include "platform/ios/media/html_drawable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <tuple>

namespace norvaso::ios {
namespace {

// Row-vector product: a applies first.
NVTransform3D concat(const NVTransform3D& a, const NVTransform3D& b) {
    NVTransform3D r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = sum;
        }
    }
    return r;
}

NVTransform3D scale(double x, double y, double z) {
    return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
}

NVTransform3D translate(double x, double y, double z) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

int pixelSide(double side) {
    if (!(side > 0)) return 0;
    return static_cast<int>(std::min(side, 16384.0));
}

}  // namespace

NVTransform3D htmlDrawableLayerTransform(double w, double h, double W, double H,
                                         const NVTransform3D& modelViewProjection) {
    NVTransform3D m = scale(1.0 / w, -1.0 / h, 1);
    m = concat(m, translate(-0.5, 0.5, 0));
    m = concat(m, modelViewProjection);
    m = concat(m, scale(W / 2, -H / 2, 1));
    return concat(m, translate(W / 2, H / 2, 0));
}

std::string htmlDrawableBaseUrl(const std::string& worldUrl) {
    std::string lower = worldUrl;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.rfind("http", 0) == 0 ? worldUrl : worldUrl + "/";
}

NVHTMLDrawableRenderer::NVHTMLDrawableRenderer(double width, double height,
                                               const NVHTMLWebViewFactory& factory)
    : webView_(factory ? factory(pixelSide(width), pixelSide(height)) : nullptr),
      width_(width),
      height_(height) {
    if (webView_ == nullptr) return;
    webView_->setNavigationPolicy([this](const webview::NavigationAction& action) {
        // The first page and its frames load freely; later navigations are the world's choice.
        if (!hasFinishedLoadingContent_) return webview::PolicyDecision::Allow;
        auto listener = delegate.lock();
        return listener && listener->shouldHTMLDrawableRendererLoadRequest(action.url)
                   ? webview::PolicyDecision::Allow
                   : webview::PolicyDecision::Cancel;
    });
    webView_->setLoadFinishedHandler([this](std::uint64_t, const std::string&) {
        hasFinishedLoadingContent_ = true;
        if (auto listener = delegate.lock()) listener->htmlDrawableRendererDidFinishLoadingContent(*this);
    });
    // A load that fails before anything arrived (an unreachable host) is a failure of the page
    // too, so the world hears of it as of any other.
    webView_->setLoadFailedHandler([this](const webview::LoadFailure& failure) {
        if (auto listener = delegate.lock()) {
            listener->htmlDrawableRendererDidFailWithErrorDescription(failure.message);
        }
    });
}

NVHTMLDrawableRenderer::~NVHTMLDrawableRenderer() {
    if (webView_ == nullptr) return;
    webView_->setNavigationPolicy(nullptr);
    webView_->setLoadFinishedHandler(nullptr);
    webView_->setLoadFailedHandler(nullptr);
}

void NVHTMLDrawableRenderer::loadUrl(const std::string& url) {
    if (webView_ == nullptr || url.empty()) return;
    hasFinishedLoadingContent_ = false;
    webView_->loadRequest(webview::LoadRequest{url, {}});
}

void NVHTMLDrawableRenderer::loadHtml(const std::string& html,
                                      const std::optional<std::string>& baseUrl) {
    if (webView_ == nullptr || !baseUrl || baseUrl->empty()) return;
    hasFinishedLoadingContent_ = false;
    webView_->loadHtml(html, htmlDrawableBaseUrl(*baseUrl));
}

void NVHTMLDrawableRenderer::setRendererSize(double width, double height) {
    width_ = width;
    height_ = height;
    if (webView_ != nullptr) webView_->setFrame(pixelSide(width), pixelSide(height));
}

void NVHTMLDrawableRenderer::setBackgroundColor(const std::optional<uikit::UIColor>& color) {
    if (color) background_ = color;
}

void NVHTMLDrawableRenderer::evaluateJavaScript(const std::string& script) {
    if (webView_ != nullptr) webView_->evaluate(script, {});
}

void NVHTMLDrawableRenderer::setTransform(const NVTransform3D& transform, double opacity) {
    hidden_ = false;
    alpha_ = opacity;
    transform_ = transform;
}

void NVHTMLDrawableRenderer::generateTextureData(
    std::function<void(std::vector<std::uint8_t>)> done) {
    const int width = pixelSide(width_);
    const int height = pixelSide(height_);
    const size_t length = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (hidden_ || webView_ == nullptr) {
        done(std::vector<std::uint8_t>(length, 0));
        return;
    }
    webView_->snapshot([width, height, length, done = std::move(done)](
                           std::optional<webview::RgbaSnapshot> picture) {
        std::vector<std::uint8_t> bytes(length, 0);
        if (picture) {
            // The snapshot's pixels are straight alpha; the engine's texture is premultiplied.
            const int rows = std::min(height, picture->height);
            const int columns = std::min(width, picture->width);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    const uint8_t* in = &picture->pixels[(static_cast<size_t>(y) * picture->width + x) * 4];
                    uint8_t* out = &bytes[(static_cast<size_t>(y) * width + x) * 4];
                    const unsigned a = in[3];
                    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((in[c] * a + 127) / 255);
                    out[3] = static_cast<uint8_t>(a);
                }
            }
        }
        done(std::move(bytes));
    });
}

NVHTMLDrawable::NVHTMLDrawable(long id, double width, double height,
                               NVHTMLRendererManager& manager, const NVHTMLWebViewFactory& factory)
    : id_(id), width_(width), height_(height), manager_(manager), renderer_(width, height, factory) {}

void NVHTMLDrawable::setDrawableSize(double width, double height) {
    width_ = width;
    height_ = height;
    renderer_.setRendererSize(width, height);
}

void NVHTMLDrawable::setDrawableTransform(const NVTransform3D& modelViewProjection, double opacity,
                                          double viewWidth, double viewHeight) {
    renderer_.setTransform(
        htmlDrawableLayerTransform(width_, height_, viewWidth, viewHeight, modelViewProjection),
        opacity);
}

void NVHTMLDrawable::htmlDrawableRendererDidFinishLoadingContent(NVHTMLDrawableRenderer&) {
    manager_.htmlDrawableDidFinishLoading(*this);
}

bool NVHTMLDrawable::shouldHTMLDrawableRendererLoadRequest(const std::string& url) {
    return manager_.shouldHTMLDrawableChangeDocumentLocation(*this, url);
}

void NVHTMLDrawable::htmlDrawableRendererDidFailWithErrorDescription(const std::string& text) {
    manager_.htmlDrawableDidFail(*this, text);
}

NVHTMLRendererManager::NVHTMLRendererManager(std::weak_ptr<NVHTMLDrawableEngine> engine,
                                             std::function<std::optional<std::string>()> worldUrl,
                                             NVHTMLWebViewFactory factory)
    : engine_(std::move(engine)), worldUrl_(std::move(worldUrl)), factory_(std::move(factory)) {}

void NVHTMLRendererManager::setViewSize(double width, double height) {
    viewWidth_ = width;
    viewHeight_ = height;
}

std::shared_ptr<NVHTMLDrawable> NVHTMLRendererManager::drawableFor(
    long id, uint32_t width, uint32_t height, const std::optional<uikit::UIColor>& color) {
    auto& slot = htmlDrawables_[id];
    if (slot == nullptr) {
        // An existing drawable keeps its size until the viewport is set.
        slot = std::make_shared<NVHTMLDrawable>(id, width, height, *this, factory_);
        slot->renderer().delegate = slot;
    }
    slot->renderer().setBackgroundColor(color);
    slot->renderer().setRendererHidden(true);
    return slot;
}

void NVHTMLRendererManager::createHTMLDrawableWithUri(long id, const std::optional<std::string>& uri,
                                                      uint32_t width, uint32_t height,
                                                      const std::optional<uikit::UIColor>& color) {
    if (!uri) return;
    drawableFor(id, width, height, color)->renderer().loadUrl(*uri);
}

void NVHTMLRendererManager::createHTMLDrawableWithHtml(long id,
                                                       const std::optional<std::string>& html,
                                                       uint32_t width, uint32_t height,
                                                       const std::optional<uikit::UIColor>& color) {
    if (!html) return;
    const std::optional<std::string> base = worldUrl_ ? worldUrl_() : std::nullopt;
    drawableFor(id, width, height, color)->renderer().loadHtml(*html, base);
}

void NVHTMLRendererManager::setViewportSize(double width, double height, long id) {
    if (auto drawable = htmlDrawableForDrawableId(id)) drawable->setDrawableSize(width, height);
}

void NVHTMLRendererManager::updateTransformation(const NVTransform3D& transform, float /*distance*/,
                                                 float opacity, long id) {
    if (auto drawable = htmlDrawableForDrawableId(id)) {
        if (viewSizeProvider_) std::tie(viewWidth_, viewHeight_) = viewSizeProvider_();
        drawable->setDrawableTransform(transform, opacity, viewWidth_, viewHeight_);
    }
}

void NVHTMLRendererManager::setHTMLDrawableHidden(long id) {
    if (auto drawable = htmlDrawableForDrawableId(id)) drawable->renderer().setRendererHidden(true);
}

void NVHTMLRendererManager::destroyHTMLDrawable(long id) {
    auto found = htmlDrawables_.find(id);
    if (found == htmlDrawables_.end()) return;
    found->second->renderer().stopLoading();
    htmlDrawables_.erase(found);
}

void NVHTMLRendererManager::evaluateJavaScript(const std::optional<std::string>& script, long id) {
    if (!script) return;
    if (auto drawable = htmlDrawableForDrawableId(id)) drawable->renderer().evaluateJavaScript(*script);
}

void NVHTMLRendererManager::setBackgroundColor(const std::optional<uikit::UIColor>& color, long id) {
    if (auto drawable = htmlDrawableForDrawableId(id)) drawable->renderer().setBackgroundColor(color);
}

void NVHTMLRendererManager::injectHTMLDrawableAsScreenshotTextures(bool reset,
                                                                   std::function<void()> done) {
    auto engine = engine_.lock();
    if (reset) {
        if (engine) {
            for (const auto& [id, drawable] : htmlDrawables_) engine->updateHtmlDrawableTexture(id, nullptr, 0);
        }
        if (done) done();
        return;
    }
    auto left = std::make_shared<size_t>(htmlDrawables_.size());
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    if (*left == 0 && *finish) (*finish)();
    std::weak_ptr<NVHTMLDrawableEngine> weakEngine = engine_;
    for (const auto& [id, drawable] : htmlDrawables_) {
        drawable->renderer().generateTextureData(
            [weakEngine, id = id, left, finish](std::vector<std::uint8_t> bytes) {
                if (auto target = weakEngine.lock()) {
                    target->updateHtmlDrawableTexture(id, bytes.data(), bytes.size());
                }
                if (--*left == 0 && *finish) (*finish)();
            });
    }
}

std::shared_ptr<NVHTMLDrawable> NVHTMLRendererManager::htmlDrawableForDrawableId(long id) const {
    auto found = htmlDrawables_.find(id);
    return found == htmlDrawables_.end() ? nullptr : found->second;
}

void NVHTMLRendererManager::htmlDrawableDidFinishLoading(NVHTMLDrawable& drawable) {
    if (auto engine = engine_.lock()) engine->finishedLoading(drawable.drawableId());
}

bool NVHTMLRendererManager::shouldHTMLDrawableChangeDocumentLocation(NVHTMLDrawable& drawable,
                                                                     const std::string& url) {
    auto engine = engine_.lock();
    if (!engine || url.empty()) return false;
    return engine->onDocumentLocationChange(drawable.drawableId(), url);
}

void NVHTMLRendererManager::htmlDrawableDidFail(NVHTMLDrawable& drawable, const std::string& text) {
    if (auto engine = engine_.lock()) engine->errorLoadingHtml(drawable.drawableId(), text);
}

}  // namespace norvaso::ios
