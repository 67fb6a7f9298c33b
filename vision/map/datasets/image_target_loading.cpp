// The image-target loads of FalvinIrResourceLoader: collection files from a path, memory or a
// stream, run-time datasets built from images, and their merging.
#include <cstdint>
#include <ios>
#include <istream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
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

const unsigned kReadBinary = static_cast<unsigned>(std::ios_base::in | std::ios_base::binary);

std::shared_ptr<NVC> configuredCollection(const std::string& directory, const std::string& name) {
    CCfg config;
    config.directory = directory;
    config.name = name;
    auto collection = std::make_shared<NVC>();
    collection->configure(config);
    return collection;
}

// Logs why a load failed and hands the reason to the caller who asked for it. Always false.
bool failLoad(const std::string& reason, std::string* failure) {
    logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service, "%s", reason.c_str());
    if (failure != nullptr) *failure = reason;
    return false;
}

// The reason a path is refused, or none when it may be loaded.
std::optional<std::string> refusalForLoading(const std::string& path, std::string& canonical) {
    const int error = resolveDatasetLoadPath(path, canonical);
    if (error == 0) return std::nullopt;
    return "Collection not loaded: '" + path + "' is refused (" + std::generic_category().message(error) + ")";
}

}  // namespace

bool FalvinIrResourceLoader::loadNVC(std::string path, std::string directory, std::shared_ptr<DatasetBase>& dataset,
                                     std::string* failure) {
    std::string canonical;
    if (const auto refused = refusalForLoading(path, canonical)) return failLoad(*refused, failure);
    // Names this call's decoded file: loads running at once each have their own `path`.
    const std::string number = std::to_string(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(path.data())));
    const std::shared_ptr<NVC> collection = configuredCollection(directory, number);
    LzmaCoderResult decoding = LzmaCoderResult::Ok;
    {
        ilzmastream decoded(canonical.c_str(), (directory + "/" + number).c_str(), kReadBinary);
        decoding = decoded.result();
        if (!decoded.stream().fail()) {
            decoded.stream() >> *collection;
            decoded.close();
        }
    }
    if (decoding == LzmaCoderResult::Ok && collection->isGood()) {
        // Reading put the stored collection name in place of this load's.
        collection->setDirectoryAndName(directory, number);
        dataset = collection;
        return true;
    }
    if (createNVCFromFile(path, dataset)) return true;
    // A file that is no LZMA stream at all was most likely meant as an image; any other failure
    // of the decoding (a stream decoding beyond the limit, corrupt data) is the one to tell.
    const std::string why = decoding == LzmaCoderResult::Ok ? "it holds no good image-target collection"
                            : decoding == LzmaCoderResult::BadHeader
                                ? "it is neither an image-target collection nor an image or a zip of images"
                                : std::string("the collection could not be decoded (") + describe(decoding) + ")";
    return failLoad("Collection '" + path + "' not loaded: " + why, failure);
}

bool FalvinIrResourceLoader::createNVCFromFile(const std::string& path, std::shared_ptr<DatasetBase>& dataset) {
    std::string canonical;
    if (const auto refused = refusalForLoading(path, canonical)) return failLoad(*refused, nullptr);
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
