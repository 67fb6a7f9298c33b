#include "platform/shims/uikit/alert_presenter.h"
#include "platform/shims/uikit/animator.h"

#include <mutex>

#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::uikit {

namespace {
std::mutex animationMutex;
std::vector<Animator::Record> animations;
}  // namespace

void Animator::animate(double duration, double delay, Curve curve, const std::function<void()>& change,
                       std::function<void(bool finished)> completion) {
    {
        std::lock_guard<std::mutex> lock(animationMutex);
        animations.push_back({duration, delay, curve});
    }
    if (change) change();
    if (completion) {
        dispatch::Queue::main().async([completion = std::move(completion)] { completion(true); });
    }
}

std::vector<Animator::Record> Animator::recorded() {
    std::lock_guard<std::mutex> lock(animationMutex);
    return animations;
}

void Animator::clearRecorded() {
    std::lock_guard<std::mutex> lock(animationMutex);
    animations.clear();
}

AlertPresenter& AlertPresenter::shared() {
    static AlertPresenter* presenter = new AlertPresenter();
    return *presenter;
}

std::optional<std::size_t> AlertPresenter::choose(const Alert& alert) const {
    if (alert.buttons.empty()) return std::nullopt;
    switch (policy_) {
        case Policy::Hold:
            return std::nullopt;
        case Policy::First:
            return 0;
        case Policy::Cancel:
            for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
                if (alert.buttons[i].style == Style::Cancel) return i;
            }
            return alert.buttons.size() - 1;
        case Policy::Button:
            if (button_ < alert.buttons.size()) return button_;
            return std::nullopt;
    }
    return std::nullopt;
}

void AlertPresenter::present(Alert alert, Answer answer) {
    std::optional<std::size_t> chosen;
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        chosen = choose(alert);
        text = alert.hasTextField ? text_ : std::string();
        if (!chosen && !alert.buttons.empty()) held_.push_back({alert.buttons.size(), answer});
        shown_.push_back(std::move(alert));
    }
    if (chosen && answer) answer(*chosen, text);
}

void AlertPresenter::setPolicy(Policy policy, std::size_t button, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    policy_ = policy;
    button_ = button;
    text_ = std::move(text);
}

bool AlertPresenter::answerHeld(std::size_t button, const std::string& text) {
    Answer answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_.empty() || button >= held_.front().buttons) return false;
        answer = std::move(held_.front().answer);
        held_.erase(held_.begin());
    }
    if (answer) answer(button, text);
    return true;
}

std::size_t AlertPresenter::heldCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
}

std::vector<AlertPresenter::Alert> AlertPresenter::shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void AlertPresenter::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    policy_ = Policy::First;
    button_ = 0;
    text_.clear();
    shown_.clear();
    held_.clear();
}

}  // namespace norvaso::uikit
