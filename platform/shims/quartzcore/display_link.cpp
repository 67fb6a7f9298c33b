#include "platform/shims/quartzcore/display_link.h"

#include <algorithm>
#include <atomic>

namespace norvaso::quartzcore {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> manualTicks{false};

// The links that are in run loops, for manual ticks.
struct Registry {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<CADisplayLink>> links;
};

Registry& registry() {
    static Registry* const instance = new Registry();
    return *instance;
}

void registerLink(const std::shared_ptr<CADisplayLink>& link) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.links.push_back(link);
    }
    r.changed.notify_all();
}

void unregisterLink(const CADisplayLink* link) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.links, [link](const std::weak_ptr<CADisplayLink>& entry) {
        std::shared_ptr<CADisplayLink> held = entry.lock();
        return !held || held.get() == link;
    });
}

double secondsNow() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

Clock::duration intervalOf(std::int64_t framesPerSecond) {
    const double rate = framesPerSecond > 0 ? std::min<double>(framesPerSecond, 60.0) : 60.0;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

thread_local std::shared_ptr<RunLoop> threadRunLoop;

}  // namespace

// ---- RunLoop ----

std::shared_ptr<RunLoop> RunLoop::current() {
    if (!threadRunLoop) threadRunLoop = std::shared_ptr<RunLoop>(new RunLoop());
    return threadRunLoop;
}

RunLoop::~RunLoop() = default;

void RunLoop::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    ended_ = false;
    while (!stopRequested_) {
        if (!blocks_.empty()) {
            std::function<void()> block = std::move(blocks_.front());
            blocks_.pop_front();
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            continue;
        }
        if (manualTicks.load(std::memory_order_acquire) || links_.empty()) {
            // Manual mode is switched for the process before loops run; a short wait still
            // notices a switch back.
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        std::vector<std::shared_ptr<CADisplayLink>> due;
        for (const std::shared_ptr<CADisplayLink>& link : links_) {
            if (link->nextFire_ <= now) {
                due.push_back(link);
                link->nextFire_ = now + intervalOf(link->preferredFramesPerSecond());
            }
            next = std::min(next, link->nextFire_);
        }
        if (due.empty()) {
            wake_.wait_until(lock, next);
            continue;
        }
        lock.unlock();
        const double stamp = secondsNow();
        for (const std::shared_ptr<CADisplayLink>& link : due) link->fire(stamp, 1.0 / 60.0);
        due.clear();
        lock.lock();
    }
    stopRequested_ = false;
    ended_ = true;
    std::deque<std::function<void()>> dropped;
    dropped.swap(blocks_);
    lock.unlock();
    dropped.clear();
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
}

void RunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ended_) {
            blocks_.push_back(std::move(block));
            block = nullptr;
        }
    }
    wake_.notify_all();
    // A dropped block goes here, outside the lock.
}

void RunLoop::add(std::shared_ptr<CADisplayLink> link) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        link->nextFire_ = Clock::now();
        links_.push_back(std::move(link));
    }
    wake_.notify_all();
}

void RunLoop::remove(const CADisplayLink* link) {
    std::shared_ptr<CADisplayLink> removed;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(links_.begin(), links_.end(),
                              [link](const auto& entry) { return entry.get() == link; });
    if (found != links_.end()) {
        removed = std::move(*found);
        links_.erase(found);
    }
}

// ---- CADisplayLink ----

CADisplayLink::CADisplayLink(Action action) : action_(std::move(action)) {}

CADisplayLink::~CADisplayLink() = default;

std::shared_ptr<CADisplayLink> CADisplayLink::create(Action action) {
    return std::shared_ptr<CADisplayLink>(new CADisplayLink(std::move(action)));
}

std::int64_t CADisplayLink::preferredFramesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preferredFramesPerSecond_;
}

void CADisplayLink::setPreferredFramesPerSecond(std::int64_t framesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    preferredFramesPerSecond_ = std::max<std::int64_t>(framesPerSecond, 0);
}

double CADisplayLink::timestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamp_;
}

double CADisplayLink::duration() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return duration_;
}

std::uint64_t CADisplayLink::fireCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fires_;
}

std::chrono::steady_clock::time_point CADisplayLink::firedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return firedAt_;
}

bool CADisplayLink::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_;
}

void CADisplayLink::addToRunLoop(const std::shared_ptr<RunLoop>& runLoop, RunLoopMode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_ || !runLoop || !runLoop_.expired()) return;
        runLoop_ = runLoop;
    }
    runLoop->add(shared_from_this());
    registerLink(shared_from_this());
}

void CADisplayLink::invalidate() {
    Action dropped;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        valid_ = false;
        dropped = std::move(action_);
        action_ = nullptr;
        loop = runLoop_.lock();
        runLoop_.reset();
    }
    unregisterLink(this);
    if (loop) loop->remove(this);
}

void CADisplayLink::fire(double timestamp, double duration) {
    Action action;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!valid_) return;
        firedAt_ = Clock::now();
        timestamp_ = timestamp;
        duration_ = duration;
        ++fires_;
        action = action_;
    }
    if (action) action(shared_from_this());
}

// ---- Manual ticks ----

void setManualDisplayLinkTicks(bool manual) {
    manualTicks.store(manual, std::memory_order_release);
}

bool manualDisplayLinkTicks() {
    return manualTicks.load(std::memory_order_acquire);
}

std::size_t fireDisplayLinks(double timestamp, double duration) {
    std::vector<std::pair<std::shared_ptr<CADisplayLink>, std::shared_ptr<RunLoop>>> targets;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const std::weak_ptr<CADisplayLink>& entry : r.links) {
            std::shared_ptr<CADisplayLink> link = entry.lock();
            if (!link) continue;
            std::shared_ptr<RunLoop> loop;
            {
                std::lock_guard<std::mutex> linkLock(link->mutex_);
                if (link->valid_) loop = link->runLoop_.lock();
            }
            if (loop) targets.emplace_back(std::move(link), std::move(loop));
        }
    }
    // Each tick signals when it has run or was dropped with its loop's remaining blocks.
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = 0;
    };
    auto pending = std::make_shared<Pending>();
    pending->left = targets.size();
    struct Done {
        std::shared_ptr<Pending> pending;
        Done(std::shared_ptr<Pending> p) : pending(std::move(p)) {}
        Done(Done&& other) noexcept = default;
        ~Done() {
            if (!pending) return;
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (--pending->left == 0) pending->done.notify_all();
        }
    };
    for (auto& [link, loop] : targets) {
        auto done = std::make_shared<Done>(pending);
        loop->perform([link = link, done = std::move(done), timestamp, duration] {
            link->fire(timestamp, duration);
        });
    }
    std::unique_lock<std::mutex> lock(pending->mutex);
    pending->done.wait(lock, [&] { return pending->left == 0; });
    return targets.size();
}

bool waitForDisplayLinks(std::size_t count, std::chrono::milliseconds timeout) {
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    return r.changed.wait_for(lock, timeout, [&] {
        std::size_t live = 0;
        for (const std::weak_ptr<CADisplayLink>& entry : r.links) {
            if (std::shared_ptr<CADisplayLink> link = entry.lock(); link && link->isValid()) ++live;
        }
        return live >= count;
    });
}

std::size_t activeDisplayLinkCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::size_t live = 0;
    for (const std::weak_ptr<CADisplayLink>& entry : r.links) {
        if (std::shared_ptr<CADisplayLink> link = entry.lock(); link && link->isValid()) ++live;
    }
    return live;
}

}  // namespace norvaso::quartzcore
