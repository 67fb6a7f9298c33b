#include "platform/ios/media/screenshot_manager.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/photos/photo_library.h"
#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;
using Pixel = std::array<std::uint8_t, 4>;

// A picture of w x h pixels at `scale`, filled by `colour(x, y)`.
std::shared_ptr<uikit::UIImage> picture(int w, int h, double scale, const std::function<Pixel(int, int)>& colour) {
    gpu::RgbaImage image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel p = colour(x, y);
            image.pixels.insert(image.pixels.end(), p.begin(), p.end());
        }
    }
    return std::make_shared<uikit::UIImage>(std::move(image), scale);
}

Pixel at(const gpu::RgbaImage& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kWhite{255, 255, 255, 255},
    kClear{0, 0, 0, 0};

class Host : public NVScreenshotHost {
  public:
    void injectHTMLDrawableAsScreenshotTextures(bool reset, std::function<void()> done) override {
        injections.push_back(reset);
        if (done) done();
    }
    void worldWebViewSnapshot(std::function<void(std::shared_ptr<uikit::UIImage>)> done) override {
        ++webViewSnapshots;
        done(webView);
    }
    void captureNextFrame(std::function<void(const std::shared_ptr<uikit::UIImage>&)> handler) override {
        pending = std::move(handler);
    }

    std::vector<bool> injections;
    int webViewSnapshots = 0;
    std::shared_ptr<uikit::UIImage> webView;
    std::function<void(const std::shared_ptr<uikit::UIImage>&)> pending;
};

class Superview : public NVScreenshotSuperview {
  public:
    explicit Superview(double w, double h) : bounds_(quartzcore::CGRectMake(0, 0, w, h)) {}
    quartzcore::CGRect bounds() const override { return bounds_; }
    void addSubview(const std::shared_ptr<NVScreenshotFlashView>& view) override { subviews.push_back(view); }
    void removeSubview(const std::shared_ptr<NVScreenshotFlashView>& view) override {
        std::erase(subviews, view);
    }
    std::vector<NVScreenshotImageView> imageSubviews() const override { return images; }

    std::vector<std::shared_ptr<NVScreenshotFlashView>> subviews;
    std::vector<NVScreenshotImageView> images;

  private:
    quartzcore::CGRect bounds_;
};

class Delegate : public NVScreenshotManagerDelegate {
  public:
    void screenshotManagerDidFinishCreatingScreenshotWithContext(NVScreenshotService&,
                                                                 const NVScreenshotContext* context) override {
        reports.push_back(*context);
    }
    void screenshotManagerDidFailGeneratingScreenshotWithError(NVScreenshotService&,
                                                               const foundation::PlatformError* error) override {
        errors.push_back(*error);
    }
    std::vector<NVScreenshotContext> reports;
    std::vector<foundation::PlatformError> errors;
};

// A view of 4 x 3 points on a screen of scale 2: the rendered frame is red with a blue top row,
// the world web view covers only its top-left 2 x 2 pixels with green, and one white image view
// of 1 x 1 point lies at (3, 2).
class ScreenshotManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uikit::UIScreen::setMainScreenScale(2);
        host->webView = picture(8, 6, 2, [](int x, int y) { return x < 2 && y < 2 ? kGreen : kClear; });
        superview->images.push_back({picture(2, 2, 2, [](int, int) { return kWhite; }),
                                     quartzcore::CGRectMake(3, 2, 1, 1)});
        manager->delegate = delegate;
        manager->documentsDirectory = documents.string();
        fs::create_directories(documents);
    }
    void TearDown() override { uikit::UIScreen::setMainScreenScale(2); }

    // One request through to its end, the frame delivered on another thread as the renderer's.
    void capture(unsigned captureMode, unsigned saveMode, unsigned options,
                 const std::optional<NVScreenshotContext>& context = std::nullopt) {
        manager->generateSDKScreenshotBasedOnSuperview(superview, captureMode, saveMode, options,
                                                       context ? &*context : nullptr);
        ASSERT_EQ(superview->subviews.size(), 1u);
        EXPECT_EQ(superview->subviews[0]->tag, 444);
        dispatch::drainMainQueue();
        ASSERT_TRUE(host->pending);
        EXPECT_EQ(manager->outstandingScreencaptureRequestIdentifier(),
                  std::vector<std::string>{"kNVScreenshotRequest_Renderer"});
        const auto size = superview->bounds().size;
        const double s = uikit::UIScreen::mainScreen().scale();
        const auto frame = picture(static_cast<int>(size.width * s), static_cast<int>(size.height * s), s,
                                   [](int, int y) { return y == 0 ? kBlue : kRed; });
        std::thread renderThread([&] { host->pending(frame); });
        renderThread.join();
        host->pending = nullptr;
        dispatch::drainMainQueue();
        EXPECT_TRUE(superview->subviews.empty());
        EXPECT_EQ(manager->whiteFlash()->alpha, 0.0);
        EXPECT_EQ(host->injections, (std::vector<bool>{false, true}));
        host->injections.clear();
    }

    norvaso::testing::TempDir dir;
    fs::path documents = dir / "Documents";
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Superview> superview = std::make_shared<Superview>(4, 3);
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<NVScreenshotManager> manager = NVScreenshotManager::create(host);
};

NVScreenshotContext folder(const std::string& path) {
    NVScreenshotContext context;
    context.values[kNVScreenshotBundleDirectoryKey] = path;
    return context;
}

TEST_F(ScreenshotManagerTest, TheDelegateGetsThePictureWithTheWebViewOnlyInCaptureModeOne) {
    capture(1, 3, 0);
    capture(0, 3, 0);
    EXPECT_EQ(host->webViewSnapshots, 1) << "the web view is drawn only for capture mode 1";
    ASSERT_EQ(delegate->reports.size(), 2u);
    for (int mode : {1, 0}) {
        const NVScreenshotContext& report = delegate->reports[mode == 1 ? 0 : 1];
        EXPECT_EQ(report.values[kNVScreenshotSaveModeKey].asUInt(), 3u);
        EXPECT_EQ(report.values[kNVScreenshotCaptureModeKey].asInt(), mode);
        ASSERT_TRUE(report.image);
        const gpu::RgbaImage& image = report.image->pixels();
        ASSERT_EQ(image.width, 8);
        ASSERT_EQ(image.height, 6);
        EXPECT_EQ(report.image->scale(), 1.0);
        // Top row first; the image view at its own origin, over everything.
        EXPECT_EQ(at(image, 0, 0), mode == 1 ? kGreen : kBlue) << mode;
        EXPECT_EQ(at(image, 1, 1), mode == 1 ? kGreen : kRed) << mode;
        EXPECT_EQ(at(image, 7, 0), kBlue);
        EXPECT_EQ(at(image, 5, 5), kRed);
        EXPECT_EQ(at(image, 6, 4), kWhite);
        EXPECT_EQ(at(image, 7, 5), kWhite);
        EXPECT_EQ(at(image, 5, 4), kRed);
    }
}

TEST_F(ScreenshotManagerTest, AViewOf375By812PointsAtScaleThreeIs1125By2436Pixels) {
    uikit::UIScreen::setMainScreenScale(3);
    superview = std::make_shared<Superview>(375, 812);
    capture(0, 3, 0);
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_EQ(delegate->reports[0].image->pixels().width, 1125);
    EXPECT_EQ(delegate->reports[0].image->pixels().height, 2436);
}

TEST_F(ScreenshotManagerTest, AFolderGetsAMillisecondNamedPngWhosePathIsReported) {
    capture(1, 2, 3, folder("shots"));
    ASSERT_TRUE(delegate->errors.empty()) << delegate->errors[0].localizedDescription();
    ASSERT_EQ(delegate->reports.size(), 1u);
    const Json::Value& values = delegate->reports[0].values;
    EXPECT_EQ(values[kNVScreenshotSaveModeKey].asUInt(), 2u);
    EXPECT_EQ(values[kNVScreenshotCaptureModeKey].asUInt(), 1u);
    const fs::path written = values[kNVScreenshotBundleDirectoryKey].asString();
    EXPECT_TRUE(written.is_absolute());
    EXPECT_EQ(written.parent_path(), documents / "shots");
    EXPECT_EQ(written.extension(), ".png");
    EXPECT_GT(std::stod(written.stem().string()), 1.6e12);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, written.c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 6u);
    EXPECT_EQ(Pixel({pixels[0], pixels[1], pixels[2], pixels[3]}), kGreen);
}

TEST_F(ScreenshotManagerTest, FileFailuresReachTheDelegateAsScreenCaptureErrors) {
    fs::create_directories(documents / "kept");
    std::ofstream(documents / "kept" / "a.png") << "old";
    const struct {
        std::optional<NVScreenshotContext> context;
        unsigned options;
        std::string messageEnd;  // the failure's message ends with it
    } cases[] = {
        {folder(""), 3, "''"},
        {std::nullopt, 3, "''"},
        {folder("missing/a.jpg"), 1, "No such file or directory"},
        {folder("kept/a.png"), 3, "File exists"},
        {folder("../outside"), 1, "'../outside'"},
    };
    for (const auto& c : cases) {
        delegate->errors.clear();
        capture(0, 2, c.options, c.context);
        ASSERT_EQ(delegate->errors.size(), 1u);
        const foundation::PlatformError& error = delegate->errors[0];
        EXPECT_EQ(error.domain(), "NVScreenCaptureError");
        EXPECT_EQ(error.code(), 111);
        const std::string message = error.localizedDescription();
        EXPECT_TRUE(message.ends_with(c.messageEnd)) << message;
    }
    EXPECT_TRUE(delegate->reports.empty());
    std::ifstream kept(documents / "kept" / "a.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    EXPECT_FALSE(fs::exists(dir / "outside"));
    EXPECT_FALSE(fs::exists(documents / "missing"));
}

TEST_F(ScreenshotManagerTest, PhotoLibrarySavesReportOnlyWithOptionOneAndFailuresTravelInTheReport) {
    photos::PhotoLibrary& library = photos::PhotoLibrary::shared();
    library.setFolder((dir / "Photos").string());
    capture(0, 1, 0);
    library.setFolder((dir / "no" / "parent").string());
    capture(0, 1, 0);
    EXPECT_TRUE(delegate->reports.empty());
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Photos"), fs::directory_iterator()), 1);

    capture(1, 1, 1);
    ASSERT_EQ(delegate->reports.size(), 1u);
    const NVScreenshotContext& failed = delegate->reports[0];
    EXPECT_EQ(failed.values[kNVScreenshotSaveModeKey].asUInt(), 1u);
    EXPECT_EQ(failed.values[kNVScreenshotCaptureModeKey].asUInt(), 1u);
    ASSERT_TRUE(failed.saveError);
    EXPECT_EQ(failed.saveError->domain(), "NVScreenshotSaveError");
    EXPECT_EQ(failed.saveError->code(), 112);
    ASSERT_NE(failed.saveError->underlyingError(), nullptr);
    EXPECT_EQ(failed.saveError->localizedDescription(),
              "Error saving screenshot to photo library: " + failed.saveError->underlyingError()->localizedDescription());
    EXPECT_EQ(failed.values[kNVScreenshotSaveErrorKey]["code"].asInt(), 112);

    library.setFolder((dir / "Photos").string());
    capture(1, 1, 1);
    ASSERT_EQ(delegate->reports.size(), 2u);
    EXPECT_FALSE(delegate->reports[1].saveError);
    EXPECT_FALSE(delegate->reports[1].values.isMember(kNVScreenshotSaveErrorKey));
    library.setFolder(std::nullopt);
}

TEST_F(ScreenshotManagerTest, UnknownSaveModesAndMissingArgumentsReportNothing) {
    capture(1, 4, 3, folder("shots"));
    capture(1, 0, 1);
    manager->didReceivedRequestedScreenshot(nullptr, std::string(kNVScreenshotRequestRenderer));
    manager->didReceivedRequestedScreenshot(picture(1, 1, 1, [](int, int) { return kRed; }), std::nullopt);
    manager->callDelegateWithContext(nullptr);
    manager->callDelegateWithErrorMessage(std::nullopt);
    EXPECT_EQ(manager->composeScreenshotFromSingleImages(nullptr), nullptr);
    EXPECT_TRUE(delegate->reports.empty());
    EXPECT_TRUE(delegate->errors.empty());
    EXPECT_FALSE(fs::exists(documents / "shots"));
}

TEST_F(ScreenshotManagerTest, ASecondRequestBeforeTheFrameReplacesTheFirstsPath) {
    const NVScreenshotContext first = folder("first"), second = folder("second");
    manager->generateSDKScreenshotBasedOnSuperview(superview, 0, 2, 1, &first);
    manager->generateSDKScreenshotBasedOnSuperview(superview, 0, 2, 1, &second);
    EXPECT_EQ(manager->screenshotPathComponent(), "second");
    dispatch::drainMainQueue();
    ASSERT_TRUE(host->pending);
    host->pending(picture(8, 6, 2, [](int, int) { return kRed; }));
    dispatch::drainMainQueue();
    ASSERT_EQ(delegate->reports.size(), 1u);
    EXPECT_EQ(fs::path(delegate->reports[0].values[kNVScreenshotBundleDirectoryKey].asString()).parent_path(),
              documents / "second");
    EXPECT_FALSE(fs::exists(documents / "first"));
}

}  // namespace
}  // namespace norvaso::ios
