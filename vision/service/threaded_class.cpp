#include "vision/service/threaded_class.h"

namespace ostrel {

ThreadedClass::~ThreadedClass() {
    // A derived class that forgot to join leaves a thread that may still run its entry: the
    // least harm is to end it here rather than to end the process with a joinable thread.
    requestInternalThreadStop();
    joinInternalThread();
}

bool ThreadedClass::startInternalThread() {
    std::lock_guard lock(startMutex_);
    if (threadRunning_) return true;
    stopRequest_.store(false, std::memory_order_release);
    thread_ = std::thread([this] {
        threadId_.store(std::this_thread::get_id());
        internalThreadEntry();
    });
    threadRunning_ = true;
    return true;
}

void ThreadedClass::requestInternalThreadStop() { stopRequest_.store(true, std::memory_order_release); }

bool ThreadedClass::internalThreadStopRequested() const { return stopRequest_.load(std::memory_order_acquire); }

bool ThreadedClass::onInternalThread() const { return threadId_.load() == std::this_thread::get_id(); }

void ThreadedClass::joinInternalThread() {
    if (onInternalThread()) return;
    std::lock_guard lock(startMutex_);
    if (!threadRunning_) return;
    if (thread_.joinable()) thread_.join();
    threadRunning_ = false;
    threadId_.store(std::thread::id());
}

bool ThreadedClass::internalThreadRunning() {
    std::lock_guard lock(startMutex_);
    return threadRunning_;
}

}  // namespace ostrel
