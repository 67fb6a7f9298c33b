// FalvinIrResourceLoader::saveMapCollection.
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "sdk/foundation/logger.h"
#include "vision/map/container/map_access.h"
#include "vision/map/datasets/dataset_paths.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/map/datasets/image_library_user.h"
#include "vision/map/datasets/map_naming.h"

namespace ostrel {

namespace {

namespace logging = norvaso::common_code;

// The name the active map is saved under; nullopt when it holds nothing worth saving.
std::optional<std::string> savedMapName(const Map& activeMap, const std::string& path) {
    const MapReader reader(activeMap);
    if (reader.getPoints().empty() && activeMap.getNbOfEdgeTrackingPts() == 0) return std::nullopt;
    std::string name = reader.getName();
    return name.empty() ? defaultMapNameForPath(path) : name;
}

}  // namespace

bool FalvinIrResourceLoader::saveMapCollection(std::shared_ptr<DatasetBase>& dataset, std::string path) {
    auto* collection = dynamic_cast<MapCollection*>(dataset.get());
    if (collection == nullptr || collection->empty()) return false;
    Map& activeMap = collection->getActiveMap();
    const std::optional<std::string> name = savedMapName(activeMap, path);
    if (!name) return false;

    DatasetSaveFile file(path);
    if (!file.isOpen()) {
        logging::Logger::log(logging::LoggerLevelWarning, logging::category::Service,
                             "Map collection not saved: '%s' is refused (%s)", path.c_str(),
                             std::generic_category().message(file.error()).c_str());
        return false;
    }
    const ImageLibraryUser imageLibrary;
    // Held until the archive is written: the saved map is the one the summaries describe.
    MapWriter writer(activeMap);
    writer.setName(*name);
    writer.doSanityCheck();
    collection->setCreationDate();
    collection->setVersion();
    collection->setMapCollectionInfo();
    collection->setId();
    if (!writeMapCollectionFile(*collection, file.writePath()) || !file.commit()) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Writing the map collection '%s' failed", path.c_str());
        return false;
    }
    return true;
}

}  // namespace ostrel
