#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/foundation/error.h"
#include "sdk/foundation/observer_manager.h"
#include "sdk/foundation/resource_manager_callback_interface.h"
#include "sdk/foundation/value_types.h"
#include "sdk/plugins/target_collection_resource.h"

namespace norvaso::universal_sdk {

class ResourceManager;
class TargetCollectionResourceInternal;

// Where a target collection resource reports an unreachable file.
inline constexpr const char* kTargetCollectionResourceDomain = "com.norvaso.target_collection_resource";
inline constexpr int kTargetCollectionResourceErrorCode = 1001;

// The trackers built on a target collection resource (image, object and instant trackers).
class TargetCollectionResourceInternalObservable {
public:
    virtual ~TargetCollectionResourceInternalObservable() = default;
    // The file is there: the observer reads the resource's local file path.
    virtual void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) = 0;
    // The file could not be fetched: the resource manager's error (or, for an observer added
    // after the failure, error 1001 with that error's message).
    virtual void targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                                const sdk::Error& error) = 0;
    // The resource goes: the observer drops every reference to it.
    virtual void targetCollectionResourceDestroyed() = 0;
};

// How a resource asks for its file. The product's is the resource manager (ResourceManager
// Fetcher); tests script answers that come inline or later.
class CollectionFileFetcher {
public:
    virtual ~CollectionFileFetcher() = default;
    // Answers `callback` exactly once with `requestor` (a file or an error), before returning
    // or later on another thread; an ignored URL is never answered.
    virtual void newRequest(const std::string& url, const void* requestor,
                            ResourceManagerCallbackInterface& callback) = 0;
    // No answer to `requestor` for the URL starts afterwards, and one that another thread is
    // making has ended when this returns.
    virtual void cancelRequest(const std::string& url, const void* requestor) = 0;
};

// The resource manager of an SDK object, for as long as the tracker manager that hands it to
// resources lives. The SDK object destroys its tracker manager (which clears the link) before
// its resource manager, and ends with a resource manager that answers nothing more, so a
// resource that outlives its SDK object neither asks nor withdraws anything.
struct ResourceManagerLink {
    explicit ResourceManagerLink(ResourceManager* manager) : manager(manager) {}
    std::atomic<ResourceManager*> manager;
};

// Asks the resource manager for the file through its file cache (option 4), while the link
// holds it; afterwards a request is never answered and a withdrawal does nothing.
class ResourceManagerFetcher : public CollectionFileFetcher {
public:
    explicit ResourceManagerFetcher(std::shared_ptr<const ResourceManagerLink> link) : link_(std::move(link)) {}
    void newRequest(const std::string& url, const void* requestor,
                    ResourceManagerCallbackInterface& callback) override;
    void cancelRequest(const std::string& url, const void* requestor) override;

private:
    const std::shared_ptr<const ResourceManagerLink> link_;
};

enum class LoadingState : std::int32_t {
    Idle = 0,       // created, never loaded
    Loading = 1,    // a request is out at the resource manager
    Loaded = 2,     // the file arrived; the local file path is set
    Cancelled = 3,  // the request was withdrawn (cancelLoading or the destructor)
    Failed = 4,     // the resource manager reported an error
};

// One collection file named by a URL, fetched through the resource manager, which delivers it
// as a local file. Two audiences hear the outcome: the completions given to `load` (the scene
// layer's report to the world) and any number of observers (the trackers built on the
// resource), observers first. An observer added after the outcome still hears it. Nothing here
// reads the file.
//
// States: Idle -> Loading (load) -> Loaded | Failed (the answer); Loading -> Cancelled
// (cancelLoading, destructor) -> Loading (load). Loaded and Failed are final. An answer that
// arrives when the request was cancelled still reaches the observers, but changes no state and
// calls no completion.
//
// Each resource is its own requestor at the resource manager, so cancelling one never withdraws
// another's request for the same URL.
//
// Threads: load, cancelLoading, observer registration and the destructor from any thread (the
// scene layer's); the answers on the resource manager's loader thread, or inline from within
// load. The state is an atomic read without a lock; the rest is guarded by one mutex, never held
// while an observer or completion is called. Observers are told under the observer list's
// recursive mutex, which is also held while an answer changes the state, so an observer added
// at the same time hears the outcome exactly once; an observer may add or remove observers from
// inside a notification.
//
// Owned through a shared pointer (the tracker manager makes it with make_shared): an answer
// keeps the resource alive while it runs, so an observer or completion may let go of the last
// reference.
class TargetCollectionResourceInternal
    : public sdk::TargetCollectionResource,
      public ResourceManagerCallbackInterface,
      public common_code::ObserverManager<TargetCollectionResourceInternalObservable>,
      public std::enable_shared_from_this<TargetCollectionResourceInternal> {
public:
    struct OnProgressTag {};
    struct OnLoadedTag {};
    struct OnErrorTag {};
    // Whether the scene layer reports progress, success and failure to the world (the tracker
    // manager passes On for all three); nothing here reads them.
    using OnProgressTriggerState = common_code::ParameterOption<OnProgressTag>;
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTag>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTag>;

    // `resourceManager` outlives the resource.
    TargetCollectionResourceInternal(ResourceManager& resourceManager, std::string url,
                                     OnProgressTriggerState onProgress, OnLoadedTriggerState onLoaded,
                                     OnErrorTriggerState onError);
    // Through `link`: the resource may outlive the resource manager once the link is cleared.
    TargetCollectionResourceInternal(std::shared_ptr<const ResourceManagerLink> link, std::string url,
                                     OnProgressTriggerState onProgress, OnLoadedTriggerState onLoaded,
                                     OnErrorTriggerState onError);
    TargetCollectionResourceInternal(std::shared_ptr<CollectionFileFetcher> fetcher, std::string url,
                                     OnProgressTriggerState onProgress, OnLoadedTriggerState onLoaded,
                                     OnErrorTriggerState onError);
    // Withdraws a request in progress, and waits for an answer another thread is delivering
    // whatever the state, then tells the observers the resource goes.
    ~TargetCollectionResourceInternal() override;

    const std::string& getURL() const override { return url_; }
    // By state:
    // - Idle, Cancelled: `completion` becomes the one to tell; the state becomes Loading before
    //   the file is requested, so an answer from within the request keeps its outcome.
    // - Loading: `completion` is told the outcome when it arrives (no second request).
    // - Loaded: `completion` is told (true, none) at once.
    // - Failed: `completion` is told at once the error the first completion got.
    // An empty completion is allowed.
    void load(LoadCompletion completion) override;
    bool isLoading() const override { return getLoadingState() == LoadingState::Loading; }
    // Only while Loading: the state becomes Cancelled and the request is withdrawn; the
    // completions waiting for it are dropped untold. Nothing happens in the other states.
    void cancelLoading() override;

    LoadingState getLoadingState() const { return state_.load(); }
    // The file the resource manager delivered; empty until it arrived.
    std::string getLocalFilePath() const;

    bool getOnProgressTriggerState() const { return onProgress_; }
    bool getOnLoadedTriggerState() const { return onLoaded_; }
    bool getOnErrorTriggerState() const { return onError_; }

    // The resource always asks for a file: bytes are ignored.
    void responseData(const void* requestor, std::shared_ptr<std::vector<unsigned char>> data,
                      long timestamp) override;
    // Observers hear `targetCollectionResourceInitialized`; then, unless the request was
    // cancelled, the state becomes Loaded and the completions hear (true, none).
    void responseFile(const void* requestor, const std::string& path, long timestamp) override;
    // Observers hear the resource manager's error unchanged; then, unless the request was
    // cancelled, the state becomes Failed and the completions hear error 1001 (not accessible
    // from the URL) over a copy of it.
    void responseError(const void* requestor, const sdk::Error& error) override;

protected:
    // A new observer hears the outcome of the request so far: initialized once the file
    // arrived, failed (error 1001 with the resource manager's message) once it failed; nothing
    // when the request was cancelled before its answer.
    void didAddObserver(TargetCollectionResourceInternalObservable& observer) override;

private:
    // What an observer added now hears; set before the observers are told of an answer.
    enum class Outcome { None, Initialized, Failed };

    // Error 1001 "The target collection resouce is not accessible from the given URL '<url>'".
    std::unique_ptr<sdk::Error> notAccessibleError(std::unique_ptr<sdk::Error> underlying) const;
    // Loading becomes Cancelled and the waiting completions are dropped; false (and nothing
    // changed) in the other states. The request is still out at the fetcher.
    bool stopLoading();
    // Takes the completions waiting for the outcome; the caller holds mutex_.
    std::vector<LoadCompletion> takeCompletionsLocked();

    const std::shared_ptr<CollectionFileFetcher> fetcher_;
    const std::string url_;
    const bool onProgress_;
    const bool onLoaded_;
    const bool onError_;
    std::atomic<LoadingState> state_{LoadingState::Idle};

    mutable std::mutex mutex_;
    std::string localFilePath_;
    // The completion of the load that made the request, then those of loads while Loading.
    std::vector<LoadCompletion> completions_;
    Outcome outcome_ = Outcome::None;
    std::string loadErrorMessage_;
    // The resource manager's error after a failure, for loads that come later.
    std::unique_ptr<sdk::Error> loadError_;
};

}  // namespace norvaso::universal_sdk
