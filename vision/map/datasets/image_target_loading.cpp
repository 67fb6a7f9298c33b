// The image-target loads of FalvinIrResourceLoader: collection files from a path, memory or a
// stream, run-time datasets built from images, and their merging.
#include <cstdint>
#include <ios>
#include <istream>
#include <set>
#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/map/datasets/dataset_paths.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/map/datasets/image_library_user.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/lzma_stream.h"
#include "vision/recognition/nvc_serialization.h"
#include "vision/recognition/runtime/nvmt_classification.h"

namespace ostrel {

namespace {

namespace logging = norvaso::common_code;

const unsigned kBinaryInput = static_cast<unsigned>(std::ios_base::in | std::ios_base::binary);

std::shared_ptr<NVC> configuredCollection(const std::string& directory, const std::string& name) {
    CCfg config;
    config.directory = directory;
    config.name = name;
    auto collection = std::make_shared<NVC>();
    collection->configure(config);
    return collection;
}

bool refusedForLoading(const std::string& path, std::string& canonical) {
    const int error = resolveDatasetLoadPath(path, canonical);
    if (error == 0) return false;
    logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service,
                         "Collection not loaded: '%s' is refused (%s)", path.c_str(),
                         std::generic_category().message(error).c_str());
    return true;
}

}  // namespace

bool FalvinIrResourceLoader::loadNVC(std::string path, std::string directory, std::shared_ptr<DatasetBase>& dataset) {
    std::string canonical;
    if (refusedForLoading(path, canonical)) return false;
    // Names this call's decoded file: loads running at once each have their own `path`.
    const std::string number = std::to_string(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(path.data())));
    const std::shared_ptr<NVC> collection = configuredCollection(directory, number);
    {
        ilzmastream decoded(canonical.c_str(), (directory + "/" + number).c_str(), kBinaryInput);
        if (decoded.stream().fail()) return createNVCFromFile(path, dataset);
        decoded.stream() >> *collection;
        decoded.close();
    }
    if (!collection->isGood()) return createNVCFromFile(path, dataset);
    // Reading put the stored collection name in place of this load's.
    collection->setDirectoryAndName(directory, number);
    dataset = collection;
    return true;
}

bool FalvinIrResourceLoader::createNVCFromFile(const std::string& path, std::shared_ptr<DatasetBase>& dataset) {
    std::string canonical;
    if (refusedForLoading(path, canonical)) return false;
    const ImageLibraryUser imageLibrary;
    auto runtime = std::make_shared<NVMTClassification>(true);
    const bool built = runtime->createDataset(canonical);
    dataset = std::move(runtime);
    return built;
}

bool FalvinIrResourceLoader::loadNVCFromMemory(const std::uint8_t* data, unsigned size, std::string directory,
                                               std::shared_ptr<DatasetBase>& dataset) {
    ilzmastream decoded(data, size);
    if (decoded.stream().fail()) return false;
    const std::shared_ptr<NVC> collection = configuredCollection(directory, "test");
    decoded.stream() >> *collection;
    dataset = collection;
    return collection->isGood();
}

bool FalvinIrResourceLoader::loadNVCFromStream(std::istream& in, std::string directory,
                                               std::shared_ptr<DatasetBase>& dataset) {
    if (!in.good()) return false;
    const std::shared_ptr<NVC> collection = configuredCollection(directory, "test");
    in >> *collection;
    dataset = collection;
    return collection->isGood();
}

std::shared_ptr<DatasetBase> FalvinIrResourceLoader::mergeDatasets(
    const std::vector<std::shared_ptr<DatasetBase>>& datasets) {
    if (datasets.empty()) return nullptr;
    auto merged = std::make_shared<NVMTClassification>(false);
    std::set<std::string> names;
    for (const std::shared_ptr<DatasetBase>& dataset : datasets) {
        const auto* runtime = dynamic_cast<const NVMTClassification*>(dataset.get());
        if (runtime == nullptr || !runtime->isGood()) return nullptr;
        for (const NVCEntry& entry : runtime->entries)
            if (names.insert(entry.model->name).second) merged->entries.push_back(entry);
    }
    if (!merged->entries.empty()) merged->forest->train(merged->entries);
    return merged;
}

}  // namespace ostrel
