#include <filesystem>
#include <system_error>

#include "platform/ios/media/full_screen_movie_view_controller.h"
#include "platform/ios/media/media_player.h"
#include "platform/ios/media/video_drawable.h"
#include "platform/shims/foundation/url.h"
#include "platform/shims/media/player_view_controller.h"

namespace norvaso::ios {

namespace fs = std::filesystem;

void NVFullScreenMovieViewController::viewWillAppear(bool) {
    if (!std::dynamic_pointer_cast<media::PlayerViewController>(presentedViewController())) return;
    if (auto delegate = delegate_.lock())
        delegate->fullScreenMovieViewControllerFinishedPresentingViewController(*this);
}

std::optional<std::string> NVMediaPlayer::resolveVideoUrl(const std::string& text) const {
    if (auto url = foundation::Url::fromString(text)) return url->absoluteString();
    auto app = text.rfind(".app");
    if (app == std::string::npos) return std::nullopt;
    auto link = link_.lock();
    auto bundle = link ? link->mainBundle() : std::nullopt;
    if (!bundle) return std::nullopt;
    // The part after ".app": a sub-folder of the bundle and the resource. The world chooses it,
    // so it must name a file inside the bundle and nothing else.
    std::string rest = text.substr(app + 4);
    if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    fs::path relative(rest);
    if (rest.empty() || relative.is_absolute() || !relative.has_filename()) return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    std::error_code error;
    fs::path root = fs::canonical(bundle->bundlePath(), error);
    if (error) return std::nullopt;
    fs::path resolved = fs::canonical(root / relative, error);
    if (error || !fs::is_regular_file(resolved, error)) return std::nullopt;
    auto [end, unused] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    (void)unused;
    if (end != root.end()) return std::nullopt;  // a link inside led out of the bundle
    auto url = foundation::Url::fileURLWithPath(resolved.string());
    if (!url) return std::nullopt;
    return url->absoluteString();
}

void NVMediaPlayer::playVideoWithUrl(const std::string& text) {
    auto url = resolveVideoUrl(text);
    if (!url) return;
    auto link = link_.lock();
    if (!link) return;
    std::shared_ptr<uikit::UIViewController> current;
    {
        std::lock_guard lock(mutex_);
        current = movieViewController_;
    }
    if (link->presentViewController(current) == std::optional<bool>(false)) return;
    auto fullScreen = std::make_shared<NVFullScreenMovieViewController>(
        std::static_pointer_cast<NVFullScreenMoviewViewControllerDelegate>(shared_from_this()));
    auto presenter = link->presentingViewController();
    if (!presenter) presenter = link->topMostPresentedViewController();
    // Nothing shown: the AR view keeps running, as nobody would start it again.
    if (!presenter) return;
    if (current && presenter->presentedViewController() == current) {
        if (link->isRunning()) link->stop();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        presentingMoviePlayerViewController_ = presenter;
    }
    link->willPresentViewController(fullScreen, presenter);
    fullScreen->presentedAnimated =
        link->shouldPresentViewControllerAnimated(fullScreen).value_or(true);
    presenter->setPresentedViewController(fullScreen);
    // The presentation's completion: the player view over the full-screen controller, with a
    // player that starts once it is ready.
    auto player = media::Player::create(*url, fetchMediaWithHttpClient);
    std::weak_ptr<media::Player> weakPlayer = player;
    player->setStatusObserver([weakPlayer] {
        auto observed = weakPlayer.lock();
        if (!observed || observed->status() != media::MediaStatus::ReadyToPlay) return;
        observed->play();
        observed->setStatusObserver(nullptr);
    });
    auto playerView = std::make_shared<media::PlayerViewController>(*url);
    playerView->showsPlaybackControls = true;
    playerView->modalTransitionStyle = fullScreen->modalTransitionStyle;
    playerView->setPlayer(player);
    // Closing the player view shows the full-screen controller again, which ends the
    // presentation.
    std::weak_ptr<NVFullScreenMovieViewController> weakFullScreen = fullScreen;
    playerView->setCloseHandler([weakFullScreen] {
        auto shown = weakFullScreen.lock();
        if (!shown) return;
        shown->viewWillAppear(false);
        shown->setPresentedViewController(nullptr);
    });
    {
        std::lock_guard lock(mutex_);
        movieViewController_ = playerView;
    }
    fullScreen->setPresentedViewController(playerView);
    if (link->isRunning()) link->stop();
}

void NVMediaPlayer::fullScreenMovieViewControllerFinishedPresentingViewController(
    NVFullScreenMovieViewController& controller) {
    std::shared_ptr<uikit::UIViewController> presenter;
    {
        std::lock_guard lock(mutex_);
        presenter = presentingMoviePlayerViewController_.lock();
    }
    if (!presenter) return;
    std::shared_ptr<uikit::UIViewController> shown = presenter->presentedViewController();
    if (shown.get() == &controller) presenter->setPresentedViewController(nullptr);
    if (auto link = link_.lock()) link->didPresentViewController(shown, presenter);
}

std::shared_ptr<uikit::UIViewController> NVMediaPlayer::movieViewController() const {
    std::lock_guard lock(mutex_);
    return movieViewController_;
}

}  // namespace norvaso::ios
