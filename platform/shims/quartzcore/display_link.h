#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvaso::quartzcore {

class CADisplayLink;

enum class RunLoopMode { Default, Common };

// A thread's run loop: runs blocks performed on it and fires the display links added to it,
// until stopped.
//
// Threads: current() and run() on the loop's own thread; stop() and perform() from any.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
  public:
    // The calling thread's run loop, made on first request.
    static std::shared_ptr<RunLoop> current();

    // Runs until stop(). A stop that came while the loop was not running ends the next run at
    // once, so a stop that races the loop's start is not lost. Blocks still waiting when the
    // run ends are dropped.
    void run();
    void stop();
    // Runs `block` on the loop's thread during a run; dropped when the loop is not running and
    // a run has ended since it was asked.
    void perform(std::function<void()> block);

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

  private:
    friend class CADisplayLink;
    RunLoop() = default;
    void add(std::shared_ptr<CADisplayLink> link);
    void remove(const CADisplayLink* link);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> blocks_;
    std::vector<std::shared_ptr<CADisplayLink>> links_;
    bool stopRequested_ = false;
    bool ended_ = false;
};

// A timer in step with the screen: fires its action on the run loop it was added to, at the
// preferred frames per second (0: the screen's rate, 60). With manual ticks switched on
// (tests), a link fires only when fireDisplayLinks() is called.
//
// Threads: made, added, fired and invalidated on the run loop's thread; timestamp() and
// duration() are set before each firing and read by its action (or what the action hands on).
class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
  public:
    using Action = std::function<void(const std::shared_ptr<CADisplayLink>&)>;

    // A link of the main screen with `action` as its target.
    static std::shared_ptr<CADisplayLink> create(Action action);
    ~CADisplayLink();

    std::int64_t preferredFramesPerSecond() const;
    void setPreferredFramesPerSecond(std::int64_t framesPerSecond);
    // Seconds of a steady clock (the tick's time given to fireDisplayLinks in manual mode).
    double timestamp() const;
    // Seconds between screen refreshes.
    double duration() const;

    void addToRunLoop(const std::shared_ptr<RunLoop>& runLoop, RunLoopMode mode);
    // Removes the link from its run loop and drops its action (and what the action holds).
    void invalidate();
    bool isValid() const;

    // How many ticks fired this link, and when the latest began on the loop's thread (for
    // measuring what a tick sets off).
    std::uint64_t fireCount() const;
    std::chrono::steady_clock::time_point firedAt() const;

  private:
    friend class RunLoop;
    friend std::size_t fireDisplayLinks(double, double);
    explicit CADisplayLink(Action action);
    void fire(double timestamp, double duration);

    mutable std::mutex mutex_;
    Action action_;
    std::int64_t preferredFramesPerSecond_ = 0;
    double timestamp_ = 0;
    double duration_ = 1.0 / 60.0;
    bool valid_ = true;
    std::uint64_t fires_ = 0;
    std::chrono::steady_clock::time_point firedAt_{};
    std::weak_ptr<RunLoop> runLoop_;
    std::chrono::steady_clock::time_point nextFire_{};
};

// Manual ticks: a process-wide switch for tests; no link then ticks by the clock.
void setManualDisplayLinkTicks(bool manual);
bool manualDisplayLinkTicks();
// Fires every valid link that is in a run loop once, on its loop's thread, and returns when each
// tick has run or was dropped (the loop stopped). Returns how many links were asked.
std::size_t fireDisplayLinks(double timestamp, double duration = 1.0 / 60.0);
// Waits until at least `count` valid links are in run loops; false on timeout.
bool waitForDisplayLinks(std::size_t count, std::chrono::milliseconds timeout);
// How many valid links are in run loops now.
std::size_t activeDisplayLinkCount();

}  // namespace norvaso::quartzcore
