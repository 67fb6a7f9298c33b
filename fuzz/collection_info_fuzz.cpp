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

#include "sdk/foundation/free_image_users.h"
#include "vision/map/datasets/collection_extractor.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/recognition/lzma_alone_coder.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own that the loader may read, with the input file in it.
struct Workspace {
    fs::path work;
    std::string file;

    Workspace() {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        ostrel::setLzmaDecodedSizeLimit(std::uint64_t{8} << 20);
        std::string pattern = (fs::temp_directory_path() / "collection-info-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        work = pattern;
        file = (work / "collection").string();
        ostrel::setDatasetFileSettings({(work / "saved").string(), {work.string()}});
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Workspace& w = workspace();
    FILE* file = std::fopen(w.file.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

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
