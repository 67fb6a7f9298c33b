#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/shims/uikit/uikit.h"

namespace norvaso::uikit {

// Gesture recognizer states (the platform's numbers).
enum class UIGestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class UIGestureRecognizer;

class UIGestureRecognizerDelegate {
  public:
    virtual ~UIGestureRecognizerDelegate() = default;
    // Whether `recognizer` may recognise while `other` does; no by default.
    virtual bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& /*recognizer*/,
                                                                                     UIGestureRecognizer& /*other*/) {
        return false;
    }
};

using UITouches = std::vector<std::shared_ptr<UITouch>>;

// Watches the touches of its view (and of every view below it) and moves through its states.
// The action (the target-action pair) is sent on every change to began, changed, ended or
// cancelled. A recognizer that ended, was cancelled or failed starts again from possible with
// the next first touch.
//
// Threads: the main thread.
class UIGestureRecognizer : public std::enable_shared_from_this<UIGestureRecognizer> {
  public:
    using Action = std::function<void(UIGestureRecognizer&)>;
    explicit UIGestureRecognizer(Action action = nullptr) : action_(std::move(action)) {}
    virtual ~UIGestureRecognizer() = default;

    UIGestureRecognizerState state() const { return state_; }
    void setState(UIGestureRecognizerState state);
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::weak_ptr<UIGestureRecognizerDelegate> delegate;

    // The touches as UIKit hands them; subclasses call these first.
    virtual void touchesBegan(const UITouches& touches);
    virtual void touchesMoved(const UITouches& touches);
    virtual void touchesEnded(const UITouches& touches);
    virtual void touchesCancelled(const UITouches& touches);

    // Asks the delegate whether this recognizer may recognise together with `other`.
    bool shouldRecognizeSimultaneouslyWith(UIGestureRecognizer& other);

    // Hands a touch phase to every recognizer of `view` and of its superviews, the nearest
    // view's first, as the window does before the view itself sees the touches.
    enum class Phase { Began, Moved, Ended, Cancelled };
    static void deliver(UIView& view, Phase phase, const UITouches& touches);

  private:
    friend class UIView;
    Action action_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    std::weak_ptr<UIView> view_;
};

// Edges of a rectangle (bit set).
inline constexpr unsigned UIRectEdgeTop = 1;
inline constexpr unsigned UIRectEdgeLeft = 2;
inline constexpr unsigned UIRectEdgeBottom = 4;
inline constexpr unsigned UIRectEdgeRight = 8;

// A pan that starts at an edge of its view: a first touch within `kEdgeMargin` points of one of
// the chosen edges is followed; once it has moved `kStartDistance` points away from where it went
// down the recognizer begins (asking its delegate about the view's other recognizers), then
// changes with every move and ends or is cancelled with the touch. A first touch elsewhere fails.
class UIScreenEdgePanGestureRecognizer : public UIGestureRecognizer {
  public:
    static constexpr double kEdgeMargin = 20;
    static constexpr double kStartDistance = 10;
    UIScreenEdgePanGestureRecognizer(unsigned edges, Action action) : UIGestureRecognizer(std::move(action)), edges(edges) {}

    unsigned edges;
    void touchesBegan(const UITouches& touches) override;
    void touchesMoved(const UITouches& touches) override;
    void touchesEnded(const UITouches& touches) override;
    void touchesCancelled(const UITouches& touches) override;

  private:
    const UITouch* tracked_ = nullptr;
    quartzcore::CGPoint start_;
};

}  // namespace norvaso::uikit
