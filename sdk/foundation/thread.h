#pragma once

#include <atomic>
#include <thread>

namespace norvaso::universal_sdk {

// Scheduling classes a worker thread asks for, highest first. The values are the platform's;
// on Linux the two lowest classes lower the thread's nice value and the others keep it.
enum qos_class_t : unsigned int {
    QOS_CLASS_USER_INTERACTIVE = 0x21,
    QOS_CLASS_USER_INITIATED = 0x19,
    QOS_CLASS_DEFAULT = 0x15,
    QOS_CLASS_UTILITY = 0x11,
    QOS_CLASS_BACKGROUND = 0x09,
    QOS_CLASS_UNSPECIFIED = 0x00,
};

// Base of the framework's long-lived worker threads. A subclass runs its loop in
// `internalThreadEntry()` while `running_` is set; its owner clears the flag with `stop()`,
// wakes the loop by its own means and waits with `waitForInternalThreadToExit()` before the
// subclass goes. An exception that leaves `internalThreadEntry()` is logged (level 8) and ends
// the thread, never the process.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread, which sets its own scheduling class first. Throws std::system_error
    // "thread constructor failed" when the system refuses to create it.
    void startInternalThread(qos_class_t qualityOfService);
    void stop() { running_ = false; }
    // Waits for the thread to end; returns at once when it never started or was waited for.
    // Not from the thread itself.
    void waitForInternalThreadToExit();

protected:
    virtual void internalThreadEntry() = 0;

    std::atomic<bool> running_{false};

private:
    std::thread thread_;
};

// Applies `qualityOfService` to the calling thread as far as the system allows.
void applyQualityOfService(qos_class_t qualityOfService);

}  // namespace norvaso::universal_sdk
