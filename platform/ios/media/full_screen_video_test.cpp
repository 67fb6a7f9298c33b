#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ios/media/media_player.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/media/player_view_controller.h"
#include "platform/shims/media/test_videos.h"
#include "testsupport/temp_dir.h"

namespace norvaso::ios {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The view delegate's answers and what it was told.
struct PresentingLink : NVMediaManagerLink {
    std::optional<bool> presentAnswer;
    std::optional<bool> animatedAnswer;
    std::shared_ptr<uikit::UIViewController> presenter;
    std::shared_ptr<uikit::UIViewController> topMost;
    std::optional<foundation::Bundle> bundle;
    bool running = true;
    int stops = 0, wills = 0, dids = 0;
    std::shared_ptr<uikit::UIViewController> didController;

    std::shared_ptr<NVAudioEngineInterface> audioInterface() override { return nullptr; }
    void runOnMainThreadSync(const std::function<void()>& block) override { block(); }
    bool isRunning() override { return running; }
    void stop() override {
        ++stops;
        running = false;
    }
    std::optional<bool> presentViewController(
        const std::shared_ptr<uikit::UIViewController>&) override {
        return presentAnswer;
    }
    std::shared_ptr<uikit::UIViewController> presentingViewController() override {
        return presenter;
    }
    void willPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                   const std::shared_ptr<uikit::UIViewController>& on) override {
        EXPECT_EQ(on, presenter ? presenter : topMost);
        ++wills;
    }
    std::optional<bool> shouldPresentViewControllerAnimated(
        const std::shared_ptr<uikit::UIViewController>&) override {
        return animatedAnswer;
    }
    void didPresentViewController(const std::shared_ptr<uikit::UIViewController>& controller,
                                  const std::shared_ptr<uikit::UIViewController>&) override {
        ++dids;
        didController = controller;
    }
    std::shared_ptr<uikit::UIViewController> topMostPresentedViewController() override {
        return topMost;
    }
    std::optional<foundation::Bundle> mainBundle() override { return bundle; }
};

class FullScreenVideoTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::shared_ptr<PresentingLink> link = std::make_shared<PresentingLink>();
    std::shared_ptr<NVMediaPlayer> media =
        NVMediaPlayer::create(link, NVUrlCache::create(dir.str()));
};

TEST_F(FullScreenVideoTest, TheDelegatesAnswersLeadThePresentation) {
    // NO from the delegate: nothing is shown and the view keeps running.
    link->presentAnswer = false;
    link->topMost = std::make_shared<uikit::UIViewController>();
    media->playVideoWithUrl("http://h/v.mp4");
    EXPECT_EQ(link->topMost->presentedViewController(), nullptr);
    EXPECT_EQ(link->stops, 0);

    // No presenter at all: nothing is shown, and the view is not stopped for nothing.
    link->presentAnswer.reset();
    link->topMost.reset();
    media->playVideoWithUrl("http://h/v.mp4");
    EXPECT_EQ(link->stops, 0);
    EXPECT_TRUE(link->running);

    // The delegate's presenter, not animated: the full-screen controller shows the player view.
    link->presenter = std::make_shared<uikit::UIViewController>();
    link->animatedAnswer = false;
    media->playVideoWithUrl("http://h/v.mp4");
    auto fullScreen = std::dynamic_pointer_cast<NVFullScreenMovieViewController>(
        link->presenter->presentedViewController());
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_FALSE(fullScreen->presentedAnimated);
    auto playerView = std::dynamic_pointer_cast<media::PlayerViewController>(
        fullScreen->presentedViewController());
    ASSERT_NE(playerView, nullptr);
    EXPECT_EQ(playerView->url(), "http://h/v.mp4");
    EXPECT_EQ(media->movieViewController(), playerView);
    EXPECT_EQ(link->wills, 1);
    EXPECT_EQ(link->stops, 1);

    // The user closes the player view: dismissed from the presenter, the delegate is told, and
    // the view is left to the application to start.
    fullScreen->viewWillAppear(false);
    EXPECT_EQ(link->presenter->presentedViewController(), nullptr);
    EXPECT_EQ(link->dids, 1);
    EXPECT_EQ(link->didController, fullScreen);
    EXPECT_FALSE(link->running);
}

TEST_F(FullScreenVideoTest, ThePlayerViewPlaysItsVideoAndClosesAtItsEnd) {
    const auto clip = media::testing::makePhotographClip(dir.path(), 64, 48, 5, 25);
    link->presenter = std::make_shared<uikit::UIViewController>();
    media->playVideoWithUrl("file://" + clip.string());
    auto fullScreen = link->presenter->presentedViewController();
    ASSERT_NE(fullScreen, nullptr);
    auto playerView =
        std::dynamic_pointer_cast<media::PlayerViewController>(fullScreen->presentedViewController());
    ASSERT_NE(playerView, nullptr);
    ASSERT_NE(playerView->player(), nullptr);
    // The player starts once ready; at the end of its item the view closes on the main queue,
    // and the presentation ends with the delegate told.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (link->dids == 0 && std::chrono::steady_clock::now() < end) {
        dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(link->dids, 1);
    EXPECT_TRUE(playerView->isClosed());
    EXPECT_EQ(link->didController, fullScreen);
    EXPECT_EQ(link->presenter->presentedViewController(), nullptr);
    EXPECT_NEAR(playerView->player()->currentTime(), 0.2, 1e-6);  // played through
}

TEST_F(FullScreenVideoTest, APlayerViewAlreadyShownIsNotShownAgainButTheViewStops) {
    link->presenter = std::make_shared<uikit::UIViewController>();
    media->playVideoWithUrl("http://h/v.mp4");
    link->presenter->setPresentedViewController(media->movieViewController());
    link->running = true;
    media->playVideoWithUrl("http://h/w.mp4");
    EXPECT_EQ(link->presenter->presentedViewController(), media->movieViewController());
    EXPECT_EQ(link->wills, 1);
    EXPECT_EQ(link->stops, 2);
}

TEST_F(FullScreenVideoTest, BundleVideosMustStayInsideTheBundle) {
    fs::create_directories(dir / "Cellomar.app" / "videos");
    std::ofstream(dir / "Cellomar.app" / "Info.json") << "{}";
    std::ofstream(dir / "Cellomar.app" / "videos" / "clip.mp4") << "v";
    std::ofstream(dir / "secret.mp4") << "s";
    fs::create_symlink(dir / "secret.mp4", dir / "Cellomar.app" / "videos" / "out.mp4");
    link->bundle = foundation::Bundle::bundleWithPath((dir / "Cellomar.app").string()).value;
    link->presenter = std::make_shared<uikit::UIViewController>();

    struct Case {
        std::string text;
        bool shown;
    } cases[] = {
        {"/var/x/Cellomar.app/videos/clip.mp4", true},
        {"/var/x/Cellomar.app/../secret.mp4", false},
        {"/var/x/Cellomar.app/videos/../../secret.mp4", false},
        {"/var/x/Cellomar.app//" + (dir / "secret.mp4").string(), false},
        {"/var/x/Cellomar.app/videos/out.mp4", false},
        {"/var/x/Cellomar.app/videos/none.mp4", false},
        {"no bundle here.mp4", false},
    };
    for (const auto& c : cases) {
        link->presenter->setPresentedViewController(nullptr);
        media->playVideoWithUrl(c.text);
        auto fullScreen = link->presenter->presentedViewController();
        EXPECT_EQ(fullScreen != nullptr, c.shown) << c.text;
        if (fullScreen) {
            auto playerView = std::dynamic_pointer_cast<media::PlayerViewController>(
                fullScreen->presentedViewController());
            ASSERT_NE(playerView, nullptr);
            EXPECT_NE(playerView->url().find("/Cellomar.app/videos/clip.mp4"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace norvaso::ios
