#include "platform/ios/media/screenshot_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/ios/base/norvaso_sdk.h"
#include "platform/ios/media/screenshot_file.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/photos/photo_library.h"

namespace norvaso::ios {
namespace {

constexpr double kFlashDuration = 0.1;

double millisecondsSince1970() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Draws `image` upright into the pixel rectangle (x, y, w, h) of a context whose transform was
// turned to view coordinates (y down) over its height.
void drawUpright(uikit::ImageContext& context, double contextHeight, const uikit::UIImage& image,
                 double x, double y, double w, double h) {
    const gpu::RgbaImage& pixels = image.pixels();
    uikit::CGImageData data;
    data.width = pixels.width;
    data.height = pixels.height;
    data.bytesPerRow = pixels.rowBytes();
    data.data = pixels.pixels.data();
    if (pixels.pixels.size() < pixels.rowBytes() * static_cast<std::size_t>(std::max(0, pixels.height))) return;
    context.drawImage(data, quartzcore::CGRectMake(x, contextHeight - y - h, w, h));
}

// A platform view as the screenshot sees it: its bounds. It has no subviews yet, so the flash
// stays with the manager and there are no image views.
class PlatformSuperview : public NVScreenshotSuperview {
  public:
    explicit PlatformSuperview(std::weak_ptr<uikit::UIView> view) : view_(std::move(view)) {}
    quartzcore::CGRect bounds() const override {
        const auto view = view_.lock();
        return view ? view->bounds() : quartzcore::CGRect{};
    }
    void addSubview(const std::shared_ptr<NVScreenshotFlashView>&) override {}
    void removeSubview(const std::shared_ptr<NVScreenshotFlashView>&) override {}

  private:
    std::weak_ptr<uikit::UIView> view_;
};

}  // namespace

std::shared_ptr<NVScreenshotManager> NVScreenshotManager::create(std::weak_ptr<NVScreenshotHost> quorvelManager) {
    return std::shared_ptr<NVScreenshotManager>(new NVScreenshotManager(std::move(quorvelManager)));
}

NVScreenshotManager::NVScreenshotManager(std::weak_ptr<NVScreenshotHost> quorvelManager)
    : documentsDirectory(NVNorvasoSDK::documentsDirectoryPath()),
      quorvelManager_(std::move(quorvelManager)),
      whiteFlash_(std::make_shared<NVScreenshotFlashView>()) {
    const quartzcore::CGRect screen = uikit::UIScreen::mainScreen().bounds();
    whiteFlash_->frame = screen;
    outstanding_.reserve(2);
}

void NVScreenshotManager::animate(double alpha, std::function<void()> completion) {
    // The flash's final alpha is its model value at once, as a layer's is.
    whiteFlash_->alpha = alpha;
    if (animator) {
        animator(kFlashDuration, std::move(completion));
    } else {
        dispatch::Queue::main().async(std::move(completion));
    }
}

void NVScreenshotManager::generateSDKScreenshotBasedOnSuperview(const std::shared_ptr<uikit::UIView>& superview,
                                                                unsigned captureMode, unsigned saveMode,
                                                                unsigned saveOptions,
                                                                const NVScreenshotContext* context) {
    // The manager holds the adapter: the request keeps only a weak reference to its superview.
    superviewAdapter_ = superview ? std::make_shared<PlatformSuperview>(superview) : nullptr;
    generateSDKScreenshotBasedOnSuperview(superviewAdapter_, captureMode, saveMode, saveOptions, context);
}

void NVScreenshotManager::generateSDKScreenshotBasedOnSuperview(
    const std::shared_ptr<NVScreenshotSuperview>& superview, unsigned captureMode, unsigned saveMode,
    unsigned saveOptions, const NVScreenshotContext* context) {
    captureMode_ = captureMode;
    saveMode_ = saveMode;
    screenshotPathComponent_.reset();
    webViewSnapshot_.reset();
    if (saveMode == kNVScreenshotSaveModeBundleDirectory && context != nullptr && context->values.isObject()) {
        const Json::Value& path = context->values[kNVScreenshotBundleDirectoryKey];
        if (path.isString()) screenshotPathComponent_ = path.asString();
    }
    saveOptions_ = saveOptions;
    superview_ = superview;

    if (superview) {
        whiteFlash_->frame = superview->bounds();
        superview->addSubview(whiteFlash_);
    }
    std::weak_ptr<NVScreenshotManager> weakSelf = weak_from_this();
    animate(1.0, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) return;
        self->outstanding_.push_back(kNVScreenshotRequestRenderer);
        // The frame is asked for once every page is the texture of its drawable, so that it
        // holds them.
        auto captureFrame = [weakSelf] {
            const auto manager = weakSelf.lock();
            if (!manager) return;
            const auto host = manager->quorvelManager_.lock();
            if (!host) return;
            host->captureNextFrame([weakSelf](const std::shared_ptr<uikit::UIImage>& image) {
                dispatch::Queue::main().async([weakSelf, image] {
                    if (const auto again = weakSelf.lock()) {
                        again->didReceivedRequestedScreenshot(image, std::string(kNVScreenshotRequestRenderer));
                    }
                });
            });
        };
        // The world web view's picture is taken alongside, for capture mode 1.
        auto withWebView = [weakSelf, captureFrame] {
            const auto manager = weakSelf.lock();
            if (!manager) return;
            const auto host = manager->quorvelManager_.lock();
            if (!host) return;
            if (manager->captureMode_ != kNVScreenshotCaptureModeIncludingWebView) {
                captureFrame();
                return;
            }
            const unsigned captureMode = manager->captureMode_;
            host->worldWebViewSnapshot([weakSelf, captureFrame, captureMode](std::shared_ptr<uikit::UIImage> image) {
                const auto again = weakSelf.lock();
                if (!again) return;
                if (again->captureMode_ == captureMode) again->webViewSnapshot_ = std::move(image);
                captureFrame();
            });
        };
        if (const auto host = self->quorvelManager_.lock()) {
            host->injectHTMLDrawableAsScreenshotTextures(false, withWebView);
        }
    });
    // What an earlier request still awaited is dropped.
    outstanding_.clear();
    capturedSubScreens_.clear();
}

void NVScreenshotManager::didReceivedRequestedScreenshot(const std::shared_ptr<uikit::UIImage>& image,
                                                         const std::optional<std::string>& identifier) {
    if (!image || !identifier) return;
    outstanding_.erase(std::remove(outstanding_.begin(), outstanding_.end(), *identifier), outstanding_.end());
    capturedSubScreens_[*identifier] = image;
    if (*identifier == kNVScreenshotRequestRenderer) {
        if (const auto host = quorvelManager_.lock()) host->injectHTMLDrawableAsScreenshotTextures(true, {});
    }
    if (!outstanding_.empty()) return;

    const std::shared_ptr<uikit::UIImage> picture = composeScreenshotFromSingleImages(&capturedSubScreens_);
    std::weak_ptr<NVScreenshotManager> weakSelf = weak_from_this();
    animate(0.0, [weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) return;
        if (const auto superview = self->superview_.lock()) superview->removeSubview(self->whiteFlash_);
    });
    save(picture);
    outstanding_.clear();
    capturedSubScreens_.clear();
    webViewSnapshot_.reset();
}

std::shared_ptr<uikit::UIImage> NVScreenshotManager::composeScreenshotFromSingleImages(
    const std::map<std::string, std::shared_ptr<uikit::UIImage>>* images) const {
    if (images == nullptr) return nullptr;
    const auto superview = superview_.lock();
    const double s = uikit::UIScreen::mainScreen().scale();
    const quartzcore::CGRect bounds = superview ? superview->bounds() : quartzcore::CGRect{};
    const double width = std::trunc(std::max(0.0, bounds.size.width * s));
    const double height = std::trunc(std::max(0.0, bounds.size.height * s));
    uikit::ImageContext context({width, height}, false, 1.0);
    // View coordinates: y down from the top-left corner.
    context.translateCTM(0, height);
    context.scaleCTM(1, -1);

    const auto frame = images->find(kNVScreenshotRequestRenderer);
    if (frame != images->end() && frame->second) {
        const uikit::CGSize size = frame->second->size();
        drawUpright(context, height, *frame->second, 0, 0, size.width * s, size.height * s);
    }
    if (captureMode_ == kNVScreenshotCaptureModeIncludingWebView && webViewSnapshot_) {
        drawUpright(context, height, *webViewSnapshot_, 0, 0, bounds.size.width * s, bounds.size.height * s);
    }
    if (superview) {
        for (const NVScreenshotImageView& view : superview->imageSubviews()) {
            if (!view.image) continue;
            drawUpright(context, height, *view.image, view.frame.origin.x * s, view.frame.origin.y * s,
                        view.frame.size.width * s, view.frame.size.height * s);
        }
    }
    const std::shared_ptr<uikit::UIImage> composed = context.image();
    return std::make_shared<uikit::UIImage>(composed->pixels(), 1.0);
}

void NVScreenshotManager::save(const std::shared_ptr<uikit::UIImage>& picture) {
    switch (saveMode_) {
        case kNVScreenshotSaveModePhotoLibrary: {
            std::vector<unsigned char> png;
            if (!encodeScreenshotPng(picture->pixels(), png)) {
                screenshotDidFinishSavingWithError(foundation::PlatformError(
                    photos::PhotoLibrary::kErrorDomain, 0,
                    [] {
                        Json::Value info;
                        info[foundation::PlatformError::kLocalizedDescriptionKey] = "The picture could not be encoded";
                        return info;
                    }()));
                return;
            }
            std::weak_ptr<NVScreenshotManager> weakSelf = weak_from_this();
            photos::PhotoLibrary::shared().savePng(png, [weakSelf](std::optional<foundation::PlatformError> error) {
                if (const auto self = weakSelf.lock()) self->screenshotDidFinishSavingWithError(error);
            });
            return;
        }
        case kNVScreenshotSaveModeBundleDirectory: {
            if (!screenshotPathComponent_ || screenshotPathComponent_->empty()) {
                callDelegateWithErrorMessage("Invalid or nil bundle path provided: '" +
                                             screenshotPathComponent_.value_or("") + "'");
                return;
            }
            const NVScreenshotFileResult result =
                writeScreenshotPng(documentsDirectory, *screenshotPathComponent_, picture->pixels(),
                                   saveOptions_ & kNVScreenshotSaveOptionNoOverwrite, millisecondsSince1970);
            if (!result.path) {
                callDelegateWithErrorMessage(result.error);
                return;
            }
            if (saveOptions_ & kNVScreenshotSaveOptionCallDelegate) {
                NVScreenshotContext report;
                report.values[kNVScreenshotSaveModeKey] = saveMode_;
                report.values[kNVScreenshotCaptureModeKey] = captureMode_;
                report.values[kNVScreenshotBundleDirectoryKey] = *result.path;
                callDelegateWithContext(&report);
            }
            return;
        }
        case kNVScreenshotSaveModeDelegate: {
            NVScreenshotContext report;
            report.values[kNVScreenshotSaveModeKey] = saveMode_;
            report.values[kNVScreenshotCaptureModeKey] = captureMode_;
            report.image = picture;
            callDelegateWithContext(&report);
            return;
        }
        default:
            return;
    }
}

void NVScreenshotManager::screenshotDidFinishSavingWithError(const std::optional<foundation::PlatformError>& error) {
    if (!(saveOptions_ & kNVScreenshotSaveOptionCallDelegate)) return;
    NVScreenshotContext report;
    report.values[kNVScreenshotSaveModeKey] = saveMode_;
    report.values[kNVScreenshotCaptureModeKey] = captureMode_;
    if (error) {
        Json::Value info;
        info[foundation::PlatformError::kLocalizedDescriptionKey] =
            "Error saving screenshot to photo library: " + error->localizedDescription();
        report.saveError = foundation::PlatformError(kNVScreenshotSaveErrorDomain, kNVScreenshotSaveErrorCode, info,
                                                     std::make_shared<foundation::PlatformError>(*error));
        Json::Value entry;
        entry["domain"] = report.saveError->domain();
        entry["code"] = static_cast<Json::Int64>(report.saveError->code());
        entry["localizedDescription"] = report.saveError->localizedDescription();
        report.values[kNVScreenshotSaveErrorKey] = entry;
    }
    callDelegateWithContext(&report);
}

void NVScreenshotManager::callDelegateWithContext(const NVScreenshotContext* context) {
    if (context == nullptr) return;
    if (const auto target = delegate.lock()) {
        target->screenshotManagerDidFinishCreatingScreenshotWithContext(*this, context);
    }
}

void NVScreenshotManager::callDelegateWithErrorMessage(const std::optional<std::string>& message) {
    if (!message) return;
    const auto target = delegate.lock();
    if (!target) return;
    Json::Value info;
    info[foundation::PlatformError::kLocalizedDescriptionKey] = *message;
    const foundation::PlatformError error(kNVScreenCaptureErrorDomain, kNVScreenCaptureErrorCode, info);
    target->screenshotManagerDidFailGeneratingScreenshotWithError(*this, &error);
}

}  // namespace norvaso::ios
