#include "scene/media/model_cache.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/file_manager.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace norvaso::sdk_core {

using common_code::DirectoryRemoveOption;
using common_code::FileManager;

ModelCache::ModelCache(QuorvelEngine* engine, const std::string& temporaryDirectory)
    : engine_(engine) {
    // Only the cache's own folder is emptied: the folders of an earlier run are stale, while
    // everything else in the temporary directory belongs to others.
    const std::string folder = modelsFolder(temporaryDirectory);
    if (!common_code::ensurePrivateDirectory(folder)) {
        common_code::Logger::log(common_code::LoggerLevelError, common_code::category::FileSystem,
                                 "model cache: no private folder at %s", folder.c_str());
        return;
    }
    FileManager::removeDirectory(folder, DirectoryRemoveOption::KeepDirectory);
}

ModelCache::~ModelCache() {
    std::vector<std::unique_ptr<Nv3ModelLoader>> loaders;
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> guard(lock_);
        shuttingDown_ = true;
        for (auto& [key, entry] : entries_) {
            if (entry->state == CachedModel::Loading) {
                if (entry->loader) {
                    loaders.push_back(std::move(entry->loader));
                }
                continue;
            }
            const auto range = extractionFolders_.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                folders.push_back(it->second);
            }
            extractionFolders_.erase(range.first, range.second);
        }
    }
    // Outside the lock: a loader thread about to report takes it, sees the shutdown and ends.
    loaders.clear();
    {
        std::unique_lock<std::mutex> guard(lock_);
        reportsDone_.wait(guard, [this] { return reportsInFlight_ == 0; });
    }
    for (const std::string& folder : folders) {
        FileManager::removeDirectory(folder, DirectoryRemoveOption::RemoveDirectory);
    }
    entries_.clear();
}

std::string ModelCache::modelsFolder(const std::string& temporaryDirectory) {
    std::string base = temporaryDirectory.empty() ? common_code::privateTemporaryDirectory()
                                                  : temporaryDirectory;
    if (base.empty()) {
        return std::string();
    }
    if (base.back() != '/') {
        base += '/';
    }
    return base + kModelCacheFolderName;
}

std::string ModelCache::getFullTempDir(const std::string& base, const std::string& key) {
    std::string folder = base;
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    folder += std::to_string(static_cast<uint64_t>(std::hash<std::string>{}(key)));
    while (FileManager::directoryExists(folder) != 2) {
        folder += 'x';
    }
    if (FileManager::createDirectory(folder, 0777) != 0) {
        return std::string();
    }
    return folder + "/";
}

void ModelCache::lockDelivery() {
    if (engine_ != nullptr) {
        engine_->lockEngine();
    } else {
        deliveryMutex_.lock();
    }
}

void ModelCache::unlockDelivery() {
    if (engine_ != nullptr) {
        engine_->unlockEngine();
    } else {
        deliveryMutex_.unlock();
    }
}

void ModelCache::loadModel(const std::string& key, const std::string& temporaryDirectory,
                           ModelLoaderListener& listener) {
    // An archive unpacked before is answered from the table of unpacked archives, with no
    // lock: a world that shows one model many times asks for its archive each time.
    if (const LoadedTable* table = loaded_.load(std::memory_order_acquire);
        table != nullptr && !shuttingDown_.load(std::memory_order_relaxed)) {
        const auto found = table->find(key);
        if (found != table->end()) {
            listener.modelLoaded(*found->second);
            return;
        }
    }
    // Only the cache lock, and not around the answer: the caller (a model's load under the
    // engine lock) is the listener itself, and an answer never waits for a lock under it.
    enum { None, Loaded, Failed, Refused } answer = None;
    std::string refusal;
    // A loaded entry stays in the map, its folder unchanged, until the cache goes: the answer
    // may name it after the lock is released.
    const std::string* loadedFolder = nullptr;
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shuttingDown_) {
            return;
        }
        const auto found = entries_.find(key);
        if (found != entries_.end()) {
            CachedModel& entry = *found->second;
            if (entry.state == CachedModel::Failed) {
                answer = Failed;
            } else if (entry.state == CachedModel::Loaded) {
                answer = Loaded;
                loadedFolder = &entry.folder;
            } else {
                entry.listeners.push_back(&listener);
            }
        } else {
            auto entry = std::make_unique<CachedModel>();
            entry->key = key;
            common_code::ZipExtractionLimits limits = limits_;
            refusal = reserve(*entry, limits);
            if (!refusal.empty()) {
                // No room in the world's budgets: the archive fails for good, like one that
                // failed while it unpacked, and nothing of it is written.
                entry->state = CachedModel::Failed;
                entry->failure = refusal;
                entries_.emplace(key, std::move(entry));
                answer = Refused;
            } else {
                // Archive folders have predictable names: they go only into a folder that no
                // one else can reach.
                const std::string base = modelsFolder(temporaryDirectory);
                folder = base.empty() || !common_code::ensurePrivateDirectory(base)
                             ? std::string()
                             : getFullTempDir(base, key);
                if (folder.empty()) {
                    // No folder to unpack into: the archive fails for good, like a broken one.
                    settle(*entry, nullptr);
                    entry->state = CachedModel::Failed;
                    answer = Failed;
                } else {
                    extractionFolders_.emplace(key, folder);
                    entry->listeners.push_back(&listener);
                    entry->loader = std::make_unique<Nv3ModelLoader>(key, folder, *this);
                    entry->loader->setLimits(limits);
                }
                Nv3ModelLoader* loader = entry->loader.get();
                entries_.emplace(key, std::move(entry));
                if (loader != nullptr) {
                    loader->load();
                }
            }
        }
    }
    // Answered with the cache lock released, so the listener may call the cache again.
    if (answer == Loaded) {
        listener.modelLoaded(*loadedFolder);
    } else if (answer == Failed) {
        listener.errorLoading(key, kModelCachingErrorMessage);
    } else if (answer == Refused) {
        listener.errorLoading(key, refusal);
    }
}

std::string ModelCache::reserve(CachedModel& entry, common_code::ZipExtractionLimits& limits) {
    const SceneBudgetSettings budgets = budgetSettings();
    const auto rest = [](uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; };
    const uint64_t entries =
        rest(budgets.maxModelArchiveEntries, held_.entries + reservedEntries_);
    const uint64_t bytes = rest(budgets.maxModelArchiveBytes, held_.bytes + reservedBytes_);
    const char* what = nullptr;
    uint64_t limit = 0;
    if (held_.archives >= budgets.maxModelArchives) {
        what = "archives";
        limit = budgets.maxModelArchives;
    } else if (entries == 0) {
        what = "entries";
        limit = budgets.maxModelArchiveEntries;
    } else if (bytes == 0) {
        what = "bytes";
        limit = budgets.maxModelArchiveBytes;
    }
    if (what != nullptr) {
        return worldBudgetMessage(what, limit);
    }
    entry.entriesByWorld = entries < limits.maxEntries;
    entry.bytesByWorld = bytes < limits.maxTotalBytes;
    limits.maxEntries = std::min(limits.maxEntries, entries);
    limits.maxTotalBytes = std::min(limits.maxTotalBytes, bytes);
    entry.reservedEntries = limits.maxEntries;
    entry.reservedBytes = limits.maxTotalBytes;
    reservedEntries_ += entry.reservedEntries;
    reservedBytes_ += entry.reservedBytes;
    ++held_.archives;
    return std::string();
}

void ModelCache::settle(CachedModel& entry, const Nv3ModelLoader* loader) {
    reservedEntries_ -= std::min(reservedEntries_, entry.reservedEntries);
    reservedBytes_ -= std::min(reservedBytes_, entry.reservedBytes);
    entry.reservedEntries = 0;
    entry.reservedBytes = 0;
    if (loader != nullptr && loader->keepsFolder()) {
        held_.entries += loader->getExtractionReport().entries;
        held_.bytes += loader->getExtractionReport().bytes;
    } else if (held_.archives > 0) {
        --held_.archives;
    }
}

SceneBudgetSettings ModelCache::budgetSettings() const {
    return engine_ != nullptr ? engine_->getBudgets().settings() : SceneBudgetSettings();
}

std::string ModelCache::worldBudgetMessage(const char* what, uint64_t limit) {
    return std::string("The .nv3 file was refused: the world's model archives reach their "
                       "limit of ") +
           std::to_string(limit) + " " + what + ".";
}

ModelCache::Holdings ModelCache::holdings() {
    std::lock_guard<std::mutex> guard(lock_);
    return held_;
}

void ModelCache::cancel(const std::string& key, ModelLoaderListener& listener) {
    lockDelivery();
    std::unique_ptr<Nv3ModelLoader> stopped;
    std::unique_ptr<CachedModel> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = entries_.find(key);
        if (found != entries_.end()) {
            CachedModel& entry = *found->second;
            entry.listeners.remove(&listener);
            if (entry.listeners.empty() && entry.state == CachedModel::Loading) {
                // The loader removes its folder: nothing of it stays on disk.
                settle(entry, nullptr);
                stopped = std::move(entry.loader);
                dropped = std::move(found->second);
                entries_.erase(found);
            }
        }
    }
    // Waits for the unpacking thread, which then removes its folder and tells nobody.
    stopped.reset();
    unlockDelivery();
}

void ModelCache::publishLoaded(const CachedModel& entry) {
    const LoadedTable* current = loaded_.load(std::memory_order_relaxed);
    auto next = current != nullptr ? std::make_unique<LoadedTable>(*current)
                                   : std::make_unique<LoadedTable>();
    next->emplace(entry.key, &entry.folder);
    loaded_.store(next.get(), std::memory_order_release);
    loadedTables_.push_back(std::move(next));
}

void ModelCache::modelLoaded(const std::string& key) {
    std::unique_ptr<Nv3ModelLoader> reporter;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = entries_.find(key);
        if (shuttingDown_ || found == entries_.end() ||
            found->second->state != CachedModel::Loading || !found->second->loader) {
            return;
        }
        CachedModel& entry = *found->second;
        settle(entry, entry.loader.get());
        entry.folder = entry.loader->getTempDirectory();
        entry.state = CachedModel::Loaded;
        publishLoaded(entry);
        reporter = std::move(entry.loader);
        ++reportsInFlight_;
    }
    // This runs on the loader's own thread: the loader lets it go instead of joining it.
    reporter.reset();
    deliver(key);
    reportDone();
}

void ModelCache::errorLoading(const std::string& key, const std::string& message) {
    std::unique_ptr<Nv3ModelLoader> reporter;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = entries_.find(key);
        if (shuttingDown_ || found == entries_.end() ||
            found->second->state != CachedModel::Loading || !found->second->loader) {
            return;
        }
        CachedModel& entry = *found->second;
        // A refusal by what the world's budgets left is the world's, not the archive's.
        const common_code::ZipRefusal refusal = entry.loader->getExtractionReport().refusal;
        if (refusal == common_code::ZipRefusal::TooManyEntries && entry.entriesByWorld) {
            entry.failure = worldBudgetMessage("entries", budgetSettings().maxModelArchiveEntries);
        } else if (refusal == common_code::ZipRefusal::TooManyBytes && entry.bytesByWorld) {
            entry.failure = worldBudgetMessage("bytes", budgetSettings().maxModelArchiveBytes);
        } else {
            entry.failure = message;
        }
        settle(entry, entry.loader.get());
        entry.state = CachedModel::Failed;
        reporter = std::move(entry.loader);
        ++reportsInFlight_;
    }
    reporter.reset();
    deliver(key);
    reportDone();
}

void ModelCache::deliver(const std::string& key) {
    // Twice: the callback hub releases one level around each call into the platform, and the
    // bridge must not delete a listener while it is being told.
    lockDelivery();
    lockDelivery();
    for (;;) {
        ModelLoaderListener* next = nullptr;
        bool loaded = false;
        std::string folder;
        std::string message;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto found = entries_.find(key);
            if (shuttingDown_ || found == entries_.end() || found->second->listeners.empty()) {
                break;
            }
            CachedModel& entry = *found->second;
            next = entry.listeners.front();
            entry.listeners.pop_front();
            loaded = entry.state == CachedModel::Loaded;
            folder = entry.folder;
            message = entry.failure;
        }
        if (loaded) {
            next->modelLoaded(folder);
        } else {
            next->errorLoading(key, message);
        }
    }
    unlockDelivery();
    unlockDelivery();
}

void ModelCache::reportDone() {
    std::lock_guard<std::mutex> guard(lock_);
    --reportsInFlight_;
    reportsDone_.notify_all();
}

int ModelCache::entryState(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? -1 : static_cast<int>(found->second->state);
}

std::string ModelCache::entryFolder(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.find(key);
    return found == entries_.end() ? std::string() : found->second->folder;
}

size_t ModelCache::entryCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.size();
}

void ModelCache::setExtractionLimits(const common_code::ZipExtractionLimits& limits) {
    std::lock_guard<std::mutex> guard(lock_);
    limits_ = limits;
}

}  // namespace norvaso::sdk_core
