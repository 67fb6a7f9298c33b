// A target collection resource is shared by the scene layer's thread, the resource manager's
// loader thread and the trackers that observe it; these runs give ThreadSanitizer the chance to
// see every crossing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sdk/plugins/plugin_test_events.h"
#include "sdk/plugins/target_collection_resource_internal.h"

namespace norvaso::universal_sdk {
namespace {

using namespace std::chrono_literals;

// Answers each request on a thread of its own after a short delay, keeping the resource
// manager's promise: once cancelRequest returns, no answer to the requests that requestor made
// so far starts, and one that another thread is making has ended.
class ThreadedFetcher : public CollectionFileFetcher {
public:
    ~ThreadedFetcher() override { joinAll(); }

    void newRequest(const std::string&, const void* requestor, ResourceManagerCallbackInterface& callback) override {
        std::lock_guard lock(mutex_);
        const bool fails = (++requests_ % 3) == 0;
        const int delay = static_cast<int>(random_() % 3);
        const int index = ++issued_[requestor];
        threads_.emplace_back([this, requestor, &callback, fails, delay, index] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const Delivery delivery{requestor, std::this_thread::get_id()};
            {
                std::lock_guard lock(mutex_);
                if (index <= withdrawnUpTo_[requestor]) return;
                delivering_.push_back(delivery);
            }
            if (fails)
                callback.responseError(requestor, sdk::Error(3002, "com.norvaso.resource_manager",
                                                             "Failed to load requested resource", nullptr, true));
            else
                callback.responseFile(requestor, "/cache/collection.nvc", 1);
            {
                std::lock_guard lock(mutex_);
                delivering_.erase(std::find(delivering_.begin(), delivering_.end(), delivery));
            }
            delivered_.notify_all();
        });
    }
    void cancelRequest(const std::string&, const void* requestor) override {
        std::unique_lock lock(mutex_);
        withdrawnUpTo_[requestor] = issued_[requestor];
        const Delivery own{requestor, std::this_thread::get_id()};
        delivered_.wait(lock, [&] {
            return std::none_of(delivering_.begin(), delivering_.end(), [&](const Delivery& d) {
                return d.requestor == requestor && !(d == own);
            });
        });
    }
    // A new resource may have a gone one's address.
    void forget(const void* requestor) {
        std::lock_guard lock(mutex_);
        issued_.erase(requestor);
        withdrawnUpTo_.erase(requestor);
    }
    void joinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

private:
    struct Delivery {
        const void* requestor;
        std::thread::id thread;
        bool operator==(const Delivery&) const = default;
    };

    std::mutex mutex_;
    std::condition_variable delivered_;
    std::vector<std::thread> threads_;
    std::map<const void*, int> issued_;
    std::map<const void*, int> withdrawnUpTo_;
    std::vector<Delivery> delivering_;
    std::mt19937 random_{11};
    int requests_ = 0;
};

class CountingObserver : public TargetCollectionResourceInternalObservable {
public:
    void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) override {
        (void)resource.getLocalFilePath();
        ++heard;
    }
    void targetCollectionResourceFailed(const TargetCollectionResourceInternal&, const sdk::Error&) override { ++heard; }
    void targetCollectionResourceDestroyed() override { ++destroyed; }
    std::atomic<int> heard{0};
    std::atomic<int> destroyed{0};
};

// Loads, repeated loads, cancels, observer changes and the destruction race the answers.
TEST(TargetCollectionResourceStress, CallerTrackerAndLoaderThreadsAtOnce) {
    auto fetcher = std::make_shared<ThreadedFetcher>();
    std::mt19937 random(5);
    for (int round = 0; round < 150; ++round) {
        auto resource = std::make_shared<TargetCollectionResourceInternal>(
            fetcher, "https://127.0.0.1/c.nvc", TargetCollectionResourceInternal::OnProgressTriggerState::On,
            TargetCollectionResourceInternal::OnLoadedTriggerState::On,
            TargetCollectionResourceInternal::OnErrorTriggerState::On);
        fetcher->forget(resource.get());
        CountingObserver steady;
        resource->addObserver(steady);
        std::atomic<int> completions{0};
        std::atomic<int> loads{0};
        const auto load = [&] {
            ++loads;
            resource->load([&completions](bool, std::unique_ptr<sdk::Error>) { ++completions; });
        };
        load();

        std::thread tracker([&] {
            CountingObserver passing;
            for (int i = 0; i < 20; ++i) {
                resource->addObserver(passing);
                (void)resource->isLoading();
                (void)resource->getLocalFilePath();
                resource->removeObserver(passing);
                if (i == 10) load();
            }
        });
        switch (random() % 4) {
            case 0: resource->cancelLoading(); break;
            case 1:
                resource->cancelLoading();
                load();
                break;
            case 2: std::this_thread::sleep_for(1ms); break;
            default: break;
        }
        tracker.join();
        resource.reset();
        // An answer in progress may hold the resource: it goes when the answer is done.
        fetcher->joinAll();
        EXPECT_EQ(steady.destroyed.load(), 1);
        EXPECT_LE(completions.load(), loads.load());
        EXPECT_LE(steady.heard.load(), 3);
    }
    fetcher->joinAll();
}

}  // namespace
}  // namespace norvaso::universal_sdk
