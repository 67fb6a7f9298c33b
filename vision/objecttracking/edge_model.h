#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/layer.h"
#include "vision/base/serializable.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/tracking_point.h"
#include "vision/objecttracking/edge_model_renderer.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel {

class InternalStats;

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

    // TrackingPoint's projection (false, with isVisible false, when the point itself does not
    // project into the image), then the edge's image direction: the second end worldPos +
    // worldLineDirection is moved by `pose`, divided by its depth (which is not tested) and
    // projected through the lens; d is its pixel minus pixProjected. projectedLineLength = |d|,
    // isVisible = |d| > 0.001 (an edge seen end-on gives no usable direction) and projectedNormal
    // = (d.y, -d.x) / |d|, or (0, 0) when |d| is 0 or not finite. True whenever the point itself
    // projected, visible or not.
    bool projectPoint(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) override;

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
// whose gradients make no edges; and its per-frame use by the object tracker: which edge points
// a camera pose shows (through an EdgeModelRenderer) and a spread subset of them to track.
//
// Per frame the tracker calls, in this order: prepareProjectedLineModel(predicted pose) at the
// end of the previous frame (starts the GPU pass), then refreshProjectedLineModel(pose) (waits
// for it and projects the visible points), selectEdgeTrackingPoints(), visualize(), and reads
// selectedEdgePoints. When the pose moved by no more than the change threshold since the last
// pass and the renderer is set up, refresh and selection leave projections and selection as they
// were (poseChanged is false).
//
// Not locked: one thread at a time (the tracker's) calls every operation except
// updateInternalStats, which locks the statistics record it writes into. The tracker reads
// lineModel, selectedEdgePoints and cameraModel directly; selectedEdgePoints shares the points
// of lineModel.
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
    // At most this many points are selected per frame.
    static constexpr int kMaxSelectedPoints = 400;

    EdgeModel();
    ~EdgeModel() override;
    EdgeModel(const EdgeModel&) = delete;
    EdgeModel& operator=(const EdgeModel&) = delete;

    // Takes the camera and its image size (negative sizes are misuse: std::invalid_argument,
    // nothing changed) and sizes the selection mask. A renderer that is set up is kept and set up
    // again at the next preparation; otherwise the installed factory makes a new one (none
    // without a factory: preparation and refresh then do nothing).
    void init(int width, int height, const CameraModel_<float>& camera);
    // An all-zero ignore mask of width x height for the texture, replacing an existing one.
    // Negative sizes are misuse (std::invalid_argument, nothing changed).
    void initTextureIgnoreMask(int textureIndex, int width, int height);

    // Pose-change test against the pose of the last pass (sets poseChanged; see poseChangeOf),
    // then, when there is a mesh and a renderer and the pose changed: sets the renderer up first
    // when it is not (sorting lineModel by descending score, which fixes the upload order), and
    // submits the pass for `pose` without waiting; lastRenderPose becomes `pose`.
    void prepareProjectedLineModel(const TooN::SE3<float>& pose);
    // With a mesh, a set-up renderer and a changed pose: waits for the pass and sets each
    // point's isVisible from its flag; a visible point is then projected with `pose` (which may
    // clear isVisible again). Points not flagged keep their previous projection.
    void refreshProjectedLineModel(const TooN::SE3<float>& pose);
    // With a changed pose and after init: fills selectedEdgePoints with at most
    // kMaxSelectedPoints visible points, inliers first, then by descending score, then nearer
    // first (NaN scores and depths last), greedily skipping every point whose truncated position
    // lies in the suppression ellipse (suppressionRadiusAlong along the projected edge,
    // suppressionRadiusAcross across it) of a point taken before. Only points whose position is
    // finite and inside [0, width] x [0, height] are taken (a model read from a map carries
    // stored, untrusted positions until it is projected); suppression windows are clipped to the
    // mask.
    void selectEdgeTrackingPoints();
    // found, isInlier and isVisible of every point become false.
    void resetEdgesFlags();
    void pauseRender() {}
    // The next preparation sets the renderer up again (re-sorts and re-uploads), changed pose or
    // not.
    void resumeRender() { rendererReady = false; }
    void visualize() {}

    // A JPEG file decoded as grey, the right way up, with the first (width mod 4) columns and
    // (height mod 4) rows cropped away so that both sizes are multiples of 4. An empty layer
    // (0 x 0) when the path is not a regular file, is not a JPEG or does not decode. The int is
    // ignored. Holds the image library's initialisation for the call.
    Layer<unsigned char> loadImage(const std::string& path, int) const;
    // Records the mesh and one segment per edge point (worldPos -/+ l * worldLineDirection, l a
    // hundredth of the mesh's bounding-sphere radius; six floats) under `name`, once: an existing
    // entry of that name is left as it is. Nothing without a mesh. Holds stats.statsMutex.
    void updateInternalStats(InternalStats& stats, const std::string& name);

    // The pose-change measure of the test: |rotation(ln a) - rotation(ln b)| + |translation(ln
    // a) - translation(ln b)| / (|translation(ln b)| + 1e-6); a pose counts as changed above 0.1.
    static float poseChangeOf(const TooN::SE3<float>& last, const TooN::SE3<float>& pose);
    static constexpr float kPoseChangeThreshold = 0.1f;

    // A model of its own with the stored state: copies of the edge points and of the mesh
    // (texture pixels shared), so that moving or scaling one leaves the other as it was; the
    // ignore masks, which neither changes, are shared. Like a model read from a map, the copy
    // is not initialised (no camera, renderer or selection until init).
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

    // Stored. Entries may be null (a stored handle of another type); every operation skips them.
    std::vector<std::shared_ptr<EdgeTrackingPoint>> lineModel;
    std::shared_ptr<Mesh> mesh;
    std::map<int, std::shared_ptr<Layer<bool>>> texIgnoreMap;

    // Not stored. The camera and its image size, set by init.
    CameraModel_<float> cameraModel;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    // The last selection; shares the points of lineModel.
    std::vector<std::shared_ptr<EdgeTrackingPoint>> selectedEdgePoints;
    // Half sizes (pixels) of the suppression ellipse along and across the edge; fixed at 5 and 2.
    std::int32_t suppressionRadiusAlong = 5;
    std::int32_t suppressionRadiusAcross = 2;
    // (imageWidth + 2 b) x (imageHeight + 2 b) bytes, b = suppressionRadiusAlong, row-major;
    // pixel (x, y) of the image is byte (y + b) * (imageWidth + 2 b) + x + b. Empty before init;
    // its content means nothing outside a selection.
    std::vector<unsigned char> selectionMask;
    // Made by init through the installed factory; null without one.
    std::shared_ptr<EdgeModelRenderer> renderer;
    // The renderer holds this camera and the line model in its current order.
    bool rendererReady = false;
    // The pose of the last pass, and whether the last preparation found the pose changed.
    TooN::SE3<float> lastRenderPose;
    bool poseChanged = false;
};

}  // namespace ostrel
