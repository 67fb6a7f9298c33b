#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ios/net/url_cache.h"
#include "platform/shims/quartzcore/geometry.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::view {

inline constexpr const char* kNVRemoteImageViewRemoteImageUrl = "NVRemoteImageView.remoteImageUrl";

class NVRemoteImageView;

class NVRemoteImageViewDelegate {
  public:
    virtual ~NVRemoteImageViewDelegate() = default;
    virtual void remoteImageViewDidLoadImage(NVRemoteImageView& view) = 0;
};

// An image view that shows an image loaded from a URL through the URL cache, with an optional
// activity spinner and a chain of fallback URLs tried in turn when one answers 404.
//
// The view shows the image of the latest URL asked for: a download for an older URL that ends
// later is dropped. Images are decoded with the framework's image reader (BMP, JPEG, PNG, GIF,
// within its size limits); bytes that are no image show no image.
//
// Threads: the loading operations and the shown state on the main thread; downloads end on the
// cache's threads and hop to the main queue to show their image.
class NVRemoteImageView : public std::enable_shared_from_this<NVRemoteImageView> {
  public:
    static std::shared_ptr<NVRemoteImageView> create(
        quartzcore::CGRect frame, std::shared_ptr<ios::NVUrlCache> cache = nullptr);

    // The image shown; none before one is and after a failed decode.
    std::shared_ptr<const uikit::UIImage> image() const;
    bool isOpaque() const;
    quartzcore::CGRect frame() const { return frame_; }

    std::optional<std::string> remoteImageUrl() const;
    bool showsSpinnerWhileLoading = false;
    bool resetImageOnLoad = true;
    bool loadImmediatelyFromCache = false;
    std::weak_ptr<NVRemoteImageViewDelegate> delegate;

    // The spinner: made on first start, centred in the view.
    bool hasSpinner() const;
    bool isSpinnerAnimating() const;
    quartzcore::CGPoint spinnerCenter() const;
    void startSpinner();
    void stopSpinner();

    // None: shows no image and forgets the URL.
    void loadImageFromUrl(const std::optional<std::string>& url);
    void loadErrorHandledImageFromUrl(const std::optional<std::string>& url);
    void loadBestImageFromURLs(const std::vector<std::string>& urls);
    void nextAvailableURL();
    void dataFinishedLoadingWithContext(const ios::NVUrlContextPtr& context);
    void displayImage(std::shared_ptr<const uikit::UIImage> image);
    void displayLoadedImage();
    void loadAndDisplayImageFromData(const ios::NVData& data);
    void cancelLoading() {}

  private:
    NVRemoteImageView(quartzcore::CGRect frame, std::shared_ptr<ios::NVUrlCache> cache);
    // Steps shared by both loads: reset, remember the URL, look into the caches; the image
    // found, if any.
    std::shared_ptr<const uikit::UIImage> prepareLoad(const std::string& url,
                                                      ios::NVUrlContextPtr* context);
    void tellDelegate();

    quartzcore::CGRect frame_;
    std::shared_ptr<ios::NVUrlCache> cache_;
    mutable std::mutex mutex_;  // guards the fields below against the cache's threads
    std::shared_ptr<const uikit::UIImage> image_;
    bool opaque_ = true;
    std::optional<std::string> remoteImageUrl_;
    std::shared_ptr<const uikit::UIImage> loadedImage_;
    std::optional<std::string> loadedImageUrl_;
    uint64_t currentURL_ = 0;
    std::vector<std::string> availableIconURLs_;
    bool spinnerMade_ = false;
    bool spinnerAnimating_ = false;
};

// Decodes an image with the framework's image reader; none when the bytes are no image.
std::shared_ptr<const uikit::UIImage> imageFromData(const ios::NVData& data);

}  // namespace norvaso::view
