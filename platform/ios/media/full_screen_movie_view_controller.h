#pragma once

#include <memory>

#include "platform/shims/uikit/uikit.h"

namespace norvaso::ios {

class NVFullScreenMovieViewController;

class NVFullScreenMoviewViewControllerDelegate {
  public:
    virtual ~NVFullScreenMoviewViewControllerDelegate() = default;
    virtual void fullScreenMovieViewControllerFinishedPresentingViewController(
        NVFullScreenMovieViewController& controller) = 0;
};

// The controller the full-screen player view is shown over; it tells its delegate when the player
// view was closed.
class NVFullScreenMovieViewController : public uikit::UIViewController {
  public:
    explicit NVFullScreenMovieViewController(
        std::weak_ptr<NVFullScreenMoviewViewControllerDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    // Shown again: when the player view it presented is being closed, the delegate is told.
    void viewWillAppear(bool animated);
    bool presentedAnimated = false;
    int modalTransitionStyle = 0;

  private:
    std::weak_ptr<NVFullScreenMoviewViewControllerDelegate> delegate_;
};

}  // namespace norvaso::ios
