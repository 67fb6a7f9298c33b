#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace ostrel {

// Gives its derived class one internal thread that runs internalThreadEntry() until a stop is
// requested. The derived class joins the thread (joinInternalThread) before its own members go:
// the base can only join a thread that no longer touches them.
//
// Threads: start, stop request and join come from the owner's thread; the internal thread reads
// the stop request (acquire) before each unit of its work.
class ThreadedClass {
public:
    virtual ~ThreadedClass();
    ThreadedClass(const ThreadedClass&) = delete;
    ThreadedClass& operator=(const ThreadedClass&) = delete;

protected:
    ThreadedClass() = default;

    // Starts the thread unless it runs already, clearing an earlier stop request first. Always
    // true. Throws std::system_error when the system cannot start a thread.
    bool startInternalThread();
    // Sets the stop request (release); the thread sees it before its next unit of work.
    void requestInternalThreadStop();
    bool internalThreadStopRequested() const;
    // Waits for the thread to end, if it runs. Called on the thread itself it returns at once.
    void joinInternalThread();
    bool internalThreadRunning();
    bool onInternalThread() const;

    // The thread's body.
    virtual void internalThreadEntry() = 0;

private:
    std::mutex startMutex_;  // guards thread_ and threadRunning_
    std::thread thread_;
    std::atomic<bool> stopRequest_{false};
    bool threadRunning_ = false;
    std::atomic<std::thread::id> threadId_{};
};

}  // namespace ostrel
