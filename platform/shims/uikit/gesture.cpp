#include "platform/shims/uikit/gesture.h"

#include <algorithm>
#include <cmath>

namespace norvaso::uikit {

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    state_ = state;
    switch (state) {
        case UIGestureRecognizerState::Began:
        case UIGestureRecognizerState::Changed:
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled:
            if (action_) action_(*this);
            break;
        default:
            break;
    }
}

void UIGestureRecognizer::touchesBegan(const UITouches&) {
    // A finished gesture starts again.
    if (state_ == UIGestureRecognizerState::Ended || state_ == UIGestureRecognizerState::Cancelled ||
        state_ == UIGestureRecognizerState::Failed) {
        state_ = UIGestureRecognizerState::Possible;
    }
}

void UIGestureRecognizer::touchesMoved(const UITouches&) {}
void UIGestureRecognizer::touchesEnded(const UITouches&) {}
void UIGestureRecognizer::touchesCancelled(const UITouches&) {}

bool UIGestureRecognizer::shouldRecognizeSimultaneouslyWith(UIGestureRecognizer& other) {
    auto target = delegate.lock();
    return target && target->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other);
}

void UIGestureRecognizer::deliver(UIView& view, Phase phase, const UITouches& touches) {
    std::vector<std::shared_ptr<UIGestureRecognizer>> all;
    for (std::shared_ptr<UIView> at = view.shared_from_this(); at; at = at->superview()) {
        all.insert(all.end(), at->gestureRecognizers().begin(), at->gestureRecognizers().end());
    }
    for (const auto& recognizer : all) {
        switch (phase) {
            case Phase::Began: recognizer->touchesBegan(touches); break;
            case Phase::Moved: recognizer->touchesMoved(touches); break;
            case Phase::Ended: recognizer->touchesEnded(touches); break;
            case Phase::Cancelled: recognizer->touchesCancelled(touches); break;
        }
    }
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    if (auto previous = recognizer->view()) previous->removeGestureRecognizer(recognizer);
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto at = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
    if (at == recognizers_.end()) return;
    (*at)->view_.reset();
    recognizers_.erase(at);
}

void UIScreenEdgePanGestureRecognizer::touchesBegan(const UITouches& touches) {
    UIGestureRecognizer::touchesBegan(touches);
    if (tracked_ != nullptr || touches.empty() || state() != UIGestureRecognizerState::Possible) return;
    auto on = view();
    if (!on) return;
    const quartzcore::CGPoint at = touches.front()->locationInView(*on);
    const quartzcore::CGRect bounds = on->bounds();
    const bool nearEdge = ((edges & UIRectEdgeLeft) && at.x - bounds.origin.x <= kEdgeMargin) ||
                          ((edges & UIRectEdgeRight) && bounds.origin.x + bounds.size.width - at.x <= kEdgeMargin) ||
                          ((edges & UIRectEdgeTop) && at.y - bounds.origin.y <= kEdgeMargin) ||
                          ((edges & UIRectEdgeBottom) && bounds.origin.y + bounds.size.height - at.y <= kEdgeMargin);
    if (!nearEdge) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    tracked_ = touches.front().get();
    start_ = at;
}

void UIScreenEdgePanGestureRecognizer::touchesMoved(const UITouches& touches) {
    auto on = view();
    if (tracked_ == nullptr || !on) return;
    for (const auto& touch : touches) {
        if (touch.get() != tracked_) continue;
        if (state() == UIGestureRecognizerState::Possible) {
            const quartzcore::CGPoint at = touch->locationInView(*on);
            if (std::hypot(at.x - start_.x, at.y - start_.y) < kStartDistance) return;
            // Recognising begins: the delegate hears about the view's other recognizers.
            for (const auto& other : std::vector<std::shared_ptr<UIGestureRecognizer>>(on->gestureRecognizers())) {
                if (other.get() != this) shouldRecognizeSimultaneouslyWith(*other);
            }
            setState(UIGestureRecognizerState::Began);
        } else if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
            setState(UIGestureRecognizerState::Changed);
        }
    }
}

void UIScreenEdgePanGestureRecognizer::touchesEnded(const UITouches& touches) {
    for (const auto& touch : touches) {
        if (touch.get() != tracked_) continue;
        tracked_ = nullptr;
        if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
            setState(UIGestureRecognizerState::Ended);
        } else {
            setState(UIGestureRecognizerState::Failed);
        }
    }
}

void UIScreenEdgePanGestureRecognizer::touchesCancelled(const UITouches& touches) {
    for (const auto& touch : touches) {
        if (touch.get() != tracked_) continue;
        tracked_ = nullptr;
        if (state() == UIGestureRecognizerState::Began || state() == UIGestureRecognizerState::Changed) {
            setState(UIGestureRecognizerState::Cancelled);
        } else {
            setState(UIGestureRecognizerState::Failed);
        }
    }
}

}  // namespace norvaso::uikit
