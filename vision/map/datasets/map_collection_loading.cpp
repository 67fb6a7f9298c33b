// The map collection loads of FalvinIrResourceLoader: asynchronous, synchronous and
// information-only.
#include <algorithm>
#include <cerrno>
#include <exception>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <system_error>
#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/map/datasets/dataset_paths.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/map/datasets/image_library_user.h"

namespace ostrel {

namespace {

namespace logging = norvaso::common_code;

MapCollectionLoad failedLoad(int code, std::string message) {
    MapCollectionLoad load;
    load.errorCode = code;
    load.errorMessage = std::move(message);
    return load;
}

bool anyMapHasEdgeModel(const MapCollection& collection) {
    return std::any_of(collection.begin(), collection.end(), [](const Map& map) { return map.edgeModel != nullptr; });
}

MapCollectionLoad readCollection(const std::string& path, const std::string& canonical,
                                 const MapCollectionFileReader& reader) {
    const ImageLibraryUser imageLibrary;
    auto collection = std::make_shared<MapCollection>();
    const MapCollectionReadResult result =
        reader ? reader(canonical, *collection) : readMapCollectionFile(canonical, *collection);
    switch (result) {
        case MapCollectionReadResult::Unreadable:
            // The file opened (the path check did that): what failed is the archive in it.
            return failedLoad(FalvinIrResourceLoader::kUnreadablePath, unreadablePathMessage(path, 0));
        case MapCollectionReadResult::NotACollection:
            return failedLoad(FalvinIrResourceLoader::kInvalidFormat, FalvinIrResourceLoader::kInvalidFormatMessage);
        case MapCollectionReadResult::BeyondLimits:
            // The path was read; what it holds expands beyond what a map collection may take.
            return failedLoad(FalvinIrResourceLoader::kInvalidFormat,
                              "Invalid/Unexpected MapCollection format. Its content expands beyond the limits of a "
                              "map collection read.");
        case MapCollectionReadResult::Read:
            break;
    }
    MapCollectionLoad load;
    load.hybrid = anyMapHasEdgeModel(*collection);
    load.collection = std::move(collection);
    return load;
}

// The callbacks are the caller's code; nothing they throw may end the process from this thread.
template <typename Callback, typename... Arguments>
void callSafely(const Callback& callback, Arguments&&... arguments) {
    try {
        callback(std::forward<Arguments>(arguments)...);
    } catch (const std::exception& e) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Map collection load callback threw: %s", e.what());
    } catch (...) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Map collection load callback threw");
    }
}

// Linux keeps a nice value per thread; a thread already as low or lower keeps its own, and
// without the right to change it the load runs as it is.
void lowerThisThreadsPriority() {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current < FalvinIrResourceLoader::kLoadNiceValue) {
        (void)setpriority(PRIO_PROCESS, thread, FalvinIrResourceLoader::kLoadNiceValue);
    }
}

void runLoad(const std::string& path, const FalvinIrResourceLoader::LoadedCallback& onLoaded,
             const FalvinIrResourceLoader::FailedCallback& onFailed,
             const std::shared_ptr<FalvinIrResourceLoader::Status>& status) {
    lowerThisThreadsPriority();
    MapCollectionLoad load = loadMapCollectionFile(path);
    // Checked right before the hand-off: a cancel that comes later does not stop the callback.
    if (load.collection) {
        if (status->cancelled || !onLoaded) return;
        status->running = false;
        callSafely(onLoaded, std::shared_ptr<DatasetBase>(std::move(load.collection)), load.hybrid);
    } else {
        if (status->cancelled || !onFailed) return;
        status->running = false;
        callSafely(onFailed, load.errorCode, load.errorMessage);
    }
}

}  // namespace

std::string unreadablePathMessage(const std::string& path, int error) {
    std::string message = "Unable to create input stream from path '" + path + "'.";
    if (error > 0) {
        message += ' ';
        message += std::generic_category().message(error);
        message += '.';
    }
    return message;
}

MapCollectionLoad loadMapCollectionFile(const std::string& path, const MapCollectionFileReader& reader) {
    std::string canonical;
    const int refused = resolveDatasetLoadPath(path, canonical);
    if (refused != 0) return failedLoad(FalvinIrResourceLoader::kUnreadablePath, unreadablePathMessage(path, refused));
    try {
        return readCollection(path, canonical, reader);
    } catch (const std::exception& e) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Reading the map collection '%s' failed: %s", path.c_str(), e.what());
        return failedLoad(FalvinIrResourceLoader::kInvalidFormat,
                          std::string("Invalid/Unexpected MapCollection format. ") + e.what());
    } catch (...) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Reading the map collection '%s' failed", path.c_str());
        return failedLoad(FalvinIrResourceLoader::kInvalidFormat, "Invalid/Unexpected MapCollection format.");
    }
}

FalvinIrResourceLoader::~FalvinIrResourceLoader() { release(); }

FalvinIrResourceLoader& FalvinIrResourceLoader::operator=(FalvinIrResourceLoader&& other) noexcept {
    if (this != &other) {
        release();
        status_ = std::move(other.status_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

void FalvinIrResourceLoader::release() {
    if (status_ && status_->cancelled) {
        if (thread_.joinable()) thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

void FalvinIrResourceLoader::loadMapCollection(const std::string& path, LoadedCallback onLoaded,
                                               FailedCallback onFailed) {
    release();
    auto status = std::make_shared<Status>();
    // Taken over only once the thread runs: a loader whose thread could not start has no load.
    std::thread thread(runLoad, path, std::move(onLoaded), std::move(onFailed), status);
    status_ = std::move(status);
    thread_ = std::move(thread);
}

bool FalvinIrResourceLoader::isLoading() const { return status_ && status_->running; }

void FalvinIrResourceLoader::cancel() {
    if (status_) status_->cancelled = true;
}

bool FalvinIrResourceLoader::loadMapCollection(std::string path, std::shared_ptr<DatasetBase>& dataset, int) {
    bool loaded = false;
    {
        FalvinIrResourceLoader loader;
        loader.loadMapCollection(
            path,
            [&](std::shared_ptr<DatasetBase> collection, bool) {
                dataset = std::move(collection);
                loaded = true;
            },
            [](int, const std::string&) {});
    }  // the destructor joins the load thread
    return loaded;
}

bool FalvinIrResourceLoader::loadMapCollectionInfo(std::string path, std::shared_ptr<DatasetBase>& dataset) {
    std::string canonical;
    if (resolveDatasetLoadPath(path, canonical) != 0) return false;
    auto collection = std::make_shared<MapCollection>();
    if (!readMapCollectionInfoFile(canonical, *collection)) return false;
    dataset = std::move(collection);
    return true;
}

}  // namespace ostrel
