#include "vision/map/datasets/collection_extractor.h"

#include <ios>
#include <sstream>
#include <string>

#include "vision/base/regular_file.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/datasets/falvin_ir_resource_loader.h"
#include "vision/recognition/image_target_collection.h"
#include "vision/recognition/lzma_stream.h"
#include "vision/recognition/nvc_serialization.h"

namespace ostrel {

namespace {

const unsigned kBinaryInput = static_cast<unsigned>(std::ios_base::in | std::ios_base::binary);

// A collection configured as its file's own: the folder and the file name of the path.
void configureFor(const std::string& path, NVC& collection) {
    CCfg config;
    const std::size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos) {
        config.directory = path.substr(0, separator);
        config.name = path.substr(separator + 1);
    } else {
        config.directory.clear();
        config.name.clear();
    }
    collection.configure(config);
}

// A good map collection loaded whole from the file, or null.
std::shared_ptr<MapCollection> loadedCollection(const std::string& path) {
    std::shared_ptr<DatasetBase> dataset;
    if (!FalvinIrResourceLoader::loadMapCollection(path, dataset)) return nullptr;
    auto collection = std::dynamic_pointer_cast<MapCollection>(dataset);
    return collection && collection->isGood() ? collection : nullptr;
}

}  // namespace

CollectionInterface* CollectionInterface::createCollection() { return new CollectionExtractor(); }

void CollectionExtractor::getCollectionInfo(const std::string& path, CollectionInfo& info) {
    NVC collection;
    configureFor(path, collection);
    {
        ilzmastream decoded(path.c_str(), kBinaryInput);
        if (!decoded.stream().fail()) {
            decoded.stream() >> collection;
            decoded.close();
        }
    }
    // Collection files are also found without their LZMA layer; read as a regular file only, no
    // larger than a decoded one may be.
    std::string plain;
    if (!collection.isGood() && readWholeRegularFile(path, plain, lzmaDecodedSizeLimit()) == 0) {
        std::istringstream in(std::move(plain));
        in >> collection;
    }
    collection.getCollectionInfo(info);
    info.version = collection.getVersion();
}

void CollectionExtractor::getCollectionInfo3D(const std::string& path, CollectionInfo& info) {
    if (const std::shared_ptr<MapCollection> collection = loadedCollection(path)) collection->getCollectionInfo(info);
}

bool CollectionExtractor::getMapCollectionInfo(const std::string& path, MapCollectionInfo& info) {
    std::shared_ptr<DatasetBase> dataset;
    const bool summariesOnly = FalvinIrResourceLoader::loadMapCollectionInfo(path, dataset);
    if (!summariesOnly && !FalvinIrResourceLoader::loadMapCollection(path, dataset)) return false;
    auto* collection = dynamic_cast<MapCollection*>(dataset.get());
    if (collection == nullptr) return false;
    // Stored summaries are not trusted unless they were taken from the maps: take them anew.
    if (!summariesOnly && collection->isGood()) collection->setMapCollectionInfo();
    collection->getMapCollectionInfo(info);
    return true;
}

bool CollectionExtractor::getMapCollectionInfo(std::shared_ptr<DatasetBase> dataset, MapCollectionInfo& info) {
    auto* collection = dynamic_cast<MapCollection*>(dataset.get());
    if (collection == nullptr || !collection->isGood()) return false;
    collection->getMapCollectionInfo(info);
    return true;
}

void CollectionExtractor::getMeshDataForCollection(const std::string& path, std::vector<MeshRenderingData>& meshes) {
    if (const std::shared_ptr<MapCollection> collection = loadedCollection(path))
        collection->getMeshDataForCollection(meshes);
}

}  // namespace ostrel
