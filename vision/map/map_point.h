#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/s_compare.h"
#include "vision/base/serializable.h"
#include "vision/base/shared_wrapper.h"
#include "vision/map/indexable.h"
#include "vision/map/map_point_data.h"

namespace ostrel {

// A 3-D landmark of the SLAM map, as a small handle: an index and a shared pointer to its data
// record (MapPointData). Copies share the record, so a change made through any copy is seen by
// all of them. Handles and records carry no lock: they are read and changed under the map's
// reader/writer access.
//
// Indices: MapPoint() and MapPoint(nullptr) take the next index of the process
// (Indexable<MapPoint>::_counter, atomically, from any thread); copies keep theirs; loading
// replaces the index by the stored one and raises the counter past it, never lowering it.
//
// Every operation below reaches the record: calling one on a placeholder (MapPoint(nullptr)) is a
// caller error. Fields without an operation here are read and written on the record directly.
//
// Ordered maps and sets of map points order them by index, then record (operator<), so two
// handles are one key exactly when they share the record and the index (handles of one record
// share the index unless one was made with MapPoint(record)); s_set orders them by index only.
//
// Stored form: "pointIndex" (int32) and "pointData" (a handle to the record: the record's stored
// form the first time the record is met in a pass, an empty composite after that). Both are
// required on reading; composite reading throws std::out_of_range when one is missing, before
// anything changes.
class MapPoint : public Indexable<MapPoint>, public SharedWrapper<MapPointData>, public Serializable {
public:
    // A new index and a new record with the defaults of MapPointData.
    MapPoint();
    // A new index and no record: a placeholder.
    explicit MapPoint(std::nullptr_t);
    // A new index and `record` (null gives a placeholder): a second handle on a point that the
    // caller only knows by its record.
    explicit MapPoint(std::shared_ptr<MapPointData> record);
    ~MapPoint() override;
    MapPoint(const MapPoint&);
    MapPoint& operator=(const MapPoint&);

    // A handle of the same index with a record of its own, copied from this one. A placeholder
    // gives a placeholder.
    MapPoint detachedCopy() const;

    const TooN::Vector<3, float>& getWorldPos() const;
    void setWorldPos(const TooN::Vector<3, float>& position);
    const TooN::Vector<3, float>& getNormalVector() const;
    void setNormalVector(const TooN::Vector<3, float>& normal);
    // (grey, grey, grey, 1).
    void setColor(float grey);
    void setColor(float r, float g, float b, float a);
    void setColor(const TooN::Vector<4, float>& color);
    const TooN::Vector<4, float>& getColor() const;
    void setScale(float scale);
    float getScale() const;
    std::int32_t getSourceLevel() const;
    float getResponse() const;
    // Sets the source level and the response. Const: it changes the shared record, not the
    // handle.
    void initialize(std::int32_t level, float response) const;
    // Multiplies the response by f.
    void scaleResponse(float f);
    // worldPos := R worldPos + t and normal := R normal.
    void applyTransformation(const TooN::SE3<float>& T);
    // worldPos := worldPos * s; the normal stays.
    void applyScale(double s);

    // Chooses the representative among the descriptors of the point's measurements and copies
    // it into the record's descriptor. The representative is the first descriptor whose
    // distance to its m-th nearest (m = max(0, n / 2 - 1), itself counted as the 0-th) is
    // strictly the smallest. Distances are Hamming distances over 256 bits when the first
    // descriptor has 32 bytes, else over 512 bits; a descriptor too short for that width counts
    // as differing in every bit from every other. An empty list leaves the record as it is.
    void updateDescriptor(std::vector<std::vector<unsigned char>>& descriptors);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
};

// Placeholders (no record) first, all of them one key; then by index, then by the address of
// the record (compared unsigned), which only parts handles of one index that hold different
// records (a detached copy and its original). The index leads so that the maps and sets of a
// map iterate the same way in every run: record addresses change with the heap, and with the
// order the results of matching and adjustment would.
inline bool operator<(const MapPoint& a, const MapPoint& b) {
    if (b.get() == nullptr) return false;
    if (a.get() == nullptr) return true;
    if (a.index != b.index) return a.index < b.index;
    return reinterpret_cast<std::uintptr_t>(a.get()) < reinterpret_cast<std::uintptr_t>(b.get());
}
// Whether the two handles share one record.
inline bool operator==(const MapPoint& a, const MapPoint& b) { return a.get() == b.get(); }

// The index order of the mapping side's sorted sets.
template <>
struct s_compare<MapPoint> {
    bool operator()(const MapPoint& a, const MapPoint& b) const { return a.index < b.index; }
};

}  // namespace ostrel
