#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvaso::authorization {

// The restricted services a user grants access to.
enum class Permission { Camera = 0, Location = 1, Photos = 2 };

// Statuses as the platform numbers them: 0 not determined, 1 restricted, 2 denied, 3 authorised
// (location: always), 4 location when in use (photos: limited).
constexpr int kNotDetermined = 0;
constexpr int kRestricted = 1;
constexpr int kDenied = 2;
constexpr int kAuthorized = 3;
constexpr int kAuthorizedWhenInUse = 4;

// What the user does when asked.
enum class PromptPolicy {
    Grant,        // camera and photos 3, location 4
    Deny,         // 2
    NeverAnswer,  // the answer never comes
    Delay,        // grants after the store's delay
};

// The device's permission store: the status of each service and what a prompt answers. A prompt
// is answered on a thread of the store, as a device answers it, never inside the request.
//
// Threads: every operation from any thread. The destructor waits for answers on their way
// (a prompt that is never answered is dropped).
class PermissionStore {
  public:
    using Answer = std::function<void(int status)>;

    PermissionStore();
    ~PermissionStore();
    PermissionStore(const PermissionStore&) = delete;
    PermissionStore& operator=(const PermissionStore&) = delete;

    // The store the platform classes use unless given another; replaceable for tests.
    static std::shared_ptr<PermissionStore> shared();
    static void setShared(std::shared_ptr<PermissionStore> store);

    int status(Permission permission) const;
    void setStatus(Permission permission, int status);
    void setPromptPolicy(Permission permission, PromptPolicy policy);
    void setDelay(std::chrono::milliseconds delay);

    // Shows the prompt: the new status is stored, then `answer` gets it, on another thread.
    // With a status already decided, answers that status without a prompt.
    void request(Permission permission, Answer answer);

    // How many prompts were shown for `permission`, and how many are showing now (any service).
    std::size_t promptsShown(Permission permission) const;
    std::size_t promptsShowing() const;
    std::size_t mostPromptsShowingAtOnce() const;

  private:
    mutable std::mutex mutex_;
    std::array<int, 3> status_{};
    std::array<PromptPolicy, 3> policy_{PromptPolicy::Grant, PromptPolicy::Grant,
                                        PromptPolicy::Grant};
    std::array<std::size_t, 3> shown_{};
    std::size_t showing_ = 0;
    std::size_t mostShowing_ = 0;
    std::chrono::milliseconds delay_{50};
    std::vector<std::thread> answering_;
};

}  // namespace norvaso::authorization
