#include "platform/shims/authorization/permission_store.h"

#include <algorithm>

namespace norvaso::authorization {

namespace {

std::mutex sharedMutex;
std::shared_ptr<PermissionStore>& sharedStore() {
    static std::shared_ptr<PermissionStore> store = std::make_shared<PermissionStore>();
    return store;
}

std::size_t indexOf(Permission permission) {
    return static_cast<std::size_t>(permission);
}

}  // namespace

PermissionStore::PermissionStore() = default;

PermissionStore::~PermissionStore() {
    std::vector<std::thread> answering;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answering.swap(answering_);
    }
    for (std::thread& thread : answering) thread.join();
}

std::shared_ptr<PermissionStore> PermissionStore::shared() {
    std::lock_guard<std::mutex> lock(sharedMutex);
    return sharedStore();
}

void PermissionStore::setShared(std::shared_ptr<PermissionStore> store) {
    std::lock_guard<std::mutex> lock(sharedMutex);
    sharedStore() = store ? std::move(store) : std::make_shared<PermissionStore>();
}

int PermissionStore::status(Permission permission) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_[indexOf(permission)];
}

void PermissionStore::setStatus(Permission permission, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_[indexOf(permission)] = status;
}

void PermissionStore::setPromptPolicy(Permission permission, PromptPolicy policy) {
    std::lock_guard<std::mutex> lock(mutex_);
    policy_[indexOf(permission)] = policy;
}

void PermissionStore::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = delay;
}

void PermissionStore::request(Permission permission, Answer answer) {
    const std::size_t index = indexOf(permission);
    std::lock_guard<std::mutex> lock(mutex_);
    const int decided = status_[index];
    const PromptPolicy policy = policy_[index];
    const bool prompt = decided == kNotDetermined;
    if (prompt) {
        ++shown_[index];
        if (policy == PromptPolicy::NeverAnswer) {
            ++showing_;
            mostShowing_ = std::max(mostShowing_, showing_);
            return;
        }
        ++showing_;
        mostShowing_ = std::max(mostShowing_, showing_);
    }
    const std::chrono::milliseconds wait =
        prompt && policy == PromptPolicy::Delay ? delay_ : std::chrono::milliseconds(0);
    answering_.emplace_back([this, index, prompt, policy, decided, wait,
                             answer = std::move(answer)] {
        if (wait.count() > 0) std::this_thread::sleep_for(wait);
        int status = decided;
        if (prompt) {
            status = policy == PromptPolicy::Deny ? kDenied
                     : index == indexOf(Permission::Location) ? kAuthorizedWhenInUse
                                                               : kAuthorized;
            std::lock_guard<std::mutex> lock(mutex_);
            status_[index] = status;
            --showing_;
        }
        if (answer) answer(status);
    });
}

std::size_t PermissionStore::promptsShown(Permission permission) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_[indexOf(permission)];
}

std::size_t PermissionStore::promptsShowing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return showing_;
}

std::size_t PermissionStore::mostPromptsShowingAtOnce() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostShowing_;
}

}  // namespace norvaso::authorization
