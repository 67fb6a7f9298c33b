#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/media/video_player.h"
#include "platform/shims/uikit/uikit.h"

namespace norvaso::media {

// The system's full-screen player view: it records what it was given to show, and stands in for
// the user who closes it when its player's item played to its end.
//
// Threads: main thread; the close handler runs on the main queue when the item ends.
class PlayerViewController : public uikit::UIViewController {
  public:
    explicit PlayerViewController(std::string url) : url_(std::move(url)) {}
    ~PlayerViewController() override;
    const std::string& url() const { return url_; }
    bool showsPlaybackControls = true;
    int modalTransitionStyle = 0;

    void setPlayer(std::shared_ptr<Player> player);
    std::shared_ptr<Player> player() const;
    // Called once when the view closes.
    void setCloseHandler(std::function<void()> handler);
    // The user closes the view.
    void close();
    bool isClosed() const;

  private:
    std::string url_;
    mutable std::mutex mutex_;
    std::shared_ptr<Player> player_;
    std::shared_ptr<foundation::NotificationToken> endToken_;
    std::function<void()> closeHandler_;
    bool closed_ = false;
};

}  // namespace norvaso::media
