// Map collection files: writing and reading a collection of three maps (100 key frames and 10k
// points each) as a .nvo archive, against `zip -9` and `unzip` of the same entry bytes in the
// same run. Goal: at most 1.2 times the peer's time for each direction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/archive_peer.h"
#include "bench/map_generator.h"
#include "bench/side_ratio_reporter.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/map/collection/map_collection_file.h"

namespace {

namespace fs = std::filesystem;
using namespace ostrel;

constexpr int kMaps = 3;
constexpr double kGoal = 1.2;

struct Workspace {
    testing::FreeImageUser library;
    MapCollection collection;
    fs::path dir;
    std::string archive;
    norvaso::bench::ArchivePeer peer;

    Workspace() {
        for (int i = 0; i < kMaps; ++i) {
            Map& map = collection[collection.expand()];
            norvaso::bench::buildMap(map, 100, 10000, 5, i);
            map.mapName = "map" + std::to_string(i);
        }
        // As the saver prepares a collection: forest, date, version, summaries and id.
        collection.prepareForClassification(true);
        collection.setCreationDate();
        collection.setVersion();
        collection.setMapCollectionInfo();
        collection.setId();

        std::string pattern = (fs::temp_directory_path() / "map-collection-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        archive = (dir / "collection.nvo").string();
        if (!writeMapCollectionFile(collection, archive)) std::abort();
        peer = norvaso::bench::makeArchivePeer(archive, dir);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

using norvaso::bench::timedByFastestOfThree;

void BM_CollectionWrite_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state)
        if (!writeMapCollectionFile(w.collection, w.archive)) state.SkipWithError("write failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.peer.entryBytes));
    state.SetLabel("3 maps of 100 key frames, 10k points");
}
BENCHMARK(BM_CollectionWrite_Ours)->Apply(timedByFastestOfThree);

void BM_CollectionWrite_Zip9(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state)
        if (std::system(w.peer.zipCommand.c_str()) != 0) state.SkipWithError("zip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.peer.entryBytes));
    state.SetLabel("3 maps of 100 key frames, 10k points");
}
BENCHMARK(BM_CollectionWrite_Zip9)->Apply(timedByFastestOfThree);

void BM_CollectionRead_Ours(benchmark::State& state) {
    Workspace& w = workspace();
    for (auto _ : state) {
        auto read = std::make_unique<MapCollection>();
        const MapCollectionReadResult result = readMapCollectionFile(w.archive, *read);
        if (result != MapCollectionReadResult::Read || read->size() != kMaps || !read->isGood()) {
            const std::string why = "the collection did not read (result " +
                                    std::to_string(static_cast<int>(result)) + ", " +
                                    std::to_string(read->size()) + " maps, " +
                                    (read->isGood() ? "good" : "not good") + ")";
            state.SkipWithError(why.c_str());
            // The timer must not be paused once an error is set: the library aborts.
            break;
        }
        // Reading ends with the collection in memory; taking it down again is not part of it.
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.peer.entryBytes));
    state.SetLabel("3 maps of 100 key frames, 10k points");
}
BENCHMARK(BM_CollectionRead_Ours)->Apply(timedByFastestOfThree);

void BM_CollectionRead_Unzip(benchmark::State& state) {
    Workspace& w = workspace();
    if (std::system(w.peer.zipCommand.c_str()) != 0) state.SkipWithError("zip failed");
    const std::string command = "unzip -p '" + w.peer.archive + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w.peer.entryBytes));
    state.SetLabel("3 maps of 100 key frames, 10k points");
}
BENCHMARK(BM_CollectionRead_Unzip)->Apply(timedByFastestOfThree);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return kGoal; },
        [](norvaso::bench::SideRatioReporter& r) {
            char line[160];
            std::snprintf(line, sizeof line, "%d maps, %.1f MB of entry bytes, archive %.1f MB", kMaps,
                          static_cast<double>(workspace().peer.entryBytes) / 1048576.0,
                          static_cast<double>(fs::file_size(workspace().archive)) / 1048576.0);
            r.note(line);
        });
}
