#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vision/map/collection/map_collection_info.h"
#include "vision/map/container/mesh_rendering_data.h"
#include "vision/recognition/dataset.h"

namespace ostrel {

// What a host may ask about a collection file without setting it up for tracking. The
// operation called chooses the kind of file: getCollectionInfo reads image-target collections
// (.nvc), the others map collections (.nvo). Each operation adds to the record passed in and
// reports no message: a file that cannot be read leaves the record as it was (getCollectionInfo
// still sets the version), or gives false.
//
// Map collection files are loaded through FalvinIrResourceLoader, so only files inside its
// configured folders are read.
class CollectionInterface {
public:
    // A new CollectionExtractor; the caller owns it and deletes it through this interface.
    static CollectionInterface* createCollection();

    virtual ~CollectionInterface() = default;

    // Summary of an image-target collection file, stored with or without its LZMA layer. Sets
    // info.version to the collection's version also when it cannot be read.
    virtual void getCollectionInfo(const std::string& path, CollectionInfo& info) = 0;
    // Summary of a map collection file: count of maps, first map's version, one entry per map
    // with its name and thumbnail.
    virtual void getCollectionInfo3D(const std::string& path, CollectionInfo& info) = 0;
    // Per-map summaries of a map collection file, read from the summaries stored beside the
    // maps when the file has them, else computed from its maps. False when the file cannot be
    // loaded as a map collection.
    virtual bool getMapCollectionInfo(const std::string& path, MapCollectionInfo& info) = 0;
    // The stored per-map summaries of a loaded map collection (none for one never saved). False
    // for an empty pointer, another kind of dataset or a collection that is not good.
    virtual bool getMapCollectionInfo(std::shared_ptr<DatasetBase> dataset, MapCollectionInfo& info) = 0;
    // One record per map of a map collection file: the mesh of a map with an edge model, else
    // an empty record.
    virtual void getMeshDataForCollection(const std::string& path, std::vector<MeshRenderingData>& meshes) = 0;
};

}  // namespace ostrel
