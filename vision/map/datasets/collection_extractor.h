#pragma once

#include "vision/map/datasets/collection_interface.h"

namespace ostrel {

// The only CollectionInterface. Stateless: every operation loads what it needs on the caller's
// thread and drops it before returning.
class CollectionExtractor final : public CollectionInterface {
public:
    void getCollectionInfo(const std::string& path, CollectionInfo& info) override;
    void getCollectionInfo3D(const std::string& path, CollectionInfo& info) override;
    bool getMapCollectionInfo(const std::string& path, MapCollectionInfo& info) override;
    bool getMapCollectionInfo(std::shared_ptr<DatasetBase> dataset, MapCollectionInfo& info) override;
    void getMeshDataForCollection(const std::string& path, std::vector<MeshRenderingData>& meshes) override;
};

}  // namespace ostrel
