// Target collection resources: first over a resource manager whose answers the test scripts
// (inline from within the request, or later from another thread), then over the real resource
// manager with file URLs under a configured root and downloads from a loopback server.
#include "sdk/plugins/target_collection_resource_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/plugins/collection_file_testing.h"
#include "sdk/plugins/plugin_test_events.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using plugin_testing::Events;
using Resource = TargetCollectionResourceInternal;
using Trace = std::vector<std::string>;

const std::string kUrl = "https://127.0.0.1/collections/magazine.nvc";
const std::string kNotAccessible = "The target collection resouce is not accessible from the given URL '";

std::string describe(const sdk::Error& error) {
    std::string text = std::to_string(error.getCode()) + " " + error.getDomain() + " '" + error.getMessage() + "'";
    if (const sdk::Error* underlying = error.getUnderlyingError()) text += " over " + describe(*underlying);
    return text;
}

// The resource manager's error of a failed download.
sdk::Error managerError() {
    return sdk::Error(3002, "com.norvaso.resource_manager", "Failed to load requested resource",
                      std::make_unique<sdk::Error>(7, "com.norvaso.network_implementation", "Couldn't connect",
                                                   nullptr, true),
                      true);
}

// A resource manager that answers as the test scripts: with a file or an error, from within
// newRequest (inline) or when the test delivers it from a thread of its own (later).
class ScriptedFetcher : public CollectionFileFetcher {
public:
    enum class Timing { Inline, Later };

    ScriptedFetcher(Events& trace, Timing timing) : trace_(trace), timing_(timing) {}

    void answerWithFile(std::string path) {
        file_ = std::move(path);
        error_.reset();
    }
    void answerWithError(sdk::Error error) { error_ = std::move(error); }

    void newRequest(const std::string& url, const void* requestor,
                    ResourceManagerCallbackInterface& callback) override {
        trace_.record("request " + url);
        requestor_ = requestor;
        callback_ = &callback;
        ++requests;
        if (timing_ == Timing::Inline) deliver();
    }
    void cancelRequest(const std::string& url, const void* requestor) override {
        trace_.record("cancel " + url);
        cancelledRequestor = requestor;
    }
    // The answer of the last request, from another thread (the loader's part).
    void deliverLater() {
        std::thread([this] { deliver(); }).join();
    }

    int requests = 0;
    const void* requestor() const { return requestor_; }
    const void* cancelledRequestor = nullptr;

private:
    void deliver() {
        if (error_)
            callback_->responseError(requestor_, *error_);
        else
            callback_->responseFile(requestor_, file_, 1234);
    }

    Events& trace_;
    Timing timing_;
    std::string file_ = "/cache/magazine.nvc";
    std::optional<sdk::Error> error_;
    const void* requestor_ = nullptr;
    ResourceManagerCallbackInterface* callback_ = nullptr;
};

// A tracker built on the resource, recording what it hears.
class RecordingObserver : public TargetCollectionResourceInternalObservable {
public:
    RecordingObserver(std::string name, Events& trace) : name_(std::move(name)), trace_(trace) {}

    void targetCollectionResourceInitialized(const TargetCollectionResourceInternal& resource) override {
        trace_.record(name_ + " initialized loading=" + std::to_string(resource.isLoading()) + " " +
                      resource.getLocalFilePath());
        if (onInitialized) onInitialized();
    }
    void targetCollectionResourceFailed(const TargetCollectionResourceInternal& resource,
                                        const sdk::Error& error) override {
        trace_.record(name_ + " failed loading=" + std::to_string(resource.isLoading()) + " " + describe(error));
    }
    void targetCollectionResourceDestroyed() override { trace_.record(name_ + " destroyed"); }

    std::function<void()> onInitialized;

private:
    std::string name_;
    Events& trace_;
};

// A completion recording what it is told, and whether the resource was still loading then.
sdk::TargetCollectionResource::LoadCompletion completion(const std::string& name, Events& trace,
                                                         const std::shared_ptr<Resource>& resource) {
    return [name, &trace, weak = std::weak_ptr<Resource>(resource)](bool success, std::unique_ptr<sdk::Error> error) {
        const auto held = weak.lock();
        trace.record(name + " " + (success ? "success" : "failure") +
                     " loading=" + (held ? std::to_string(held->isLoading()) : "?") +
                     (error ? " " + describe(*error) : ""));
    };
}

std::shared_ptr<Resource> makeResource(std::shared_ptr<CollectionFileFetcher> fetcher, const std::string& url = kUrl) {
    return std::make_shared<Resource>(std::move(fetcher), url, Resource::OnProgressTriggerState::On,
                                      Resource::OnLoadedTriggerState::On, Resource::OnErrorTriggerState::On);
}

struct Scripted {
    explicit Scripted(ScriptedFetcher::Timing timing)
        : fetcher(std::make_shared<ScriptedFetcher>(trace, timing)),
          resource(makeResource(fetcher)),
          a("A", trace),
          b("B", trace) {}
    ~Scripted() {
        if (resource) {
            resource->removeObserver(a);
            resource->removeObserver(b);
        }
    }
    // Inline: the answer came from within load; later: it comes now.
    void answer(ScriptedFetcher::Timing timing) {
        if (timing == ScriptedFetcher::Timing::Later) fetcher->deliverLater();
    }

    Events trace;
    std::shared_ptr<ScriptedFetcher> fetcher;
    std::shared_ptr<Resource> resource;
    RecordingObserver a;
    RecordingObserver b;
};

const ScriptedFetcher::Timing kTimings[] = {ScriptedFetcher::Timing::Inline, ScriptedFetcher::Timing::Later};

std::string timingName(ScriptedFetcher::Timing timing) {
    return timing == ScriptedFetcher::Timing::Inline ? "inline" : "later";
}

TEST(TargetCollectionResource, FileArrivesObserversFirstThenTheCompletion) {
    for (const auto timing : kTimings) {
        SCOPED_TRACE(timingName(timing));
        Scripted s(timing);
        EXPECT_EQ(s.resource->getURL(), kUrl);
        EXPECT_EQ(s.resource->getLoadingState(), LoadingState::Idle);
        s.resource->addObserver(s.a);
        s.resource->addObserver(s.b);
        s.resource->load(completion("completion", s.trace, s.resource));
        EXPECT_EQ(s.resource->isLoading(), timing == ScriptedFetcher::Timing::Later);
        s.answer(timing);
        EXPECT_EQ(s.trace.all(), (Trace{"request " + kUrl, "A initialized loading=1 /cache/magazine.nvc",
                                         "B initialized loading=1 /cache/magazine.nvc",
                                         "completion success loading=0"}));
        EXPECT_EQ(s.resource->getLoadingState(), LoadingState::Loaded);
        EXPECT_EQ(s.resource->getLocalFilePath(), "/cache/magazine.nvc");
        // The resource is its own requestor.
        EXPECT_EQ(s.fetcher->requestor(), static_cast<const void*>(s.resource.get()));

        // A tracker attached afterwards hears it at once.
        s.trace.clear();
        RecordingObserver late("C", s.trace);
        s.resource->addObserver(late);
        EXPECT_EQ(s.trace.all(), Trace{"C initialized loading=0 /cache/magazine.nvc"});
        s.resource->removeObserver(late);
    }
}

TEST(TargetCollectionResource, FailureReachesObserversWithTheManagersErrorAndTheCompletionWith1001) {
    const std::string managerText =
        "3002 com.norvaso.resource_manager 'Failed to load requested resource' over 7 "
        "com.norvaso.network_implementation 'Couldn't connect'";
    for (const auto timing : kTimings) {
        SCOPED_TRACE(timingName(timing));
        Scripted s(timing);
        s.fetcher->answerWithError(managerError());
        s.resource->addObserver(s.a);
        s.resource->load(completion("completion", s.trace, s.resource));
        s.answer(timing);
        EXPECT_EQ(s.trace.all(),
                  (Trace{"request " + kUrl, "A failed loading=1 " + managerText,
                         "completion failure loading=0 1001 com.norvaso.target_collection_resource '" +
                             kNotAccessible + kUrl + "'' over " + managerText}));
        EXPECT_EQ(s.resource->getLoadingState(), LoadingState::Failed);

        // A tracker attached afterwards hears 1001 with the manager's message, nothing under it.
        s.trace.clear();
        s.resource->addObserver(s.b);
        EXPECT_EQ(s.trace.all(), Trace{"B failed loading=0 1001 com.norvaso.target_collection_resource "
                                         "'Failed to load requested resource'"});
    }
}

// The file arrives although the request was withdrawn: observers hear it, nothing else
// changes. A new load then asks again.
TEST(TargetCollectionResource, CancelledRequestsAnswerReachesOnlyTheObservers) {
    Scripted s(ScriptedFetcher::Timing::Later);
    s.resource->addObserver(s.a);
    s.resource->load(completion("first", s.trace, s.resource));
    s.resource->load(completion("second", s.trace, s.resource));
    s.resource->cancelLoading();
    EXPECT_FALSE(s.resource->isLoading());
    EXPECT_EQ(s.resource->getLoadingState(), LoadingState::Cancelled);
    EXPECT_EQ(s.fetcher->cancelledRequestor, static_cast<const void*>(s.resource.get()));
    s.fetcher->deliverLater();
    EXPECT_EQ(s.trace.all(), (Trace{"request " + kUrl, "cancel " + kUrl,
                                     "A initialized loading=0 /cache/magazine.nvc"}));
    EXPECT_EQ(s.resource->getLoadingState(), LoadingState::Cancelled);

    // A tracker attached now hears nothing: the request was withdrawn before its answer.
    s.trace.clear();
    s.resource->addObserver(s.b);
    EXPECT_EQ(s.trace.all(), Trace{});

    s.fetcher->answerWithFile("/cache/again.nvc");
    s.resource->load(completion("third", s.trace, s.resource));
    EXPECT_TRUE(s.resource->isLoading());
    s.fetcher->deliverLater();
    EXPECT_EQ(s.trace.all(), (Trace{"request " + kUrl, "A initialized loading=1 /cache/again.nvc",
                                     "B initialized loading=1 /cache/again.nvc", "third success loading=0"}));
    EXPECT_EQ(s.fetcher->requests, 2);
}

TEST(TargetCollectionResource, CancelOutsideLoadingChangesNothing) {
    Scripted idle(ScriptedFetcher::Timing::Inline);
    idle.resource->cancelLoading();
    EXPECT_EQ(idle.resource->getLoadingState(), LoadingState::Idle);

    Scripted loaded(ScriptedFetcher::Timing::Inline);
    loaded.resource->load(nullptr);
    loaded.resource->cancelLoading();
    EXPECT_EQ(loaded.resource->getLoadingState(), LoadingState::Loaded);

    Scripted failed(ScriptedFetcher::Timing::Inline);
    failed.fetcher->answerWithError(managerError());
    failed.resource->load(nullptr);
    failed.resource->cancelLoading();
    EXPECT_EQ(failed.resource->getLoadingState(), LoadingState::Failed);

    for (Scripted* s : {&idle, &loaded, &failed}) {
        for (const std::string& call : s->trace.all()) EXPECT_EQ(call.rfind("cancel", 0), std::string::npos) << call;
    }
}

// A load while loading is told when the answer comes; after the outcome at once with it. No
// second request either way.
TEST(TargetCollectionResource, RepeatedLoadAnswersItsOwnCompletionByState) {
    Scripted s(ScriptedFetcher::Timing::Later);
    s.resource->load(completion("first", s.trace, s.resource));
    s.resource->load(completion("second", s.trace, s.resource));
    s.resource->load(nullptr);
    s.fetcher->deliverLater();
    s.resource->load(completion("third", s.trace, s.resource));
    EXPECT_EQ(s.trace.all(), (Trace{"request " + kUrl, "first success loading=0", "second success loading=0",
                                     "third success loading=0"}));
    EXPECT_EQ(s.fetcher->requests, 1);

    Scripted f(ScriptedFetcher::Timing::Later);
    f.fetcher->answerWithError(managerError());
    f.resource->load(completion("first", f.trace, f.resource));
    f.resource->load(completion("second", f.trace, f.resource));
    f.fetcher->deliverLater();
    f.trace.clear();
    f.resource->load(completion("third", f.trace, f.resource));
    EXPECT_EQ(f.trace.all(), (Trace{"third failure loading=0 1001 com.norvaso.target_collection_resource '" +
                                      kNotAccessible + kUrl +
                                      "'' over 3002 com.norvaso.resource_manager 'Failed to load requested "
                                      "resource' over 7 com.norvaso.network_implementation 'Couldn't connect'"}));
    EXPECT_EQ(f.fetcher->requests, 1);
}

TEST(TargetCollectionResource, DestroyingWhileLoadingWithdrawsTheRequestBeforeObserversHear) {
    for (const bool loading : {true, false}) {
        Events trace;
        auto fetcher = std::make_shared<ScriptedFetcher>(
            trace, loading ? ScriptedFetcher::Timing::Later : ScriptedFetcher::Timing::Inline);
        RecordingObserver a("A", trace);
        auto resource = makeResource(fetcher);
        resource->load(nullptr);
        resource->addObserver(a);
        trace.clear();
        resource.reset();
        // Also once loaded: an answer that began as the last reference went is waited for.
        EXPECT_EQ(trace.all(), (Trace{"cancel " + kUrl, "A destroyed"}));
    }
}

// From inside a notification an observer adds another (which hears the outcome once, as a late
// one) and removes one not yet called (which is not called).
TEST(TargetCollectionResource, ObserversChangedFromInsideANotification) {
    for (const auto timing : kTimings) {
        SCOPED_TRACE(timingName(timing));
        Scripted s(timing);
        RecordingObserver added("D", s.trace);
        s.a.onInitialized = [&] {
            s.resource->removeObserver(s.b);
            s.resource->addObserver(added);
        };
        s.resource->addObserver(s.a);
        s.resource->addObserver(s.b);
        s.resource->load(nullptr);
        s.answer(timing);
        EXPECT_EQ(s.trace.all(), (Trace{"request " + kUrl, "A initialized loading=1 /cache/magazine.nvc",
                                         "D initialized loading=1 /cache/magazine.nvc"}));
        s.resource->removeObserver(added);
    }
}

// The completion may let go of the last reference to the resource: the resource goes once the
// answer is done with it.
TEST(TargetCollectionResource, CompletionMayDropTheLastReference) {
    for (const auto timing : kTimings) {
        SCOPED_TRACE(timingName(timing));
        Events trace;
        auto fetcher = std::make_shared<ScriptedFetcher>(trace, timing);
        RecordingObserver a("A", trace);
        auto resource = makeResource(fetcher);
        resource->addObserver(a);
        std::shared_ptr<Resource>* holder = &resource;
        resource->load([holder, &trace](bool success, std::unique_ptr<sdk::Error>) {
            trace.record(std::string("completion ") + (success ? "success" : "failure"));
            holder->reset();
        });
        if (timing == ScriptedFetcher::Timing::Later) fetcher->deliverLater();
        EXPECT_EQ(resource, nullptr);
        EXPECT_EQ(trace.all(), (Trace{"request " + kUrl, "A initialized loading=1 /cache/magazine.nvc",
                                       "completion success", "cancel " + kUrl, "A destroyed"}));
    }
}

// Against the real resource manager: its loader thread, its file cache and its local-file
// roots.
class TargetCollectionResourceOverResourceManager : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new testing::HttpPeer();
        if (const auto file = collection_testing::cameramanCollectionFile()) collection_ = new std::filesystem::path(*file);
    }
    static void TearDownTestSuite() {
        delete collection_;
        delete peer_;
    }
    void SetUp() override {
        ASSERT_TRUE(peer_->running()) << "the loopback peer did not start";
        ASSERT_NE(collection_, nullptr) << "no collection file was made (python3-skimage's camera.png?)";
        std::filesystem::copy_file(*collection_, content_ / "cameraman.nvc");
        manager_.setLocalFileRoots({content_.str()});
    }

    std::shared_ptr<Resource> resourceFor(const std::string& url) {
        return std::make_shared<Resource>(manager_, url, Resource::OnProgressTriggerState::On,
                                          Resource::OnLoadedTriggerState::On, Resource::OnErrorTriggerState::On);
    }
    // Loads `resource` and waits (bounded) for its completion; what it was told.
    std::string loadAndWait(const std::shared_ptr<Resource>& resource) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<std::string> told;
        resource->load([&](bool success, std::unique_ptr<sdk::Error> error) {
            std::lock_guard lock(mutex);
            told = success ? "success" : describe(*error);
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(20), [&] { return told.has_value(); });
        return told.value_or("no answer");
    }
    static std::string fileUrl(const std::filesystem::path& path) {
        return "file://" + std::filesystem::canonical(path).string();
    }

    static inline testing::HttpPeer* peer_ = nullptr;
    static inline std::filesystem::path* collection_ = nullptr;
    testing::TempDir content_;
    testing::TempDir cache_;
    sdk_core::QuorvelResourceManagerWorker worker_{(cache_ / "resources").string()};
    ResourceManager manager_{worker_};
};

TEST_F(TargetCollectionResourceOverResourceManager, FileUrlBelowTheRootIsTheFileItself) {
    const auto resource = resourceFor(fileUrl(content_ / "cameraman.nvc"));
    Events trace;
    RecordingObserver a("A", trace);
    resource->addObserver(a);
    EXPECT_EQ(loadAndWait(resource), "success");
    EXPECT_EQ(resource->getLoadingState(), LoadingState::Loaded);
    EXPECT_EQ(resource->getLocalFilePath(), std::filesystem::canonical(content_ / "cameraman.nvc").string());
    EXPECT_EQ(trace.all(), Trace{"A initialized loading=1 " + resource->getLocalFilePath()});
    resource->removeObserver(a);
}

// Outside the roots the manager refuses; the URL is then blocked for 5 s, which a second
// resource hears from within its own load.
TEST_F(TargetCollectionResourceOverResourceManager, FileUrlOutsideTheRootFailsThenIsBlocked) {
    const std::string url = fileUrl(*collection_);
    EXPECT_EQ(loadAndWait(resourceFor(url)),
              "1001 com.norvaso.target_collection_resource '" + kNotAccessible + url +
                  "'' over 3002 com.norvaso.resource_manager 'Failed to load requested resource' over 13 "
                  "com.norvaso.network_implementation 'Permission denied: " + collection_->string() + "'");

    const auto again = resourceFor(url);
    Events trace;
    again->load(completion("blocked", trace, again));  // answered before load returned
    const Trace calls = trace.all();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("over 3005 com.norvaso.resource_manager 'Requested URL (" + url + ") is blocked for another "),
              std::string::npos)
        << calls[0];
    EXPECT_EQ(again->getLoadingState(), LoadingState::Failed);
}

TEST_F(TargetCollectionResourceOverResourceManager, DownloadArrivesAsTheFileCachesCopy) {
    const std::string url = peer_->url("/file" + collection_->string());
    const auto resource = resourceFor(url);
    EXPECT_EQ(loadAndWait(resource), "success");
    const std::string path = resource->getLocalFilePath();
    EXPECT_EQ(path.rfind((cache_ / "resources").string(), 0), 0u) << path;
    EXPECT_EQ(testing::readFileText(path), testing::readFileText(*collection_));
}

TEST_F(TargetCollectionResourceOverResourceManager, RefusedPortAndCutTransferFail) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::refusedPort()) + "/magazine.nvc";
    const std::string cut = peer_->url("/cut-file" + collection_->string());
    for (const std::string& url : {refused, cut}) {
        SCOPED_TRACE(url);
        const auto resource = resourceFor(url);
        Events trace;
        RecordingObserver a("A", trace);
        resource->addObserver(a);
        const std::string told = loadAndWait(resource);
        EXPECT_EQ(told.rfind("1001 com.norvaso.target_collection_resource '" + kNotAccessible + url +
                                 "'' over 3002 com.norvaso.resource_manager",
                             0),
                  0u)
            << told;
        const Trace calls = trace.all();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rfind("A failed loading=1 3002 com.norvaso.resource_manager", 0), 0u) << calls[0];
        resource->removeObserver(a);
    }
}

// Two resources for one URL are two requestors: cancelling or destroying one leaves the other's
// download alone.
TEST_F(TargetCollectionResourceOverResourceManager, CancellingOneResourceLeavesAnotherForTheSameUrl) {
    const std::string url = peer_->url("/gate/two-resources");
    const auto cancelled = resourceFor(url);
    auto destroyed = resourceFor(url);
    const auto kept = resourceFor(url);
    Events trace;
    cancelled->load(completion("cancelled", trace, cancelled));
    destroyed->load(completion("destroyed", trace, destroyed));
    ASSERT_TRUE(peer_->waitForHits("/gate/two-resources", 1));
    std::mutex mutex;
    std::condition_variable done;
    bool loaded = false;
    kept->load([&](bool success, std::unique_ptr<sdk::Error>) {
        std::lock_guard lock(mutex);
        loaded = success;
        done.notify_all();
    });
    cancelled->cancelLoading();
    destroyed.reset();
    peer_->openGate("two-resources");
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(20), [&] { return loaded; });
    }
    EXPECT_TRUE(loaded);
    EXPECT_EQ(testing::readFileText(kept->getLocalFilePath()).size(), 2000u);
    EXPECT_EQ(cancelled->getLoadingState(), LoadingState::Cancelled);
    EXPECT_EQ(trace.all(), Trace{});  // neither completion was told
}

}  // namespace
}  // namespace norvaso::universal_sdk
