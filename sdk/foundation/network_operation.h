#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace norvaso::common_code {

// A worker thread running `execute`, with the flags and response buffers of the transfer in
// progress.
class NetworkOperation {
public:
    NetworkOperation();
    // Waits for a worker that was started and not yet waited for.
    virtual ~NetworkOperation();
    NetworkOperation(const NetworkOperation&) = delete;
    NetworkOperation& operator=(const NetworkOperation&) = delete;

    // Starts the worker; false when one is already running.
    virtual bool open();
    virtual void cancel();
    // Waits for the worker to end, if one was started and not yet waited for.
    virtual void close();
    virtual void execute();

    bool isWorking() const { return working_; }
    bool isCanceled() const { return cancelled_; }
    // True on the worker thread itself (inside a handler), which can never wait for itself.
    bool isWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

protected:
    std::thread worker_;
    // Set by the worker first thing, so any thread may ask isWorkerThread.
    std::atomic<std::thread::id> workerId_{};
    std::atomic<bool> working_{false};
    std::atomic<bool> cancelled_{false};
    std::unordered_map<std::string, std::string> responseHeaderFields_;
    // One vector for the operation's whole life; emptied, not replaced, between transfers.
    std::shared_ptr<std::vector<unsigned char>> responseBody_;
};

}  // namespace norvaso::common_code
