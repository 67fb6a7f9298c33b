#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/async_task_handler.h"
#include "vision/base/interest_point.h"
#include "vision/base/serializable.h"
#include "vision/map/collection/forest_classification.h"
#include "vision/map/collection/map_collection_info.h"
#include "vision/map/container/map.h"
#include "vision/map/container/map_content_info.h"
#include "vision/map/container/mesh_rendering_data.h"
#include "vision/map/container/read_write_access.h"
#include "vision/recognition/dataset.h"

namespace ostrel {

// A dataset of one or more SLAM maps: an object target (several maps of one object) or a saved
// instant-tracking scene. Besides the maps it holds a forest that picks the map a frame shows,
// and one stored summary per map so that a host can list the collection without its maps.
//
// Maps live in a deque: appending a map (expand) leaves every existing map where it is, so
// references to maps stay valid while maps are added.
//
// Locking. getTargetsName and buildMajorForest hold one map's reader guard at a time; nothing
// here takes the collection's own guard. A caller that shares the collection must not change
// its list of maps (expand, clear, copyFrom, reading) while another thread reads it.
//
// Stored form (map_collection_storage.cpp): "allowFastInfoLoading", "collectionId",
// "collectionVersion", "creationDate", "forest", "majorTree" (an empty composite that marks the
// layout), "mapCollectionInfo" and "maps". Reading, by composite or streamed, ends with the
// forest step of prepareForClassification(false).
class MapCollection : public DatasetBase,
                      public Serializable,
                      public ReadWriteAccess<MapCollection>,
                      public AsyncTaskHandler {
public:
    static constexpr std::int32_t kInitialVersion = 80;

    MapCollection() = default;
    ~MapCollection() override;
    MapCollection(const MapCollection&) = delete;
    MapCollection& operator=(const MapCollection&) = delete;

    // ---- dataset interface ----
    // false without maps, else the first map's good flag.
    bool isGood() const override;
    // The first map's version, 0 without maps.
    int getVersion() const override;
    std::size_t size() const override { return maps.size(); }
    // Target count and version of the collection, one entry per map with its name and thumbnail.
    void getCollectionInfo(CollectionInfo& info) const override;
    std::vector<std::string> getTargetsName() override;
    int getType() override { return DatasetBase::kMapCollection; }

    // ---- maps (indices are not checked: every index must be below size()) ----
    bool empty() const { return maps.empty(); }
    Map& operator[](int index) { return maps[static_cast<std::size_t>(index)]; }
    const Map& operator[](int index) const { return maps[static_cast<std::size_t>(index)]; }
    Map& getMapForIndex(int index) { return (*this)[index]; }
    const Map& getMapForIndex(int index) const { return (*this)[index]; }
    std::deque<Map>::iterator begin() { return maps.begin(); }
    std::deque<Map>::iterator end() { return maps.end(); }
    std::deque<Map>::const_iterator begin() const { return maps.begin(); }
    std::deque<Map>::const_iterator end() const { return maps.end(); }
    // Appends a default map; returns its index.
    int expand();
    // Removes the maps only; forest, id, date, version, summaries and flags stay.
    void clear() { maps.clear(); }
    Map& getActiveMap() { return (*this)[activeMapIndex_]; }
    int getActiveMapIndex() const { return activeMapIndex_; }
    void setActive(int index) { activeMapIndex_ = index; }

    // ---- saving steps, in the order setCreationDate, setVersion, setMapCollectionInfo, setId ----
    // The current local time as "%F - %R" (e.g. "2026-12-13 - 05:54").
    void setCreationDate();
    void setVersion();
    // One summary per map, taken from the maps; allowFastInfoLoading becomes true.
    void setMapCollectionInfo();
    // A fresh opaque id: 128 random bits as 32 lower-case hexadecimal digits.
    void setId();

    // ---- summaries ----
    // Appends one entry per stored summary (not from the maps, so it answers after an
    // information-only read). Points of a summary taken outside the unified coordinate system
    // are switched into it; normals are copied as they are.
    void getMapCollectionInfo(MapCollectionInfo& info) const;
    // Appends one record per map: its mesh when it holds an edge model, else an empty record.
    void getMeshDataForCollection(std::vector<MeshRenderingData>& meshes) const;

    // Appends a copy of each of other's maps and takes its version, then the forest step. Forest,
    // id, date and summaries are not copied. Callers clear the collection first.
    void copyFrom(const MapCollection& other);
    // copyFrom with Map::copyDetachedFrom: the copied maps share no record that tracking or
    // mapping changes with other's (records shared between other's maps stay shared here).
    void copyDetachedFrom(const MapCollection& other);

    // ---- which map a frame shows ----
    // Rebuilds the major forest (one image per map) and the strength map; useRandomForest is left
    // to the caller.
    void buildMajorForest();
    // Builds the major forest and sets useRandomForest for a collection of two or more maps when
    // `force`, when the forest holds no descriptors, or when the strength map has fewer entries
    // than the forest has images (a stored forest that cannot be normalised). Does nothing else.
    void prepareForClassification(bool force);
    // The index of the map with the highest vote per point for the features' descriptors; equal
    // scores keep the lower index. 0 for fewer than two maps or without votes; always an index
    // below size() when there are maps.
    int classifyAgainstCollection(const std::vector<std::shared_ptr<FeaturePoint>>& features) const;

    // ---- stored form ----
    // "maps" empties the list; each streamed map is appended and read in turn.
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    // The end of streamed reading: the forest step of prepareForClassification(false).
    void onLoaded() override;
    // A composite with the single member "maps".
    void toEmptyTemplate(std::map<std::string, Variant>& members) const override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    ForestClassification forest;
    std::deque<Map> maps;
    std::string collectionId;
    std::string creationDate;
    std::int32_t collectionVersion = kInitialVersion;
    std::vector<MapContentInfo> mapCollectionInfo;
    bool allowFastInfoLoading = false;

private:
    int activeMapIndex_ = 0;
};

}  // namespace ostrel
