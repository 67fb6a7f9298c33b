#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/shims/uikit/gesture.h"
#include "platform/shims/uikit/uikit.h"

class NVQuorvelView;

// Gesture recognizer states.
using NVGestureRecognizerState = norvaso::uikit::UIGestureRecognizerState;

// Sees every touch of the AR view's tree (above all the web view that covers it) and hands it to
// the AR view's own touch handling. It never fails and sends no action; its state follows the
// set of touches down.
//
// Threads: the main thread.
class NVTouchForwardingGestureRecognizer : public norvaso::uikit::UIGestureRecognizer {
  public:
    using Touches = norvaso::uikit::UITouches;
    explicit NVTouchForwardingGestureRecognizer(const std::shared_ptr<NVQuorvelView>& eventReceiver)
        : eventReceiver_(eventReceiver) {}

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

    std::size_t currentTouchCount() const { return currentTouches_.size(); }
    // Recognises together with every other recognizer.
    bool shouldRecognizeSimultaneously() const { return true; }

  private:
    void remove(const Touches& touches);
    std::weak_ptr<NVQuorvelView> eventReceiver_;
    std::set<const norvaso::uikit::UITouch*> currentTouches_;
};

// The application's memory, measured from the process file system.
//
// Threads: any.
class NVAppMemoryService {
  public:
    static NVAppMemoryService& sharedInstance();
    // `statmPath`: where the resident size is read ("/proc/self/statm").
    explicit NVAppMemoryService(std::string statmPath = "/proc/self/statm") : statmPath_(std::move(statmPath)) {}
    ~NVAppMemoryService();
    NVAppMemoryService(const NVAppMemoryService&) = delete;
    NVAppMemoryService& operator=(const NVAppMemoryService&) = delete;

    // Resident bytes; 0 when they cannot be read.
    std::uint64_t usedMemory() const;
    // Free bytes of the host; 0 when they cannot be read.
    std::uint64_t freeMemory() const;
    // Takes one measurement; nothing is written.
    void logMemoryUsage();
    // One measurement now, then one a second until stopped.
    void startLogMemoryUsageContinuously();
    void stopLogMemoryUsage();
    bool isLoggingContinuously() const;
    std::uint64_t measurements() const { return measurements_.load(); }

  private:
    void _logMemoryUsage();
    std::string statmPath_;
    std::atomic<std::uint64_t> measurements_{0};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread timer_;
};
