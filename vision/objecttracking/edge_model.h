#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/layer.h"
#include "vision/base/serializable.h"
#include "vision/map/tracking_point.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel {

// A tracking point on a model edge: TrackingPoint's record (worldPos is the point on the edge)
// with the edge's direction and the point's quality.
//
// Stored form: TrackingPoint's members, then "worldLineDirection" (three doubles) and "score"
// (float). Both are optional on reading (an absent one keeps its value) and removed once read;
// streamed reading answers the two names and hands every other name to TrackingPoint.
class EdgeTrackingPoint : public TrackingPoint {
public:
    EdgeTrackingPoint();
    ~EdgeTrackingPoint() override;
    EdgeTrackingPoint(const EdgeTrackingPoint&);
    EdgeTrackingPoint& operator=(const EdgeTrackingPoint&);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    // Direction of the model edge through worldPos, in model coordinates.
    TooN::Vector<3, float> worldLineDirection = TooN::Zeros;
    // Quality of the edge point; higher is better.
    float score = 0.0f;
    // Unit normal of the projected edge in the image, and the projected direction's length.
    TooN::Vector<2, float> projectedNormal = TooN::Zeros;
    float projectedLineLength = 0.0f;
    // Unit image-gradient direction and magnitude at the matched pixel.
    TooN::Vector<2, float> matchedGradientNormal = TooN::Zeros;
    float matchedGradientMagnitude = 0.0f;
};

// The edge description of a trackable object as a stored map carries it: the edge points (the
// line model), the object's textured mesh and, per mesh texture, a 0/1 mask of texture regions
// whose gradients make no edges. The tracking half (camera, renderer, per-frame selection) comes
// with the object tracker.
//
// Stored form: "lineModel" (one handle per edge point, in list order), "mesh" (a handle; the null
// handle without a mesh) and "texIgnoreMap" (one [texture index, mask handle] pair per entry in
// key order). Each is optional on reading and removed once read. Composite reading replaces the
// line model and the mesh and empties the ignore map before inserting its entries; streamed
// reading replaces the line model and the mesh and inserts into the ignore map. Either way the
// first of two entries with one texture index stays, and a handle that names an object of
// another type gives a null pointer.
class EdgeModel : public Serializable {
public:
    EdgeModel();
    ~EdgeModel() override;
    EdgeModel(const EdgeModel&) = delete;
    EdgeModel& operator=(const EdgeModel&) = delete;

    // A model of its own with copies of the edge points and of the mesh (texture pixels shared),
    // so that moving or scaling one leaves the other as it was; the ignore masks, which neither
    // changes, are shared.
    std::shared_ptr<EdgeModel> detachedCopy() const;

    // Moves every edge point (direction by the rotation, position by the rotation and the
    // translation) and, when there is a mesh with at least one sub-mesh, the mesh.
    void applyGlobalTransformationToEdgeModel(TooN::SE3<float> transform);
    // Scales every edge point's position (products in double, stored as float) and, when there is
    // a mesh with at least one sub-mesh, the mesh. Directions stay.
    void applyGlobalScaleToEdgeModel(double scale);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    std::vector<std::shared_ptr<EdgeTrackingPoint>> lineModel;
    std::shared_ptr<Mesh> mesh;
    std::map<int, std::shared_ptr<Layer<bool>>> texIgnoreMap;
};

}  // namespace ostrel
