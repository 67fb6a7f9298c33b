#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace norvaso::ios {

// Counts running downloads; the network indicator is shown, on the main thread, exactly while
// the count is not 0.
class NVActivity {
  public:
    static NVActivity& instance();
    void startNetworkActivity();
    void stopNetworkActivity();
    std::uint64_t networkActivityCount() const { return count_.load(); }
    // The indicator as the main thread last set it.
    bool isIndicatorVisible() const { return visible_.load(); }

  private:
    NVActivity() = default;
    void showIndicator();
    std::atomic<std::uint64_t> count_{0};
    std::atomic<bool> visible_{false};
};

// A second activity level; nothing in the system uses it.
class NVNetworkActivityController {
  public:
    static NVNetworkActivityController& sharedController();
    void startActivity();
    // Never below 0.
    void stopActivity();
    void stopAllActivity();
    std::uint64_t level() const;

  private:
    NVNetworkActivityController() = default;
    mutable std::mutex mutex_;
    std::uint64_t level_ = 0;
};

}  // namespace norvaso::ios
