#pragma once

#include <json/value.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"

namespace norvaso::foundation {

struct Notification {
    std::string name;
    // Identifies the sender; compared, never dereferenced.
    const void* object = nullptr;
    Json::Value userInfo;
};

// Handed back by addObserver; removing it stops every delivery not yet made, also one queued.
class NotificationToken;

// Posts notifications to the observers of their name.
//
// Threads: every operation from any thread. An observer without a queue is called on the posting
// thread; one with a queue gets the notification asynchronously on that queue.
class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `name` empty: every name. `object` null: every sender. `queue` null: the posting thread.
    // The queue must outlive the observer.
    std::shared_ptr<NotificationToken> addObserver(std::string name, const void* object,
                                                   dispatch::Queue* queue, Handler handler);
    void removeObserver(const std::shared_ptr<NotificationToken>& token);
    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, Json::Value userInfo = {});

  private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<NotificationToken>> observers_;
};

class NotificationToken {
  public:
    bool isActive() const;

  private:
    friend class NotificationCenter;
    std::string name_;
    const void* object_ = nullptr;
    dispatch::Queue* queue_ = nullptr;
    NotificationCenter::Handler handler_;
    mutable std::mutex mutex_;
    bool active_ = true;
};

}  // namespace norvaso::foundation
