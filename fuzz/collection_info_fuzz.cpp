// Hostile files handed to the collection information reader: every operation on the same
// bytes, as an image-target collection (with and without its LZMA layer) and as a map
// collection (summaries only or from the maps, whole summary, meshes). The decoded size limit
// is lowered so that a small input cannot ask for much memory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_workspace.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/map/datasets/collection_extractor.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/recognition/lzma_alone_coder.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own that the loader may read, with the input file in it.
struct Workspace {
    norvaso::fuzzing::FuzzWorkspace work{"collection-info-fuzz"};
    std::string file = (work.folder() / "collection").string();

    Workspace() {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        ostrel::setLzmaDecodedSizeLimit(std::uint64_t{8} << 20);
        ostrel::setDatasetFileSettings({(work.folder() / "saved").string(), {work.folder().string()}});
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.file, data, size);

    ostrel::CollectionExtractor extractor;
    ostrel::CollectionInfo images;
    extractor.getCollectionInfo(w.file, images);
    ostrel::CollectionInfo maps;
    extractor.getCollectionInfo3D(w.file, maps);
    ostrel::MapCollectionInfo summaries;
    extractor.getMapCollectionInfo(w.file, summaries);
    std::vector<ostrel::MeshRenderingData> meshes;
    extractor.getMeshDataForCollection(w.file, meshes);
    return 0;
}
