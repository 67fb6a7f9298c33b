#pragma once

#include <string>

#include "platform/shims/uikit/uikit.h"

namespace norvaso::media {

// The system's full-screen player view: it records what it was given to show.
class PlayerViewController : public uikit::UIViewController {
  public:
    explicit PlayerViewController(std::string url) : url_(std::move(url)) {}
    const std::string& url() const { return url_; }
    bool showsPlaybackControls = true;
    int modalTransitionStyle = 0;

  private:
    std::string url_;
};

}  // namespace norvaso::media
