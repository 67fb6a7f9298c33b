#include "platform/shims/media/player_view_controller.h"

#include <utility>

namespace norvaso::media {

PlayerViewController::~PlayerViewController() {
    if (endToken_) foundation::NotificationCenter::defaultCenter().removeObserver(endToken_);
}

void PlayerViewController::setPlayer(std::shared_ptr<Player> player) {
    // Every controller shares itself through its base.
    std::weak_ptr<PlayerViewController> weak = std::static_pointer_cast<PlayerViewController>(weak_from_this().lock());
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        AVPlayerItemDidPlayToEndTimeNotification, nullptr, &dispatch::Queue::main(),
        [weak](const foundation::Notification& notification) {
            auto self = weak.lock();
            if (!self) return;
            auto player = self->player();
            auto item = player ? player->currentItem() : nullptr;
            if (item && notification.object == item.get()) self->close();
        });
    std::shared_ptr<foundation::NotificationToken> previous;
    {
        std::lock_guard lock(mutex_);
        player_ = std::move(player);
        previous = std::exchange(endToken_, std::move(token));
    }
    if (previous) foundation::NotificationCenter::defaultCenter().removeObserver(previous);
}

std::shared_ptr<Player> PlayerViewController::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

void PlayerViewController::setCloseHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    closeHandler_ = std::move(handler);
}

void PlayerViewController::close() {
    std::function<void()> handler;
    std::shared_ptr<Player> player;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        handler = std::move(closeHandler_);
        player = player_;
    }
    if (player) player->pause();
    if (handler) handler();
}

bool PlayerViewController::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace norvaso::media
