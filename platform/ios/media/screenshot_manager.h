#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ios/media/screenshot_delegate.h"
#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/uikit/color.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

// Not among the application's keys: the photo library's failure inside a success report.
inline constexpr const char* kNVScreenshotSaveErrorKey = "kNVScreenshotSaveErrorKey";

// The identifier of the one partial picture, the rendered frame.
inline constexpr const char* kNVScreenshotRequestRenderer = "kNVScreenshotRequest_Renderer";
// The tag of the white flash view laid over the captured view.
inline constexpr long kNVScreenshotFlashViewTag = 444;

inline constexpr const char* kNVScreenCaptureErrorDomain = "NVScreenCaptureError";
inline constexpr long kNVScreenCaptureErrorCode = 111;
inline constexpr const char* kNVScreenshotSaveErrorDomain = "NVScreenshotSaveError";
inline constexpr long kNVScreenshotSaveErrorCode = 112;

// Capture modes: 1 includes the world's web view, any other value leaves it out.
inline constexpr unsigned kNVScreenshotCaptureModeIncludingWebView = 1;
// Save modes: 1 photo library, 2 PNG file under the documents folder, 3 the image to the
// delegate; any other value saves and reports nothing.
inline constexpr unsigned kNVScreenshotSaveModePhotoLibrary = 1;
inline constexpr unsigned kNVScreenshotSaveModeBundleDirectory = 2;
inline constexpr unsigned kNVScreenshotSaveModeDelegate = 3;

// What the AR view manager supplies: the HTML drawables' screenshot textures, the world web
// view's picture and the rendering system's capture of its next frame.
class NVScreenshotHost {
  public:
    virtual ~NVScreenshotHost() = default;
    // Reset false: every page becomes its drawable's texture, then `done` runs; true: the
    // textures go back to the transparent pixel (`done` may be empty).
    virtual void injectHTMLDrawableAsScreenshotTextures(bool reset, std::function<void()> done) = 0;
    // The world web view's layer as a picture of the view's size (null when there is none),
    // handed to `done` on the main thread.
    virtual void worldWebViewSnapshot(std::function<void(std::shared_ptr<uikit::UIImage>)> done) {
        done(nullptr);
    }
    // Captures the next rendered frame (at the screen's scale) and calls `handler` with it on
    // the render thread; null when the frame cannot be had.
    virtual void captureNextFrame(
        std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) = 0;
};

// The white flash laid over the view while the picture is taken.
struct NVScreenshotFlashView {
    long tag = kNVScreenshotFlashViewTag;
    quartzcore::CGRect frame{};
    double alpha = 0;
    uikit::UIColor backgroundColor{1, 1, 1, 1};
};

// An image view the application placed in the AR view: its picture and frame in points.
struct NVScreenshotImageView {
    std::shared_ptr<uikit::UIImage> image;
    quartzcore::CGRect frame{};
};

// The view being captured, as the screenshot needs it: its bounds, the flash laid over it and the
// image views the application put into it.
class NVScreenshotSuperview {
  public:
    virtual ~NVScreenshotSuperview() = default;
    virtual quartzcore::CGRect bounds() const = 0;
    virtual void addSubview(const std::shared_ptr<NVScreenshotFlashView>& view) = 0;
    virtual void removeSubview(const std::shared_ptr<NVScreenshotFlashView>& view) = 0;
    // Its image views, in subview order.
    virtual std::vector<NVScreenshotImageView> imageSubviews() const { return {}; }
};

// Takes screenshots of one AR view: flashes, has the HTML drawables drawn into the next rendered
// frame, composes that frame with the world's web view (capture mode 1) and the application's
// image views, and saves the picture to the photo library, as a PNG file under the documents
// folder, or hands it to the delegate (a success report with a null context is never sent).
//
// Threads: the main thread; the rendering system's capture callback only hops to it.
class NVScreenshotManager : public NVScreenshotService,
                            public std::enable_shared_from_this<NVScreenshotManager> {
  public:
    // Runs `completion` once an alpha animation of `duration` seconds ended. The default has
    // no frames to animate: it queues `completion` on the main queue.
    using Animator = std::function<void(double duration, std::function<void()> completion)>;

    static std::shared_ptr<NVScreenshotManager> create(std::weak_ptr<NVScreenshotHost> quorvelManager);

    // Where save mode 2 writes (the SDK's documents folder unless set).
    std::string documentsDirectory;
    Animator animator;

    // A view of the platform: its bounds; the flash is kept as this manager's own while the view
    // has no subviews to hold it.
    void generateSDKScreenshotBasedOnSuperview(const std::shared_ptr<uikit::UIView>& superview,
                                               unsigned captureMode, unsigned saveMode,
                                               unsigned saveOptions,
                                               const NVScreenshotContext* context) override;
    void generateSDKScreenshotBasedOnSuperview(const std::shared_ptr<NVScreenshotSuperview>& superview,
                                               unsigned captureMode, unsigned saveMode,
                                               unsigned saveOptions,
                                               const NVScreenshotContext* context);
    void didReceivedRequestedScreenshot(const std::shared_ptr<uikit::UIImage>& image,
                                        const std::optional<std::string>& identifier);
    // Null for a missing dictionary or one without the rendered frame.
    std::shared_ptr<uikit::UIImage> composeScreenshotFromSingleImages(
        const std::map<std::string, std::shared_ptr<uikit::UIImage>>* images) const;
    void screenshotDidFinishSavingWithError(const std::optional<foundation::PlatformError>& error);
    void callDelegateWithContext(const NVScreenshotContext* context);
    void callDelegateWithErrorMessage(const std::optional<std::string>& message);

    const std::shared_ptr<NVScreenshotFlashView>& whiteFlash() const { return whiteFlash_; }
    unsigned captureMode() const { return captureMode_; }
    unsigned saveMode() const { return saveMode_; }
    unsigned saveOptions() const { return saveOptions_; }
    const std::optional<std::string>& screenshotPathComponent() const { return screenshotPathComponent_; }
    const std::vector<std::string>& outstandingScreencaptureRequestIdentifier() const {
        return outstanding_;
    }

  private:
    explicit NVScreenshotManager(std::weak_ptr<NVScreenshotHost> quorvelManager);
    void animate(double alpha, std::function<void()> completion);
    void save(const std::shared_ptr<uikit::UIImage>& picture);

    std::weak_ptr<NVScreenshotHost> quorvelManager_;
    std::weak_ptr<NVScreenshotSuperview> superview_;
    std::shared_ptr<NVScreenshotFlashView> whiteFlash_;
    unsigned captureMode_ = 0;
    unsigned saveMode_ = 0;
    unsigned saveOptions_ = 0;
    std::optional<std::string> screenshotPathComponent_;
    std::vector<std::string> outstanding_;
    std::map<std::string, std::shared_ptr<uikit::UIImage>> capturedSubScreens_;
    std::shared_ptr<uikit::UIImage> webViewSnapshot_;  // of the current request, capture mode 1
    std::shared_ptr<NVScreenshotSuperview> superviewAdapter_;
};

}  // namespace norvaso::ios
