#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ios/net/url_context.h"

namespace norvaso::ios {

class NVUrlLoader;

class NVUrlLoaderDelegate {
  public:
    virtual ~NVUrlLoaderDelegate() = default;
    // The load ended, with data or without (a failure or a non-2xx answer).
    virtual void urlLoaderDidFinishLoading(NVUrlLoader& loader) = 0;
};

// One download of one URL with any number of listeners, each with its own context.
//
// Threads: configure before startLoading; addListener, cancelLoading and the getters from any
// thread. The end (delegate, listeners) runs on the load's own thread.
class NVUrlLoader : public std::enable_shared_from_this<NVUrlLoader> {
  public:
    static std::shared_ptr<NVUrlLoader> create() {
        return std::shared_ptr<NVUrlLoader>(new NVUrlLoader());
    }

    std::int64_t statusCode() const { return statusCode_.load(); }
    std::string url() const;
    void setUrl(std::string url);
    NVUrlContextPtr context() const;
    void setContext(NVUrlContextPtr context);
    // Not kept alive by the loader.
    void setDelegate(std::weak_ptr<NVUrlLoaderDelegate> delegate);
    bool runInPriorityRunloop() const { return priority_.load(); }
    void setRunInPriorityRunloop(bool priority) { priority_ = priority; }
    // libcurl's text of the last failed transfer; empty otherwise.
    std::string error() const;
    // True while a load runs.
    bool isLoading() const;

    // Priority mode: the load runs on a background thread of its own and this returns at once.
    // Otherwise it runs on the calling thread and this returns when it has ended.
    void startLoading();
    // Both given: the listener is called with `context` when the load ends.
    void addListener(NVCallback listener, NVUrlContextPtr context);
    // Copies the data into every listener's context and calls each listener with its own
    // context, in order of registration; later contexts also receive the status code.
    void notifyListeners();
    // Aborts the running load; neither listeners nor delegate are told. startLoading may load
    // again.
    void cancelLoading();

  private:
    NVUrlLoader() = default;
    void run(std::uint64_t generation);

    mutable std::mutex mutex_;
    std::string url_;
    NVUrlContextPtr context_;
    std::weak_ptr<NVUrlLoaderDelegate> delegate_;
    std::vector<NVCallback> listeners_;
    std::vector<NVUrlContextPtr> contexts_;
    std::string error_;
    std::atomic<std::int64_t> statusCode_{0};
    std::atomic<bool> priority_{false};
    // Each start and each cancel opens a new generation; a load whose generation is past ends
    // silently.
    std::atomic<std::uint64_t> generation_{0};
    std::shared_ptr<std::atomic<bool>> cancelFlag_;
    bool loading_ = false;
};

}  // namespace norvaso::ios
