#include "platform/shims/foundation/notification_center.h"

#include <algorithm>

namespace norvaso::foundation {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers may post from queue threads until the process ends.
    static NotificationCenter* const center = new NotificationCenter();
    return *center;
}

bool NotificationToken::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

std::shared_ptr<NotificationToken> NotificationCenter::addObserver(std::string name,
                                                                   const void* object,
                                                                   dispatch::Queue* queue,
                                                                   Handler handler) {
    auto token = std::make_shared<NotificationToken>();
    token->name_ = std::move(name);
    token->object_ = object;
    token->queue_ = queue;
    token->handler_ = std::move(handler);
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(token);
    return token;
}

void NotificationCenter::removeObserver(const std::shared_ptr<NotificationToken>& token) {
    if (!token) return;
    {
        std::lock_guard<std::mutex> lock(token->mutex_);
        token->active_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), token), observers_.end());
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<NotificationToken>> matching;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& token : observers_) {
            if (!token->name_.empty() && token->name_ != notification.name) continue;
            if (token->object_ != nullptr && token->object_ != notification.object) continue;
            matching.push_back(token);
        }
    }
    // Handlers run outside the lock, so one may add or remove observers.
    for (auto& token : matching) {
        if (token->queue_ == nullptr) {
            if (token->isActive() && token->handler_) token->handler_(notification);
            continue;
        }
        token->queue_->async([token, notification] {
            if (token->isActive() && token->handler_) token->handler_(notification);
        });
    }
}

void NotificationCenter::post(std::string name, const void* object, Json::Value userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

}  // namespace norvaso::foundation
