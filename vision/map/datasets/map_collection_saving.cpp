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

// What is written: a copy of every map, each taken under its own guard, with records of its own
// (pictures shared), and the collection's forest. The active map is named under its writer
// first. Only the copying holds a guard: repairing, summarising, encoding and compressing work
// on the copy while tracking goes on with the maps themselves.
void takeSnapshot(MapCollection& live, const std::string& activeName, MapCollection& snapshot) {
    MapRecordCopies copies;
    const int active = live.getActiveMapIndex();
    for (int i = 0; i < static_cast<int>(live.size()); ++i) {
        Map& copy = snapshot[snapshot.expand()];
        if (i == active) {
            MapWriter writer(live[i]);
            writer.setName(activeName);
            copy.copyDetachedFrom(live[i], copies);
        } else {
            const MapReader reader(live[i]);
            copy.copyDetachedFrom(live[i], copies);
        }
    }
    snapshot.setActive(active);
    snapshot.forest = live.forest;
    snapshot.collectionVersion = live.collectionVersion;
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
    MapCollection snapshot;
    takeSnapshot(*collection, *name, snapshot);
    // The load-time repair runs on what is written, never on the map tracking goes on with.
    snapshot.getActiveMap().sanityCheck();
    snapshot.setCreationDate();
    snapshot.setVersion();
    snapshot.setMapCollectionInfo();
    snapshot.setId();
    // The collection passed in carries what saving set, as a collection read from the file would.
    collection->creationDate = snapshot.creationDate;
    collection->collectionVersion = snapshot.collectionVersion;
    collection->mapCollectionInfo = snapshot.mapCollectionInfo;
    collection->allowFastInfoLoading = snapshot.allowFastInfoLoading;
    collection->collectionId = snapshot.collectionId;
    if (!writeMapCollectionFile(snapshot, file.writePath()) || !file.commit()) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                             "Writing the map collection '%s' failed", path.c_str());
        return false;
    }
    return true;
}

}  // namespace ostrel
