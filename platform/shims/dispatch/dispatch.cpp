#include "platform/shims/dispatch/dispatch.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

#include <glib.h>

#include "sdk/foundation/logger.h"

namespace norvaso::dispatch {

namespace {

std::atomic<BlockEndHook> blockEndHook{nullptr};

std::atomic<bool> mainThreadSet{false};
std::thread::id mainThreadId;
std::mutex mainThreadMutex;

// GLib's default main context, made once under a guard the thread checkers see (GLib's own
// locks are invisible to them, and its wake-up descriptor is made with the context).
GMainContext* mainContext() {
    static GMainContext* const context = g_main_context_default();
    return context;
}

// One idle source at a time drains the main queue in the default main context.
std::atomic<bool> mainWakePending{false};

gboolean drainFromMainContext(gpointer) {
    mainWakePending.store(false);
    drainMainQueue();
    return G_SOURCE_REMOVE;
}

void wakeMainContext() {
    if (mainWakePending.exchange(true)) return;
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, drainFromMainContext, nullptr, nullptr);
    g_source_attach(source, mainContext());
    g_source_unref(source);  // attaching woke the context
}

void logDispatch(int level, const char* format, const char* text) {
    common_code::Logger::log(level, common_code::category::Runtime, format, text);
}

}  // namespace

namespace detail {

thread_local const QueueState* runningQueue = nullptr;

// The blocks of one queue and the threads that run them (none for the main queue).
class QueueState : public std::enable_shared_from_this<QueueState> {
  public:
    enum class Kind { Serial, Concurrent, Main };

    QueueState(std::string label, QualityOfService quality, Kind kind)
        : label_(std::move(label)), quality_(quality), kind_(kind) {}

    const std::string& label() const { return label_; }
    QualityOfService quality() const { return quality_; }
    Kind kind() const { return kind_; }

    // Each worker holds the state, so a worker that outlives the last handle (a block let the
    // last handle go on the worker itself) still finds its queue.
    void startWorkers(int count) {
        for (int i = 0; i < count; ++i) {
            workers_.emplace_back([self = shared_from_this()] { self->work(); });
        }
    }

    // `completion` runs after the block-end hook (a group counts the block done only then).
    void push(Block block, Block completion = nullptr) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.push_back(Item{std::move(block), std::move(completion)});
            // Woken under the lock: once it is released the worker may run the block, and a
            // block that lets go of the queue's last handle ends the state this would touch.
            if (kind_ != Kind::Main) available_.notify_one();
        }
        if (kind_ == Kind::Main) wakeMainContext();
    }

    // Runs one block inline on the calling thread as if this queue ran it.
    void runInline(Block block) {
        Item item{std::move(block), nullptr};
        run(item, false);
    }

    // Ends the workers once the queued blocks ran: joined, or left to end by themselves when
    // the last handle goes on one of them.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        available_.notify_all();
        for (std::thread& worker : workers_) {
            if (worker.get_id() == std::this_thread::get_id()) {
                worker.detach();
            } else if (worker.joinable()) {
                worker.join();
            }
        }
        workers_.clear();
    }

    std::size_t drain() {
        std::size_t ran = 0;
        for (;;) {
            Item item;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (blocks_.empty()) return ran;
                item = std::move(blocks_.front());
                blocks_.pop_front();
            }
            run(item, false);
            ++ran;
        }
    }

  private:
    void work() {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                available_.wait(lock, [this] { return closing_ || !blocks_.empty(); });
                if (blocks_.empty()) return;
                item = std::move(blocks_.front());
                blocks_.pop_front();
            }
            run(item, true);
        }
    }

    struct Item {
        Block block;
        Block completion;
    };

    // The queued items, oldest first, in a ring that only grows: a queue in steady use (a
    // camera frame's hops every frame) allocates nothing once it has seen its deepest backlog,
    // where a deque took and gave back a chunk every few dozen items.
    class ItemRing {
      public:
        bool empty() const { return count_ == 0; }
        Item& front() { return slots_[head_]; }
        void pop_front() {
            slots_[head_] = Item{};
            head_ = (head_ + 1) % slots_.size();
            --count_;
        }
        void push_back(Item item) {
            if (count_ == slots_.size()) {
                std::vector<Item> grown(slots_.empty() ? 16 : slots_.size() * 2);
                for (std::size_t i = 0; i < count_; ++i) grown[i] = std::move(slots_[(head_ + i) % slots_.size()]);
                slots_ = std::move(grown);
                head_ = 0;
            }
            slots_[(head_ + count_) % slots_.size()] = std::move(item);
            ++count_;
        }

      private:
        std::vector<Item> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };

    void run(Item& item, bool callHook) {
        Block& block = item.block;
        const QueueState* outer = runningQueue;
        runningQueue = this;
        try {
            if (block) block();
        } catch (const std::exception& error) {
            logDispatch(common_code::LoggerLevelError, "A block on a dispatch queue threw: %s",
                        error.what());
        } catch (...) {
            logDispatch(common_code::LoggerLevelError, "A block on a dispatch queue threw: %s",
                        "an exception of unknown type");
        }
        // Captures die here, before the hook, so what they free sees the block's thread state.
        block = nullptr;
        runningQueue = outer;
        if (callHook) {
            if (BlockEndHook hook = blockEndHook.load(std::memory_order_acquire)) hook();
        }
        if (item.completion) {
            item.completion();
            item.completion = nullptr;
        }
    }

    const std::string label_;
    const QualityOfService quality_;
    const Kind kind_;
    std::mutex mutex_;
    std::condition_variable available_;
    ItemRing blocks_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace detail

using detail::QueueState;

Queue::Queue(std::shared_ptr<QueueState> state) : state_(std::move(state)) {}

Queue::~Queue() {
    if (state_->kind() != QueueState::Kind::Main) state_->close();
}

std::shared_ptr<Queue> Queue::createSerial(std::string label, QualityOfService quality) {
    auto state = std::make_shared<QueueState>(std::move(label), quality, QueueState::Kind::Serial);
    state->startWorkers(1);
    return std::shared_ptr<Queue>(new Queue(std::move(state)));
}

Queue& Queue::global() {
    // Never destroyed: blocks may be queued on it until the process ends.
    static Queue* const queue = [] {
        auto state = std::make_shared<QueueState>("com.norvaso.dispatch.global",
                                                  QualityOfService::Default,
                                                  QueueState::Kind::Concurrent);
        state->startWorkers(2);
        return new Queue(std::move(state));
    }();
    return *queue;
}

Queue& Queue::main() {
    static Queue* const queue = new Queue(std::make_shared<QueueState>(
        "com.norvaso.dispatch.main", QualityOfService::UserInteractive, QueueState::Kind::Main));
    return *queue;
}

void Queue::async(Block block) {
    // Held for the push: the block may let go of this queue's last handle on the worker before
    // the push has let go of the state.
    const std::shared_ptr<QueueState> state = state_;
    state->push(std::move(block));
}

const std::string& Queue::label() const {
    return state_->label();
}

QualityOfService Queue::qualityOfService() const {
    return state_->quality();
}

bool Queue::isCurrent() const {
    return detail::runningQueue == state_.get();
}

bool Queue::sync(Block block) {
    const bool main = state_->kind() == QueueState::Kind::Main;
    if (main && (isCurrent() || MainQueue::isMainThread())) {
        state_->runInline(std::move(block));
        return true;
    }
    if (isCurrent()) {
        logDispatch(common_code::LoggerLevelError,
                    "A sync onto dispatch queue \"%s\" from a block of that queue was refused: "
                    "it would wait for itself",
                    label().c_str());
        return false;
    }
    // The waiter's state lives on its stack: the completion touches it only under the lock and
    // notifies before letting go, and the waiter returns only after seeing `ran` under it.
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    } wait;
    const std::shared_ptr<QueueState> state = state_;  // as in async
    state->push(std::move(block), [&wait] {
        std::lock_guard<std::mutex> lock(wait.mutex);
        wait.ran = true;
        wait.done.notify_all();
    });
    std::unique_lock<std::mutex> lock(wait.mutex);
    wait.done.wait(lock, [&] { return wait.ran; });
    return true;
}

// ---- MainQueue ----

void MainQueue::becomeMainThread() {
    std::lock_guard<std::mutex> lock(mainThreadMutex);
    mainThreadId = std::this_thread::get_id();
    mainThreadSet.store(true, std::memory_order_release);
}

bool MainQueue::isMainThread() {
    if (!mainThreadSet.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> lock(mainThreadMutex);
    return mainThreadId == std::this_thread::get_id();
}

bool MainQueue::runUntil(const std::function<bool()>& predicate,
                         std::chrono::nanoseconds timeout) {
    if (!isMainThread()) becomeMainThread();
    GMainContext* context = mainContext();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Another thread may hold the context for a moment (g_main_context_invoke does while no
    // loop runs); one that keeps it runs its own loop there.
    while (!g_main_context_acquire(context)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            logDispatch(common_code::LoggerLevelError, "%s",
                        "The main context is run by another thread");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A tick, so a predicate made true by another thread without queuing anything is seen.
    GSource* tick = g_timeout_source_new(2);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr,
                          nullptr);
    g_source_attach(tick, context);
    bool met = false;
    for (;;) {
        // Blocks queued before the loop started (or by a drain outside it) run too.
        drainMainQueue();
        if (predicate()) {
            met = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    g_main_context_release(context);
    return met;
}

// ---- OperationQueue ----

namespace {
thread_local const OperationQueue* runningOperationQueue = nullptr;
}

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : name_(std::move(name)),
      limit_(maxConcurrentOperationCount > 0
                 ? maxConcurrentOperationCount
                 : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

void OperationQueue::addOperation(Block block) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(block));
        // Threads start on demand, up to the limit, and stay until the queue ends.
        if (workers_.size() < static_cast<std::size_t>(limit_) &&
            workers_.size() < pending_.size() + running_) {
            workers_.emplace_back([this] { work(); });
        }
    }
    changed_.notify_one();
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.clear();
    changed_.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && running_ == 0; });
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size() + running_;
}

bool OperationQueue::isCurrent() const {
    return runningOperationQueue == this;
}

void OperationQueue::work() {
    runningOperationQueue = this;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (pending_.empty()) return;
        Block block = std::move(pending_.front());
        pending_.pop_front();
        ++running_;
        lock.unlock();
        try {
            if (block) block();
        } catch (const std::exception& error) {
            logDispatch(common_code::LoggerLevelError, "An operation threw: %s", error.what());
        } catch (...) {
            logDispatch(common_code::LoggerLevelError, "An operation threw: %s",
                        "an exception of unknown type");
        }
        block = nullptr;
        lock.lock();
        --running_;
        changed_.notify_all();
    }
}

std::size_t drainMainQueue() {
    return Queue::main().state_->drain();
}

void setBlockEndHook(BlockEndHook hook) {
    blockEndHook.store(hook, std::memory_order_release);
}

// ---- Group ----

struct Group::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<Queue*, Block>> notifications;
};

Group::Group() : state_(std::make_shared<State>()) {}

Group::~Group() = default;

void Group::enter() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<Queue*, Block>> due;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count == 0) {
            logDispatch(common_code::LoggerLevelError, "%s",
                        "A dispatch group was left more often than entered");
            return;
        }
        if (--state_->count == 0) {
            due.swap(state_->notifications);
            state_->empty.notify_all();
        }
    }
    for (auto& [queue, block] : due) queue->async(std::move(block));
}

bool Group::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->empty.wait_for(lock, timeout, [this] { return state_->count == 0; });
}

void Group::waitForever() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->empty.wait(lock, [this] { return state_->count == 0; });
}

void Group::notify(Queue& queue, Block block) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (state_->count != 0) {
            state_->notifications.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

void Group::async(Queue& queue, Block block) {
    enter();
    // The state, not the group: a block may outlive the group object that queued it. The leave
    // comes after the block-end hook, so a waiter finds the block's thread state cleared.
    const std::shared_ptr<QueueState> target = queue.state_;  // as in Queue::async
    target->push(std::move(block), [state = state_] {
        std::vector<std::pair<Queue*, Block>> due;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (--state->count == 0) {
                due.swap(state->notifications);
                state->empty.notify_all();
            }
        }
        for (auto& [target, notification] : due) target->async(std::move(notification));
    });
}

// ---- Semaphore ----

Semaphore::Semaphore(long value) : value_(value) {}

void Semaphore::signal() {
    // Notified under the lock: a waiter that returns may destroy the semaphore at once.
    std::lock_guard<std::mutex> lock(mutex_);
    ++value_;
    changed_.notify_one();
}

bool Semaphore::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return value_ > 0; })) return false;
    --value_;
    return true;
}

void Semaphore::waitForever() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return value_ > 0; });
    --value_;
}

}  // namespace norvaso::dispatch
