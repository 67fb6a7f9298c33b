#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/ios/net/url_context.h"

namespace norvaso::ios {

class NVUrlCache;

// One download of its own, handed to the cache when it ends.
//
// Threads: main starts a background thread and returns at once; the selectors run there.
class NVLoadUrlOperation : public std::enable_shared_from_this<NVLoadUrlOperation> {
  public:
    static std::shared_ptr<NVLoadUrlOperation> create(std::string url, NVSelector selector,
                                                      NVUrlContextPtr context,
                                                      std::weak_ptr<NVUrlCache> cache);
    virtual ~NVLoadUrlOperation() = default;

    const std::string& url() const { return url_; }
    const NVSelector& selector() const { return selector_; }
    NVData data() const { return std::atomic_load(&data_); }
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    void main();
    // The download, synchronously on the calling thread.
    void performOperation();

  protected:
    NVLoadUrlOperation(std::string url, NVSelector selector, NVUrlContextPtr context,
                       std::weak_ptr<NVUrlCache> cache);
    // True when the answer was handled here and the cache must not be told.
    virtual bool handleStatus(std::int64_t) { return false; }

  private:
    std::string url_;
    NVSelector selector_;
    NVUrlContextPtr context_;
    std::weak_ptr<NVUrlCache> cache_;
    NVData data_;
    std::atomic<bool> cancelled_{false};
};

// A load operation whose 404 answer calls the error selector (when given) and nothing else.
class NVErrorHandledURLOperation : public NVLoadUrlOperation {
  public:
    static std::shared_ptr<NVErrorHandledURLOperation> create(std::string url, NVSelector selector,
                                                              std::function<void()> errorSelector,
                                                              NVUrlContextPtr context,
                                                              std::weak_ptr<NVUrlCache> cache);

  protected:
    bool handleStatus(std::int64_t status) override;

  private:
    NVErrorHandledURLOperation(std::string url, NVSelector selector,
                               std::function<void()> errorSelector, NVUrlContextPtr context,
                               std::weak_ptr<NVUrlCache> cache);
    std::function<void()> errorSelector_;
};

}  // namespace norvaso::ios
