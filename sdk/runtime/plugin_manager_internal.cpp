#include "sdk/runtime/plugin_manager_internal.h"

#include <algorithm>
#include <utility>

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/contained_call.h"
#include "sdk/runtime/device_motion_service.h"

namespace norvaso::universal_sdk {

namespace {

constexpr const char* kPluginDomain = "com.norvaso.plugin";

sdk::CallStatus failure(int code, const std::string& message) {
    return sdk::CallStatus(false, sdk::Error(code, kPluginDomain, message, nullptr, false));
}

template <typename Pointer>
bool contains(const std::vector<Pointer>& list, const Pointer& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

template <typename Pointer>
void eraseFirst(std::vector<Pointer>& list, const Pointer& item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

// How deep this thread is in sections that call plug-ins under a manager's mutex, whether it is
// delivering news to observers, and the news waiting until it is out of both.
thread_local int pluginCallDepth = 0;
thread_local bool deliveringNews = false;
thread_local std::vector<std::function<void()>> pendingNews;

// Delivers the waiting news, also what observers cause while hearing it, in order.
void deliverPendingNews() {
    if (pluginCallDepth > 0 || deliveringNews) return;
    deliveringNews = true;
    while (!pendingNews.empty()) {
        std::vector<std::function<void()>> news;
        news.swap(pendingNews);
        for (const auto& deliver : news) runContained("Plug-in manager observer", deliver);
    }
    deliveringNews = false;
}

}  // namespace

// Holds the manager's mutex around calls of plug-ins. Leaving the outermost section on a thread
// releases the mutex and then delivers the news that plug-ins caused from inside it.
class PluginManagerInternal::PluginCallSection {
public:
    explicit PluginCallSection(PluginManagerInternal& manager) : lock_(manager.mutex_) {
        ++pluginCallDepth;
    }
    ~PluginCallSection() {
        --pluginCallDepth;
        lock_.unlock();
        deliverPendingNews();
    }
    PluginCallSection(const PluginCallSection&) = delete;
    PluginCallSection& operator=(const PluginCallSection&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

PluginManagerInternal::PluginManagerInternal(PluginManagerInternalDelegate& delegate)
    : delegate_(delegate) {
    plugins_.max_load_factor(1.0f);
}

PluginManagerInternal::~PluginManagerInternal() = default;

sdk::CallStatus PluginManagerInternal::addPlugin(std::shared_ptr<sdk::Plugin> plugin) {
    if (!plugin) return failure(10001, "The given shared_ptr equals nullptr. This is not allowed");
    std::string identifier;
    {
        std::lock_guard lock(mutex_);
        identifier = plugin->getIdentifier();
        if (identifier.empty()) return failure(10002, "Cannot add plugin because it has no id.");
        if (plugins_.count(identifier) != 0 || pendingIdentifiers_.count(identifier) != 0) {
            return failure(10003,
                           "Cannot add plugin because another plugin with the same id already "
                           "exists.");
        }
        pendingIdentifiers_.insert(identifier);
    }
    try {
        PluginParameterCollectionInternal parameters = delegate_.getPluginParameterCollection();
        const std::string directory = delegate_.getPluginSpecificTemporaryDirectory();
        plugin->initialize(directory, parameters);
        if (delegate_.isNorvasoUniversalSDKRunning()) plugin->resume(0);
    } catch (...) {
        std::lock_guard lock(mutex_);
        pendingIdentifiers_.erase(identifier);
        throw;
    }
    {
        std::lock_guard lock(mutex_);
        pendingIdentifiers_.erase(identifier);
        plugins_[identifier] = plugin;
        std::vector<PluginPointer>& list = plugin->isEnabled() ? enabledPlugins_ : disabledPlugins_;
        if (!contains(list, plugin)) list.push_back(plugin);
    }
    notify(Change::Added, plugin);
    return sdk::CallStatus::Success();
}

sdk::CallStatus PluginManagerInternal::removePlugin(const std::string& identifier) {
    PluginPointer plugin;
    {
        std::lock_guard lock(mutex_);
        const auto it = plugins_.find(identifier);
        if (it == plugins_.end()) {
            return failure(10004, "No plugin found for the given identifier '" + identifier + "'");
        }
        // Taken out first: no dispatch reaches the plug-in from here on, a second removal of
        // the same identifier fails, and news of it that is still on its way is dropped.
        plugin = it->second;
        plugins_.erase(it);
        eraseFirst(enabledPlugins_, plugin);
        eraseFirst(disabledPlugins_, plugin);
    }
    notify(Change::Removed, plugin);
    PluginCallSection section(*this);
    if (delegate_.isNorvasoUniversalSDKRunning()) plugin->pause();
    plugin->destroy();
    return sdk::CallStatus::Success();
}

std::shared_ptr<sdk::Plugin> PluginManagerInternal::getPlugin(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    const auto it = plugins_.find(identifier);
    return it == plugins_.end() ? nullptr : it->second;
}

void PluginManagerInternal::addObserver(sdk::PluginManagerObserver& observer) {
    ObserverManager<sdk::PluginManagerObserver>::addObserver(observer);
}

void PluginManagerInternal::removeObserver(sdk::PluginManagerObserver& observer) {
    ObserverManager<sdk::PluginManagerObserver>::removeObserver(observer);
}

void PluginManagerInternal::didAddObserver(sdk::PluginManagerObserver& observer) {
    PluginCallSection section(*this);
    for (const PluginPointer& plugin : registeredPlugins()) {
        if (plugin->isEnabled()) observer.pluginAdded(*plugin);
    }
}

void PluginManagerInternal::serviceIsInitialized(const ServiceIdentifier& identifier,
                                                 Service& service) {
    if (identifier == ServiceIdentifier::Camera) {
        if (auto* camera = dynamic_cast<CameraService*>(&service)) {
            camera->addObserver(static_cast<CameraServiceObserver&>(*this));
        }
    } else if (identifier == ServiceIdentifier::DeviceMotion) {
        if (auto* motion = dynamic_cast<DeviceMotionService*>(&service)) {
            motion->addObserver(static_cast<DeviceMotionServiceObserver&>(*this));
        }
    }
}

void PluginManagerInternal::serviceIsUninitialized(const ServiceIdentifier& identifier,
                                                   Service& service) {
    // A device motion service that goes takes its observer list with it; a later one adds the
    // manager again.
    if (identifier == ServiceIdentifier::Camera) {
        if (auto* camera = dynamic_cast<CameraService*>(&service)) {
            camera->removeObserver(static_cast<CameraServiceObserver&>(*this));
        }
    }
}

void PluginManagerInternal::newCameraFrameAvailable(sdk::ManagedCameraFrame& frame) {
    if (!cameraFramesEnabled_.load(std::memory_order_acquire)) return;
    iterateEnabledPlugins(
        [&frame](const PluginPointer& plugin) { plugin->cameraFrameAvailable(frame); });
}

void PluginManagerInternal::deviceRotationEventAvailable(const sdk::DeviceRotationEvent& event) {
    if (!deviceMotionEnabled_.load(std::memory_order_acquire)) return;
    iterateEnabledPlugins(
        [&event](const PluginPointer& plugin) { plugin->deviceRotationEventAvailable(event); });
}

void PluginManagerInternal::deviceOrientationEventAvailable(
    const sdk::DeviceOrientationEvent& event) {
    if (!deviceMotionEnabled_.load(std::memory_order_acquire)) return;
    iterateEnabledPlugins(
        [&event](const PluginPointer& plugin) { plugin->deviceOrientationEventAvailable(event); });
}

void PluginManagerInternal::pause() {
    cameraFramesEnabled_.store(false, std::memory_order_release);
    deviceMotionEnabled_.store(false, std::memory_order_release);
    iterateEnabledPlugins([](const PluginPointer& plugin) { plugin->pause(); });
}

void PluginManagerInternal::resume(unsigned int mode) {
    cameraFramesEnabled_.store(true, std::memory_order_release);
    deviceMotionEnabled_.store(true, std::memory_order_release);
    iterateEnabledPlugins([mode](const PluginPointer& plugin) { plugin->resume(mode); });
}

void PluginManagerInternal::removeAllPlugins() {
    PluginCallSection section(*this);
    for (const PluginPointer& plugin : registeredPlugins()) plugin->destroy();
}

void PluginManagerInternal::preparePluginUpdates() {
    sortOutPluginsByEnabledState();
    iterateEnabledPlugins([](const PluginPointer& plugin) { plugin->prepareUpdate(); });
}

void PluginManagerInternal::updatePlugins(RecognizedTargetsBucketInternal& bucket) {
    iterateEnabledPlugins([&bucket](const PluginPointer& plugin) { plugin->update(bucket); });
}

void PluginManagerInternal::iterateEnabledPlugins(
    const std::function<void(const PluginPointer&)>& f) {
    PluginCallSection section(*this);
    // A plug-in may add or remove plug-ins from inside the call; walk a copy, and skip the ones
    // that are no longer sorted as enabled when their turn comes.
    const std::vector<PluginPointer> plugins = enabledPlugins_;
    for (const PluginPointer& plugin : plugins) {
        if (contains(enabledPlugins_, plugin) && plugin->isEnabled()) f(plugin);
    }
}

void PluginManagerInternal::sortOutPluginsByEnabledState() {
    std::vector<std::pair<Change, PluginPointer>> changes;
    {
        PluginCallSection section(*this);
        for (const PluginPointer& plugin : registeredPlugins()) {
            // Removed by an earlier plug-in's resume or pause in this pass.
            if (!isRegistered(plugin)) continue;
            if (plugin->isEnabled()) {
                if (!contains(enabledPlugins_, plugin)) {
                    enabledPlugins_.push_back(plugin);
                    plugin->resume(0);
                    changes.emplace_back(Change::Enabled, plugin);
                }
                eraseFirst(disabledPlugins_, plugin);
            } else {
                if (!contains(disabledPlugins_, plugin)) {
                    disabledPlugins_.push_back(plugin);
                    plugin->pause();
                    changes.emplace_back(Change::Disabled, plugin);
                }
                eraseFirst(enabledPlugins_, plugin);
            }
        }
    }
    for (const auto& [change, plugin] : changes) notify(change, plugin);
}

std::vector<PluginManagerInternal::PluginPointer> PluginManagerInternal::registeredPlugins() const {
    std::lock_guard lock(mutex_);
    std::vector<PluginPointer> plugins;
    plugins.reserve(plugins_.size());
    for (const auto& entry : plugins_) plugins.push_back(entry.second);
    return plugins;
}

bool PluginManagerInternal::isRegistered(const PluginPointer& plugin) const {
    std::lock_guard lock(mutex_);
    return contains(enabledPlugins_, plugin) || contains(disabledPlugins_, plugin);
}

bool PluginManagerInternal::isStillCurrent(Change change, const PluginPointer& plugin) const {
    std::lock_guard lock(mutex_);
    switch (change) {
        case Change::Added:
            return contains(enabledPlugins_, plugin) || contains(disabledPlugins_, plugin);
        case Change::Enabled:
            return contains(enabledPlugins_, plugin);
        case Change::Disabled:
            return contains(disabledPlugins_, plugin);
        case Change::Removed:
            return true;
    }
    return false;
}

void PluginManagerInternal::notify(Change change, const PluginPointer& plugin) {
    auto deliver = [this, change, plugin] {
        // Under the observer list's mutex, news of a plug-in is delivered only while it still
        // holds: an addition or enabling that a removal has overtaken is dropped, so no observer
        // hears of a plug-in after it heard of its removal.
        std::lock_guard lock(getObserverMutex());
        if (!isStillCurrent(change, plugin)) return;
        notifyObservers([change, &plugin](sdk::PluginManagerObserver& observer) {
            switch (change) {
                case Change::Added:
                    observer.pluginAdded(*plugin);
                    break;
                case Change::Removed:
                    observer.pluginRemoved(*plugin);
                    break;
                case Change::Enabled:
                    observer.pluginEnabled(*plugin);
                    break;
                case Change::Disabled:
                    observer.pluginDisabled(*plugin);
                    break;
            }
        });
    };
    // From inside a plug-in's call the manager's mutex is held, and the observer list's mutex
    // is only ever taken before it; from inside an observer's call, other observers have not
    // heard the news in hand yet. Either way the news waits until the call is over.
    pendingNews.push_back(std::move(deliver));
    deliverPendingNews();
}

}  // namespace norvaso::universal_sdk
