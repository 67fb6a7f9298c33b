#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scene/core/engine_participants.h"
#include "scene/core/scene_budgets.h"
#include "scene/media/model_loader_listener.h"
#include "scene/media/nv3_model_loader.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

inline constexpr const char* kModelCachingErrorMessage =
    "The model could not be loaded because of a caching error.";

// The folder below the platform's temporary directory that the model cache works in. The
// temporary directory also holds the SDK's resource cache (and could hold another engine's
// files), so the cache keeps to a folder of its own, private to the user.
inline constexpr const char* kModelCacheFolderName = "models";

// Unpacks each model archive once into a folder of its own and hands the folder to every model
// that uses the archive (the archive's local path is the key). One per engine.
//
// Threads: requests come from the bridge (under the engine lock), reports from one loader
// thread per archive. No answer is given under the cache lock, and nobody waits for the engine
// lock while holding it. A loader's report is delivered under the engine lock, taking each
// listener out of the entry just before telling it: cancel, which takes the engine lock too,
// therefore never returns while its listener is being told. An immediate answer (an archive
// unpacked or failed before) goes to the caller's own listener on the caller's thread. A loader
// is destroyed on its own thread once it reported (detached), never joined from there. Not to
// be destroyed while the engine lock is held (it waits for deliveries that need it).
// A request for an archive already unpacked takes no lock at all: it reads an immutable table
// of the unpacked archives, replaced whole (under the cache lock) when one more is unpacked.
// The world's archives share the engine's budgets of archives, entries and bytes on disk: an
// archive they leave no room for fails at once, one that reaches them while it unpacks fails
// then, each with a text that says so (and for good, as any failed archive).
class ModelCache : public ModelLoaderListener, public SceneOwnedPart {
public:
    struct CachedModel {
        enum State : int { Loading = 0, Failed = 1, Loaded = 2 };
        std::string key;
        std::string folder;
        State state = Loading;
        // Still to be told, in arrival order.
        std::list<ModelLoaderListener*> listeners;
        std::unique_ptr<Nv3ModelLoader> loader;
        // The loader's message, for the listeners that waited for it.
        std::string failure;
        // What the unpacking may write of the world's budgets while it runs, and whether the
        // world's rest (not the archive's own limit) set it.
        uint64_t reservedEntries = 0;
        uint64_t reservedBytes = 0;
        bool entriesByWorld = false;
        bool bytesByWorld = false;
    };

    // `engine` may be null (then an own recursive mutex stands in for the engine lock). The
    // cache works in `temporaryDirectory` + "/models/", which it makes private to the user and
    // empties.
    ModelCache(QuorvelEngine* engine, const std::string& temporaryDirectory);
    ~ModelCache() override;

    // Unpacks the archive at `key` into a folder below `temporaryDirectory`'s models folder, or
    // answers at once when it is unpacked (or failed) already, or adds the listener to those
    // waiting.
    void loadModel(const std::string& key, const std::string& temporaryDirectory,
                   ModelLoaderListener& listener);
    // The listener hears nothing for the key once this returns; the last listener of an archive
    // still unpacking stops the unpacking (waiting for its thread; the folder goes).
    void cancel(const std::string& key, ModelLoaderListener& listener);

    // `base` + "/" (unless it ends with one) + the key's hash in decimal, "x" appended while
    // anything exists at that path; the folder is made (with its parents) and returned with "/".
    static std::string getFullTempDir(const std::string& base, const std::string& key);
    // The folder the cache works in for a temporary directory ("<dir>/models").
    static std::string modelsFolder(const std::string& temporaryDirectory);

    // Reports of the archive loaders (loader threads).
    void modelLoaded(const std::string& key) override;
    void errorLoading(const std::string& key, const std::string& message) override;

    // For tests and the debug view.
    int entryState(const std::string& key);
    std::string entryFolder(const std::string& key);
    size_t entryCount();
    // Limits given to every loader made afterwards (the world's budgets may narrow them).
    void setExtractionLimits(const common_code::ZipExtractionLimits& limits);
    // What the world's archives hold on disk: archives, entries, bytes.
    struct Holdings {
        uint64_t archives = 0;
        uint64_t entries = 0;
        uint64_t bytes = 0;
    };
    Holdings holdings();

private:
    void lockDelivery();
    void unlockDelivery();
    // Tells the entry's listeners, one at a time, each taken out of the entry just before.
    void deliver(const std::string& key);
    void reportDone();
    // Publishes a table of the unpacked archives that holds `entry` too. Under the cache lock.
    void publishLoaded(const CachedModel& entry);
    // Sets the loader's limits within what the world's budgets leave, reserving that much; an
    // empty text, or why the world has no room for another archive. Under the cache lock.
    std::string reserve(CachedModel& entry, common_code::ZipExtractionLimits& limits);
    // The entry's unpacking ended: its reservation goes, and what stays on disk counts (a
    // folder that went counts nothing, nor as an archive). Under the cache lock.
    void settle(CachedModel& entry, const Nv3ModelLoader* loader);
    // The engine's budgets; the defaults without an engine.
    SceneBudgetSettings budgetSettings() const;
    // The onError text of an archive refused for the world's budget of `what`.
    static std::string worldBudgetMessage(const char* what, uint64_t limit);

    // Key to folder of every unpacked archive; both views point into the entries, which stay,
    // unchanged once unpacked, until the cache goes.
    using LoadedTable = std::unordered_map<std::string_view, const std::string*>;

    QuorvelEngine* engine_;
    std::recursive_mutex deliveryMutex_;  // stands in for the engine lock without an engine
    // Never held while a listener is told or a loader is waited for.
    std::mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<CachedModel>> entries_;
    std::multimap<std::string, std::string> extractionFolders_;
    std::atomic<bool> shuttingDown_{false};
    // The current table, read without a lock; the tables it replaced are kept until the cache
    // goes, as a reader may still be in one (archives are few, so this stays small).
    std::atomic<const LoadedTable*> loaded_{nullptr};
    std::vector<std::unique_ptr<const LoadedTable>> loadedTables_;
    common_code::ZipExtractionLimits limits_;
    // The world's archives: what their folders hold, and what unpackings under way may still
    // write. Under the cache lock.
    Holdings held_;
    uint64_t reservedEntries_ = 0;
    uint64_t reservedBytes_ = 0;
    // Reports running on loader threads that let their loader go; the destructor waits for them.
    int reportsInFlight_ = 0;
    std::condition_variable reportsDone_;
};

}  // namespace norvaso::sdk_core
