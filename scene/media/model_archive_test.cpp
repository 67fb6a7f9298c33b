#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scene/media/model_archives_testing.h"
#include "scene/media/model_cache.h"
#include "scene/media/nv3_model_loader.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core {
namespace {

namespace fs = std::filesystem;

// What a loader or the cache told one listener.
struct LoadOutcome {
    bool loaded = false;
    std::string path;
    std::string message;
};

class OutcomeRecorder : public ModelLoaderListener {
public:
    void modelLoaded(const std::string& path) override { add({true, path, ""}); }
    void errorLoading(const std::string& key, const std::string& message) override {
        add({false, key, message});
    }

    // The first outcome, waiting at most a minute for it.
    LoadOutcome wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !outcomes_.empty(); })) {
            ADD_FAILURE() << "no outcome";
            return {};
        }
        return outcomes_.front();
    }
    std::vector<LoadOutcome> outcomes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return outcomes_;
    }

    std::function<void()> onOutcome;

private:
    // The hook first; the waiter, woken under the mutex, may then destroy the recorder.
    void add(LoadOutcome outcome) {
        if (onOutcome) onOutcome();
        std::lock_guard<std::mutex> lock(mutex_);
        outcomes_.push_back(std::move(outcome));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<LoadOutcome> outcomes_;
};

// Every path below `root` (links not followed), relative to it.
std::set<std::string> treeOf(const fs::path& root) {
    std::set<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        paths.insert(fs::relative(it->path(), root).string());
    }
    return paths;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ModelArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { archives = testing::modelArchives(); }
    static fs::path archive(const std::string& name) { return archives / name; }

    // A fresh extraction folder in the fixture's temporary folder, ending with "/".
    std::string folder(const std::string& name) {
        fs::create_directories(tmp / "models" / name);
        return (tmp / "models" / name).string() + "/";
    }

    static inline fs::path archives;
    norvaso::testing::TempDir tmp;
};

TEST_F(ModelArchiveTest, VersionFileDecidesWhetherAnUnpackedArchiveLoads) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"v4", true},      {"vminus1", true},  {"v0", true},
        {"vcomments", true}, {"v5", false},    {"vtext", false},
        {"vreal", false},  {"v2pow31", false}, {"vminus2pow31minus1", false},
        {"varray", false}, {"vnoformat", false}, {"vbroken", false},
        {"vempty", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = archive(std::string("box_") + c.name + ".nv3").string();
        const std::string into = folder(c.name);
        OutcomeRecorder listener;
        Nv3ModelLoader loader(path, into, listener);
        loader.load();
        const LoadOutcome outcome = listener.wait();
        EXPECT_EQ(outcome.loaded, c.accepted);
        EXPECT_EQ(outcome.path, path);
        EXPECT_EQ(outcome.message, c.accepted ? "" : kNv3VersionMessage);
        EXPECT_EQ(loader.isVersionSupported(), c.accepted);
        // A refused version leaves the folder for the cache to remove.
        EXPECT_TRUE(fs::exists(into + "model/model.gpb"));
    }
}

TEST_F(ModelArchiveTest, BrokenAndHostileArchivesFailWithoutWritingOutsideTheFolder) {
    const std::string kEntryTooLarge =
        "The .nv3 file was refused: an entry unpacks to more than 268435456 bytes.";
    const std::string kTooManyEntries = "The .nv3 file was refused: it holds more than 10000 entries.";
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {archive("not_zip.nv3"), kNv3NotAZipMessage},
        {archive("empty.nv3"), kNv3ExtractionFailedMessage},
        {archive("no_version.nv3"), kNv3VersionMessage},
        // What was refused is what the page hears.
        {archive("dotdot.nv3"), kNv3EntryOutsideMessage},
        {archive("dotdot_nested.nv3"), kNv3EntryOutsideMessage},
        {archive("backslash.nv3"), kNv3EntryOutsideMessage},
        {archive("absolute.nv3"), kNv3EntryOutsideMessage},
        {archive("link.nv3"), kNv3ExtractionFailedMessage},
        {archive("huge.nv3"), kEntryTooLarge},
        // Entries cost a file each, whatever their size: refused before any is written.
        {archive("many_entries.nv3"), kTooManyEntries},
        {testing::goZipTestFile("readme.notzip"), kNv3NotAZipMessage},
        // Its link entry is written as a regular file holding the link's text.
        {testing::goZipTestFile("symlink.zip"), kNv3VersionMessage},
        {testing::goZipTestFile("dupdir.zip"), kNv3ExtractionFailedMessage},
        // Sizes in a data descriptor only: minizip sees an entry above the size limit.
        {testing::goZipTestFile("zip64.zip"), kEntryTooLarge},
        {testing::goZipTestFile("crc32-not-streamed.zip"), kNv3VersionMessage},
        {testing::goZipTestFile("test-trailing-junk.zip"), kNv3VersionMessage},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const std::string name = "f" + std::to_string(n++);
        const std::string into = folder(name);
        // A sentinel beside the folder: nothing may appear next to it or above it.
        fs::create_directories(tmp / "models" / "sentinel");
        const std::set<std::string> before = treeOf(tmp.path());
        OutcomeRecorder listener;
        {
            Nv3ModelLoader loader(c.path.string(), into, listener);
            loader.load();
            const LoadOutcome outcome = listener.wait();
            EXPECT_FALSE(outcome.loaded);
            EXPECT_EQ(outcome.path, c.path.string());
            EXPECT_EQ(outcome.message, c.message);
        }
        std::set<std::string> after = treeOf(tmp.path());
        const std::string inside = "models/" + name + "/";
        std::erase_if(after, [&](const std::string& p) { return p.rfind(inside, 0) == 0; });
        std::set<std::string> expected = before;
        if (c.message != kNv3VersionMessage) {
            // A failed extraction removes its folder; a refused version leaves it to the cache.
            expected.erase("models/" + name);
        }
        EXPECT_EQ(after, expected);
        for (const std::string& path : treeOf(tmp.path())) {
            EXPECT_FALSE(fs::is_symlink(tmp / path)) << path;
        }
        EXPECT_TRUE(fs::is_empty(tmp / "models" / "sentinel"));
        EXPECT_FALSE(fs::exists("/tmp/norvaso_nv3_absolute_probe"));
    }
}

TEST_F(ModelArchiveTest, CancelDuringALargeExtractionWaitsAndLeavesNoFolder) {
    const fs::path large = testing::modelArchives(true) / "large.nv3";
    const std::string into = folder("large");
    OutcomeRecorder listener;
    Nv3ModelLoader loader(large.string(), into, listener);
    loader.load();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(into + "model/padding0.bin"); }));
    loader.cancel();
    // The thread has ended: it removed the folder and told nobody.
    EXPECT_FALSE(fs::exists(into));
    EXPECT_TRUE(listener.outcomes().empty());
}

TEST_F(ModelArchiveTest, ALoaderDestroyedInsideItsOwnReportLetsItsThreadGo) {
    OutcomeRecorder listener;
    auto loader = std::make_unique<Nv3ModelLoader>(archive("box.nv3").string(), folder("own"), listener);
    std::mutex guard;
    listener.onOutcome = [&] {
        std::lock_guard<std::mutex> lock(guard);
        loader.reset();  // on the loader's own thread, as the cache does
    };
    loader->load();
    EXPECT_TRUE(listener.wait().loaded);
    std::lock_guard<std::mutex> lock(guard);
    EXPECT_EQ(loader, nullptr);
}

// The model cache alone (no engine: its own mutex stands in for the engine lock).
class ModelCacheTest : public ModelArchiveTest {
protected:
    // A downloaded copy of an archive, as the resource manager's file cache holds it.
    std::string download(const std::string& name) {
        fs::create_directories(tmp / "downloads");
        const fs::path copy = tmp / "downloads" / name;
        fs::copy_file(archive(name), copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }
};

TEST_F(ModelCacheTest, EmptiesOnlyItsOwnPrivateFolderInTheTemporaryDirectory) {
    // The SDK's resource cache and another engine's files share the temporary directory.
    fs::create_directories(tmp / "resource_cache");
    std::ofstream(tmp / "resource_cache" / "entry.bin") << "cached";
    std::ofstream(tmp / "other.txt") << "other";
    fs::create_directories(tmp / "models" / "123" / "model");
    std::ofstream(tmp / "models" / "123" / "model" / "stale") << "stale";
    ModelCache cache(nullptr, tmp.str());
    EXPECT_TRUE(fs::exists(tmp / "resource_cache" / "entry.bin"));
    EXPECT_TRUE(fs::exists(tmp / "other.txt"));
    EXPECT_TRUE(fs::is_empty(tmp / "models"));
    struct stat info {};
    ASSERT_EQ(::stat((tmp / "models").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ModelCacheTest, FolderNamesAreTheHashWithXAppendedWhileThePathExists) {
    const std::string hash = std::to_string(static_cast<uint64_t>(std::hash<std::string>{}("k")));
    const std::string base = (tmp / "base").string();
    EXPECT_EQ(ModelCache::getFullTempDir(base, "k"), base + "/" + hash + "/");
    EXPECT_TRUE(fs::is_directory(base + "/" + hash));
    EXPECT_EQ(ModelCache::getFullTempDir(base + "/", "k"), base + "/" + hash + "x/");
    // A file counts as taken too.
    std::ofstream(base + "/" + hash + "xx") << "file";
    EXPECT_EQ(ModelCache::getFullTempDir(base, "k"), base + "/" + hash + "xxx/");
}

TEST_F(ModelCacheTest, ModelsOfOneArchiveShareOneFolderAndALateOneHearsAtOnce) {
    ModelCache cache(nullptr, tmp.str());
    const std::string key = download("box.nv3");
    OutcomeRecorder first, second, late;
    cache.loadModel(key, tmp.str(), first);
    cache.loadModel(key, tmp.str(), second);
    const LoadOutcome a = first.wait();
    const LoadOutcome b = second.wait();
    EXPECT_TRUE(a.loaded);
    EXPECT_TRUE(b.loaded);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.path.rfind((tmp / "models").string() + "/", 0), 0u) << a.path;
    EXPECT_TRUE(fs::exists(a.path + "model/model.gpb"));
    cache.loadModel(key, tmp.str(), late);
    ASSERT_EQ(late.outcomes().size(), 1u);  // before loadModel returned
    EXPECT_EQ(late.outcomes()[0].path, a.path);
    EXPECT_EQ(fs::directory_iterator(tmp / "models")->path().string() + "/", a.path);
}

// Requests for an unpacked archive are answered without the cache lock, from a table that is
// replaced whenever another archive finishes: readers running through every replacement must
// each get the right folder at once.
TEST_F(ModelCacheTest, UnpackedArchivesAreAnsweredAtOnceWhileOthersFinish) {
    ModelCache cache(nullptr, tmp.str());
    const std::string first = download("box.nv3");
    OutcomeRecorder initial;
    cache.loadModel(first, tmp.str(), initial);
    const std::string folder = initial.wait().path;
    ASSERT_FALSE(folder.empty());

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                OutcomeRecorder answer;
                cache.loadModel(first, tmp.str(), answer);
                const auto outcomes = answer.outcomes();
                if (outcomes.size() != 1 || outcomes[0].path != folder) ++wrong;
            }
        });
    }
    std::vector<std::string> others;
    std::vector<std::unique_ptr<OutcomeRecorder>> recorders;
    for (int i = 0; i < 4; ++i) {
        // Copies under other names are other archives to the cache.
        others.push_back((tmp / "downloads" / ("box_" + std::to_string(i) + ".nv3")).string());
        fs::copy_file(archive("box.nv3"), others.back(), fs::copy_options::overwrite_existing);
        recorders.push_back(std::make_unique<OutcomeRecorder>());
        cache.loadModel(others.back(), tmp.str(), *recorders.back());
    }
    std::set<std::string> folders{folder};
    for (auto& recorder : recorders) {
        const LoadOutcome outcome = recorder->wait();
        EXPECT_TRUE(outcome.loaded);
        folders.insert(outcome.path);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(folders.size(), 5u);
    // Every archive is now answered at once with its own folder.
    for (size_t i = 0; i < others.size(); ++i) {
        OutcomeRecorder late;
        cache.loadModel(others[i], tmp.str(), late);
        ASSERT_EQ(late.outcomes().size(), 1u);
        EXPECT_EQ(late.outcomes()[0].path, recorders[i]->wait().path);
    }
}

TEST_F(ModelCacheTest, AFailedArchiveGivesEveryLaterUserTheCachingError) {
    ModelCache cache(nullptr, tmp.str());
    const std::string key = download("not_zip.nv3");
    OutcomeRecorder first, later;
    cache.loadModel(key, tmp.str(), first);
    EXPECT_EQ(first.wait().message, kNv3NotAZipMessage);
    cache.loadModel(key, tmp.str(), later);
    ASSERT_EQ(later.outcomes().size(), 1u);
    EXPECT_EQ(later.outcomes()[0].message, kModelCachingErrorMessage);
    EXPECT_EQ(later.outcomes()[0].path, key);
}

TEST_F(ModelCacheTest, CancellingTheOnlyListenerStopsTheUnpackingAndRemovesTheFolder) {
    ModelCache cache(nullptr, tmp.str());
    fs::create_directories(tmp / "downloads");
    const std::string key = (testing::modelArchives(true) / "large.nv3").string();
    OutcomeRecorder only;
    cache.loadModel(key, tmp.str(), only);
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& entry : fs::directory_iterator(tmp / "models"))
            if (fs::exists(entry.path() / "model" / "padding0.bin")) return true;
        return false;
    }));
    cache.cancel(key, only);
    EXPECT_TRUE(fs::is_empty(tmp / "models"));
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_TRUE(only.outcomes().empty());
}

TEST_F(ModelCacheTest, DestructionRemovesTheFoldersOfLoadedAndRefusedArchives) {
    std::string loadedFolder;
    {
        ModelCache cache(nullptr, tmp.str());
        OutcomeRecorder loaded, refused;
        cache.loadModel(download("box.nv3"), tmp.str(), loaded);
        cache.loadModel(download("box_v5.nv3"), tmp.str(), refused);
        loadedFolder = loaded.wait().path;
        EXPECT_EQ(refused.wait().message, kNv3VersionMessage);
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "models"), fs::directory_iterator()), 2);
    }
    EXPECT_FALSE(loadedFolder.empty());
    EXPECT_TRUE(fs::is_empty(tmp / "models"));
}

}  // namespace
}  // namespace norvaso::sdk_core
