// Hostile map collection files: both layouts, the information-only read, and what a loaded
// collection answers (names, summaries, the map a frame shows).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fuzz/fuzz_workspace.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/map/collection/map_collection_file.h"

namespace {

namespace fs = std::filesystem;

struct Workspace {
    norvaso::fuzzing::FuzzWorkspace work{"map-collection-fuzz"};
    std::string archive = (work.folder() / "collection.nvo").string();

    Workspace() { norvaso::common_code::InitializeFreeImageIfNeeded(); }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ostrel;
    const Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.archive, data, size);

    // Caps well above the inputs, low enough that a zip bomb stays cheap.
    const MapCollectionReadLimits limits{std::size_t{16} << 20, std::size_t{64} << 20};
    {
        MapCollection collection;
        if (readMapCollectionFile(w.archive, collection, limits) == MapCollectionReadResult::Read) {
            collection.getTargetsName();
            CollectionInfo info;
            collection.getCollectionInfo(info);
            MapCollectionInfo summaries;
            collection.getMapCollectionInfo(summaries);
            auto feature = std::make_shared<FeaturePoint>(32);
            for (int i = 0; i < 32; ++i) feature->descriptor[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i * 37);
            collection.classifyAgainstCollection({feature, feature});
        }
    }
    {
        MapCollection collection;
        if (readMapCollectionInfoFile(w.archive, collection, limits)) {
            MapCollectionInfo summaries;
            collection.getMapCollectionInfo(summaries);
        }
    }
    return 0;
}
