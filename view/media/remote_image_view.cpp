#include "view/media/remote_image_view.h"

#include "platform/shims/dispatch/dispatch.h"
#include "scene/media/image_loader.h"
#include "sdk/foundation/free_image_users.h"

namespace norvaso::view {

std::shared_ptr<const uikit::UIImage> imageFromData(const ios::NVData& data) {
    if (data == nullptr || data->empty()) return nullptr;
    common_code::FreeImageScope library;
    sdk_core::DecodedImage decoded = sdk_core::decodeImageData(data->data(), data->size());
    if (!decoded.error.empty() || decoded.width == 0 || decoded.height == 0) return nullptr;
    gpu::RgbaImage pixels;
    pixels.width = static_cast<int>(decoded.width);
    pixels.height = static_cast<int>(decoded.height);
    pixels.pixels.assign(decoded.pixels.begin(), decoded.pixels.end());
    return std::make_shared<const uikit::UIImage>(std::move(pixels), 1.0);
}

std::shared_ptr<NVRemoteImageView> NVRemoteImageView::create(quartzcore::CGRect frame,
                                                             std::shared_ptr<ios::NVUrlCache> cache) {
    return std::shared_ptr<NVRemoteImageView>(new NVRemoteImageView(frame, std::move(cache)));
}

NVRemoteImageView::NVRemoteImageView(quartzcore::CGRect frame,
                                     std::shared_ptr<ios::NVUrlCache> cache)
    : frame_(frame), cache_(cache != nullptr ? std::move(cache) : ios::NVUrlCache::instance()) {}

std::shared_ptr<const uikit::UIImage> NVRemoteImageView::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

bool NVRemoteImageView::isOpaque() const {
    std::lock_guard lock(mutex_);
    return opaque_;
}

std::optional<std::string> NVRemoteImageView::remoteImageUrl() const {
    std::lock_guard lock(mutex_);
    return remoteImageUrl_;
}

bool NVRemoteImageView::hasSpinner() const {
    std::lock_guard lock(mutex_);
    return spinnerMade_;
}

bool NVRemoteImageView::isSpinnerAnimating() const {
    std::lock_guard lock(mutex_);
    return spinnerAnimating_;
}

quartzcore::CGPoint NVRemoteImageView::spinnerCenter() const {
    return {frame_.size.width / 2, frame_.size.height / 2};
}

void NVRemoteImageView::startSpinner() {
    std::lock_guard lock(mutex_);
    spinnerMade_ = true;
    spinnerAnimating_ = true;
}

void NVRemoteImageView::stopSpinner() {
    std::lock_guard lock(mutex_);
    spinnerAnimating_ = false;
}

void NVRemoteImageView::tellDelegate() {
    if (auto listener = delegate.lock()) listener->remoteImageViewDidLoadImage(*this);
}

std::shared_ptr<const uikit::UIImage> NVRemoteImageView::prepareLoad(
    const std::string& url, ios::NVUrlContextPtr* context) {
    {
        std::lock_guard lock(mutex_);
        if (resetImageOnLoad && remoteImageUrl_ != url) image_ = nullptr;
        remoteImageUrl_ = url;
    }
    *context = std::make_shared<ios::NVUrlContext>();
    (*context)->set(kNVRemoteImageViewRemoteImageUrl, url);
    std::shared_ptr<const uikit::UIImage> found = cache_->imageForUrl(url);
    if (found == nullptr && loadImmediatelyFromCache) {
        if (ios::NVData data = cache_->cachedDataForUrl(url)) {
            found = imageFromData(data);
            if (found != nullptr) cache_->setImage(found, url);
        }
    }
    return found;
}

void NVRemoteImageView::loadImageFromUrl(const std::optional<std::string>& url) {
    if (!url) {
        std::lock_guard lock(mutex_);
        image_ = nullptr;
        remoteImageUrl_.reset();
        return;
    }
    ios::NVUrlContextPtr context;
    std::shared_ptr<const uikit::UIImage> found = prepareLoad(*url, &context);
    {
        std::lock_guard lock(mutex_);
        loadedImageUrl_ = *url;
        loadedImage_ = found;
    }
    if (found != nullptr) {
        displayLoadedImage();
        return;
    }
    if (showsSpinnerWhileLoading) startSpinner();
    {
        std::lock_guard lock(mutex_);
        loadedImageUrl_.reset();
    }
    std::weak_ptr<NVRemoteImageView> weak = weak_from_this();
    cache_->fetchDataForUrl(
        *url,
        [weak](const ios::NVUrlContextPtr& done) {
            if (auto self = weak.lock()) self->dataFinishedLoadingWithContext(done);
        },
        context);
}

void NVRemoteImageView::loadErrorHandledImageFromUrl(const std::optional<std::string>& url) {
    if (!url) return;
    ios::NVUrlContextPtr context;
    std::shared_ptr<const uikit::UIImage> found = prepareLoad(*url, &context);
    {
        std::lock_guard lock(mutex_);
        loadedImage_ = found;
    }
    std::weak_ptr<NVRemoteImageView> weak = weak_from_this();
    if (found != nullptr) {
        dispatch::Queue::main().async([weak, found] {
            if (auto self = weak.lock()) self->displayImage(found);
        });
        return;
    }
    if (showsSpinnerWhileLoading) startSpinner();
    cache_->fetchDataForUrl(
        *url,
        [weak](const ios::NVUrlContextPtr& done) {
            if (auto self = weak.lock()) self->dataFinishedLoadingWithContext(done);
        },
        [weak] {
            // The chain goes on on the main thread, where loads are started.
            dispatch::Queue::main().async([weak] {
                if (auto self = weak.lock()) self->nextAvailableURL();
            });
        },
        context);
}

void NVRemoteImageView::loadBestImageFromURLs(const std::vector<std::string>& urls) {
    {
        std::lock_guard lock(mutex_);
        availableIconURLs_ = urls;
    }
    if (!urls.empty()) loadErrorHandledImageFromUrl(urls.front());
}

void NVRemoteImageView::nextAvailableURL() {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        ++currentURL_;
        if (currentURL_ >= availableIconURLs_.size()) return;
        next = availableIconURLs_[currentURL_];
    }
    if (isSpinnerAnimating()) {
        std::weak_ptr<NVRemoteImageView> weak = weak_from_this();
        dispatch::Queue::main().async([weak] {
            if (auto self = weak.lock()) self->stopSpinner();
        });
    }
    loadErrorHandledImageFromUrl(next);
}

void NVRemoteImageView::dataFinishedLoadingWithContext(const ios::NVUrlContextPtr& context) {
    const std::optional<std::string> url = context->get<std::string>(kNVRemoteImageViewRemoteImageUrl);
    if (!url || *url != remoteImageUrl()) return;
    std::shared_ptr<const uikit::UIImage> decoded = imageFromData(context->data());
    {
        std::lock_guard lock(mutex_);
        loadedImage_ = decoded;
    }
    if (decoded != nullptr) cache_->setImage(decoded, *url);
    std::weak_ptr<NVRemoteImageView> weak = weak_from_this();
    dispatch::Queue::main().async([weak, decoded, url] {
        auto self = weak.lock();
        // A newer URL asked for while this one was decoded wins.
        if (self && self->remoteImageUrl() == url) self->displayImage(decoded);
    });
}

void NVRemoteImageView::displayImage(std::shared_ptr<const uikit::UIImage> image) {
    stopSpinner();
    {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
        opaque_ = true;
        loadedImage_ = nullptr;
        loadedImageUrl_.reset();
    }
    tellDelegate();
}

void NVRemoteImageView::displayLoadedImage() {
    bool show = false;
    {
        std::lock_guard lock(mutex_);
        show = remoteImageUrl_.has_value() && remoteImageUrl_ == loadedImageUrl_;
    }
    if (show) {
        stopSpinner();
        std::lock_guard lock(mutex_);
        image_ = loadedImage_;
    }
    {
        std::lock_guard lock(mutex_);
        loadedImage_ = nullptr;
        loadedImageUrl_.reset();
    }
    if (show) tellDelegate();
}

void NVRemoteImageView::loadAndDisplayImageFromData(const ios::NVData& data) {
    std::optional<std::string> url;
    {
        std::lock_guard lock(mutex_);
        loadedImageUrl_ = remoteImageUrl_;
        url = loadedImageUrl_;
    }
    std::weak_ptr<NVRemoteImageView> weak = weak_from_this();
    dispatch::Queue::global().async([weak, data, url] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<const uikit::UIImage> decoded = imageFromData(data);
        {
            std::lock_guard lock(self->mutex_);
            self->loadedImage_ = decoded;
        }
        dispatch::Queue::main().sync([&] {
            if (url && decoded) self->cache_->setImage(decoded, *url);
            self->displayLoadedImage();
        });
    });
}

}  // namespace norvaso::view
