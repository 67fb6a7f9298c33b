#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "testsupport/hostile_files.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/map/datasets/dataset_testing.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::DatasetFolder;

// Everything the callbacks of one asynchronous load saw.
struct Calls {
    std::mutex mutex;
    int loaded = 0;
    int failed = 0;
    int code = 0;
    std::string message;
    std::shared_ptr<DatasetBase> dataset;
    bool hybrid = false;
    bool loadingInsideCallback = true;
    int niceInsideCallback = 0;
};

int niceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// Runs one asynchronous load to its end (the loader's destructor waits for it).
void loadAsynchronously(const std::string& path, Calls& calls) {
    FalvinIrResourceLoader loader;
    loader.loadMapCollection(
        path,
        [&](std::shared_ptr<DatasetBase> dataset, bool hybrid) {
            const std::lock_guard<std::mutex> lock(calls.mutex);
            ++calls.loaded;
            calls.dataset = std::move(dataset);
            calls.hybrid = hybrid;
            calls.loadingInsideCallback = loader.isLoading();
            calls.niceInsideCallback = niceOfThisThread();
        },
        [&](int code, const std::string& message) {
            const std::lock_guard<std::mutex> lock(calls.mutex);
            ++calls.failed;
            calls.code = code;
            calls.message = message;
            calls.loadingInsideCallback = loader.isLoading();
            calls.niceInsideCallback = niceOfThisThread();
        });
}

fs::path savedCollection(const DatasetFolder& folder, const std::string& name, int maps) {
    MapCollection collection;
    testing::fillCollection(collection, maps);
    const fs::path path = folder / name;
    EXPECT_TRUE(writeMapCollectionFile(collection, path.string()));
    return path;
}

TEST(MapCollectionLoadingTest, FailuresReachTheErrorCallbackOnceWithTheirMessages) {
    DatasetFolder folder;
    const fs::path missing = folder / "missing.nvo";
    const fs::path text = folder / "notes.nvo";
    testing::writeFile(text, "not an archive\n");
    const fs::path otherZip = testing::pythonArchive(folder / "other.nvo", {{"notes", "x"}, {"maps/1", "y"}});
    struct Case {
        std::string what;
        std::string path;
        int code;
        std::string message;
    } cases[] = {
        {"missing file", missing.string(), 1002,
         "Unable to create input stream from path '" + missing.string() + "'. No such file or directory."},
        {"not a zip archive", text.string(), 1002, "Unable to create input stream from path '" + text.string() + "'."},
        {"zip of neither layout", otherZip.string(), 1001,
         "Invalid/Unexpected MapCollection format. 'maps/0', 'majorTree' or 'forest' is missing."},
        // Outside the load roots: refused whether it exists or not, with the same wording.
        {"outside the roots", "/etc/hostname", 1002,
         "Unable to create input stream from path '/etc/hostname'. Permission denied."},
        {"relative path", "missing.nvo", 1002,
         "Unable to create input stream from path 'missing.nvo'. Permission denied."},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A folder failed the archive's reads; a FIFO held the load thread for ever.
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(folder.path(), "scene.nvo")) {
        if (kind == "device") continue;  // outside the roots, refused as such above
        all.push_back({"a " + kind, path.string(), 1002,
                       "Unable to create input stream from path '" + path.string() + "'. " +
                           (kind == "folder" ? "Is a directory." : "Invalid argument.")});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        Calls calls;
        loadAsynchronously(c.path, calls);
        EXPECT_EQ(calls.loaded, 0);
        EXPECT_EQ(calls.failed, 1);
        EXPECT_EQ(calls.code, c.code);
        EXPECT_EQ(calls.message, c.message);
        EXPECT_FALSE(calls.loadingInsideCallback);
    }
}

// A file that opened and was read but whose content expands beyond the read limits (a deflate
// bomb) is refused for that, with the format's code: its path was read, and a message blaming
// the path sent its author looking in the wrong place.
TEST(MapCollectionLoadingTest, ContentBeyondTheLimitsIsNotBlamedOnThePath) {
    DatasetFolder folder;
    const fs::path bomb = testing::pythonArchive(folder / "bomb.nvo", {{"forest", std::string(3 << 20, '\0')}});
    ASSERT_LT(fs::file_size(bomb), std::uintmax_t{64} << 10);
    const MapCollectionReadLimits saved = mapCollectionReadLimits();
    MapCollectionReadLimits small = saved;
    small.maxEntryBytes = std::size_t{1} << 20;
    small.maxTotalBytes = std::size_t{2} << 20;
    setMapCollectionReadLimits(small);
    Calls calls;
    loadAsynchronously(bomb.string(), calls);
    setMapCollectionReadLimits(saved);
    EXPECT_EQ(calls.loaded, 0);
    EXPECT_EQ(calls.failed, 1);
    EXPECT_EQ(calls.code, 1001);
    EXPECT_EQ(calls.message,
              "Invalid/Unexpected MapCollection format. Its content expands beyond the limits of a map collection "
              "read.");
}

// A load is background work: its thread yields to the render thread and the engine's workers,
// whatever the caller's priority (a caller already lower keeps its own).
TEST(MapCollectionLoadingTest, TheLoadRunsAtTheBackgroundPriority) {
    DatasetFolder folder;
    const fs::path path = savedCollection(folder, "background.nvo", 1);
    Calls calls;
    loadAsynchronously(path.string(), calls);
    ASSERT_EQ(calls.loaded, 1);
    EXPECT_GE(calls.niceInsideCallback, FalvinIrResourceLoader::kLoadNiceValue);
    EXPECT_GE(calls.niceInsideCallback, niceOfThisThread());
}

TEST(MapCollectionLoadingTest, LoadedCollectionIsHybridWhenAnyMapHasAnEdgeModel) {
    DatasetFolder folder;
    MapCollection collection;
    testing::fillCollection(collection, 2);
    testing::giveEdgeModel(collection[1], 3);
    const fs::path path = folder / "object.nvo";
    ASSERT_TRUE(writeMapCollectionFile(collection, path.string()));

    Calls calls;
    loadAsynchronously(path.string(), calls);
    ASSERT_EQ(calls.loaded, 1);
    EXPECT_EQ(calls.failed, 0);
    EXPECT_TRUE(calls.hybrid);
    EXPECT_FALSE(calls.loadingInsideCallback);
    auto* loaded = dynamic_cast<MapCollection*>(calls.dataset.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getTargetsName(), (std::vector<std::string>{"map0", "map1"}));

    const fs::path plain = savedCollection(folder, "plain.nvo", 2);
    Calls plainCalls;
    loadAsynchronously(plain.string(), plainCalls);
    ASSERT_EQ(plainCalls.loaded, 1);
    EXPECT_FALSE(plainCalls.hybrid);
}

TEST(MapCollectionLoadingTest, CancelledLoadCallsNothingAndIsNotWaitedFor) {
    DatasetFolder folder;
    // Reading this collection takes the load thread far longer than the cancel below takes this
    // one. (A FIFO would not hold the thread: the loader refuses anything but a regular file.)
    const fs::path large = savedCollection(folder, "large.nvo", 20);
    auto token = std::make_shared<int>(0);
    auto callbacks = std::make_shared<std::atomic<int>>(0);
    {
        FalvinIrResourceLoader loader;
        EXPECT_FALSE(loader.isLoading());
        loader.cancel();  // before any load: nothing to cancel
        loader.loadMapCollection(
            large.string(), [token, callbacks](std::shared_ptr<DatasetBase>, bool) { ++*callbacks; },
            [token, callbacks](int, const std::string&) { ++*callbacks; });
        loader.cancel();
        EXPECT_TRUE(loader.isLoading());
    }  // returns although the load thread still reads

    // Wait until the thread has dropped its callbacks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (token.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(token.use_count(), 1) << "the load thread did not end";
    EXPECT_EQ(callbacks->load(), 0);
}

// In a child process: starts loads, cancels them, lets go of them and exits while they run,
// `delay` after the last one started (so that the runs meet the loads at different stages).
[[noreturn]] void exitWhileCancelledLoadsRun(const std::string& path, std::chrono::microseconds delay) {
    for (int i = 0; i < 4; ++i) {
        FalvinIrResourceLoader loader;
        loader.loadMapCollection(path, [](std::shared_ptr<DatasetBase>, bool) {}, [](int, const std::string&) {});
        loader.cancel();
    }
    std::this_thread::sleep_for(delay);
    std::exit(0);
}

// The let-go load threads go on while the process exits: nothing they use may be destroyed under
// them (the dataset settings, the default records of the templates).
TEST(MapCollectionLoadingTest, ExitWhileACancelledLoadRunsIsClean) {
    DatasetFolder folder;
    const fs::path path = savedCollection(folder, "three.nvo", 3);
    for (int run = 0; run < 8; ++run)
        EXPECT_EXIT(exitWhileCancelledLoadsRun(path.string(), std::chrono::microseconds(250 * run)),
                    ::testing::ExitedWithCode(0), "")
            << run;
}

TEST(MapCollectionLoadingTest, ReaderExceptionBecomesAFormatError) {
    DatasetFolder folder;
    const fs::path path = savedCollection(folder, "one.nvo", 1);
    const MapCollectionLoad load = loadMapCollectionFile(path.string(), [](const std::string&, MapCollection&) -> MapCollectionReadResult {
        throw std::out_of_range("map record without \"rotation\"");
    });
    EXPECT_EQ(load.collection, nullptr);
    EXPECT_EQ(load.errorCode, 1001);
    EXPECT_EQ(load.errorMessage, "Invalid/Unexpected MapCollection format. map record without \"rotation\"");
}

TEST(MapCollectionLoadingTest, SynchronousLoadSetsThePointerOnlyOnSuccess) {
    DatasetFolder folder;
    const fs::path valid = savedCollection(folder, "two.nvo", 2);
    const auto untouched = std::make_shared<MapCollection>();
    std::shared_ptr<DatasetBase> dataset = untouched;

    EXPECT_FALSE(FalvinIrResourceLoader::loadMapCollection((folder / "missing.nvo").string(), dataset));
    EXPECT_EQ(dataset, untouched);
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollection(valid.string(), dataset, 0));
    ASSERT_NE(dataset, untouched);
    EXPECT_EQ(dataset->size(), 2u);
    EXPECT_EQ(dataset->getType(), DatasetBase::kMapCollection);
}

TEST(MapCollectionLoadingTest, InformationOnlyLoadReadsSummariesWithoutMaps) {
    DatasetFolder folder;
    MapCollection collection;
    testing::fillCollection(collection, 3);
    collection.setMapCollectionInfo();
    const fs::path path = folder / "summarised.nvo";
    ASSERT_TRUE(writeMapCollectionFile(collection, path.string()));
    const fs::path unsummarised = savedCollection(folder, "unsummarised.nvo", 3);

    std::shared_ptr<DatasetBase> dataset;
    EXPECT_FALSE(FalvinIrResourceLoader::loadMapCollectionInfo(unsummarised.string(), dataset));
    EXPECT_EQ(dataset, nullptr);
    ASSERT_TRUE(FalvinIrResourceLoader::loadMapCollectionInfo(path.string(), dataset));
    auto* summaries = dynamic_cast<MapCollection*>(dataset.get());
    ASSERT_NE(summaries, nullptr);
    EXPECT_TRUE(summaries->empty());
    EXPECT_EQ(summaries->mapCollectionInfo.size(), 3u);
}

}  // namespace
}  // namespace ostrel
