#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <vector>

#include "vision/compute/camera/camera_model.h"
#include "vision/config/tracking_point_manager_parameters.h"
#include "vision/map/key_frame.h"
#include "vision/map/tracking_point.h"
#include "vision/recognition/model2d.h"

namespace ostrel {

// The tracking points of one image target and the choice, frame by frame, of the points to search
// for: coarse points (searched on pyramid level 2 and above) and fine points (level 0 to 2), one
// of each per model keypoint of level 0 to 2, ranked by a tracking score that weighs keypoint
// strength, the tracker's record of finding the point, its distance from the target centre and
// how isolated it is within its ninth of the target.
//
// The manager owns its points. The pointers it hands out stay valid until the next rebuild
// (after setupTracking, by the next operation that needs points) or its destruction; between
// rebuilds the same points persist, so per-point history carries over from frame to frame.
//
// Used by one tracker on its frame thread; no lock. Building one refreshes the process-wide
// current values of its five weights, which the tracking score reads each time it is computed.
class TrackingPointManager : public Configurable<TrackingPointManager, false> {
public:
    // Keeps a reference to `camera`, which must outlive the manager.
    explicit TrackingPointManager(CameraModel_<float>& camera);
    ~TrackingPointManager();
    TrackingPointManager(const TrackingPointManager&) = delete;
    TrackingPointManager& operator=(const TrackingPointManager&) = delete;

    // Shares `model`'s record and rebuilds the points from it at once.
    void setupTracking(Model2d& model);
    // Once per frame before any points are asked for: keeps the predicted pose and its homography
    // (target-image pixels to frame pixels), projects every point, resets their per-frame fields
    // and notes whether more than 5 % of them are invisible.
    void startNewFrame(TooN::SE3<float>& pose, TooN::Matrix<3, 3, float>& homography);

    // At most n visible coarse points, best tracking score first, with their search levels set
    // (2 or 3; 3 or 4 with raiseLevels).
    std::vector<TrackingPoint*> getCoarseTrackingPoints(const KeyFrame& frame, int n, bool raiseLevels);
    // The same into `out` (emptied first; its capacity is reused, so a per-frame caller allocates
    // nothing once it has grown).
    void getCoarseTrackingPoints(const KeyFrame& frame, int n, bool raiseLevels, std::vector<TrackingPoint*>& out);
    // At most n visible fine points, best tracking score first, each with the search level its
    // image scale asks for (1 or 2).
    std::vector<TrackingPoint*> getFineTrackingPoints(const KeyFrame& frame, int n);
    void getFineTrackingPoints(const KeyFrame& frame, int n, std::vector<TrackingPoint*>& out);
    // At most n visible fine points, most isolated first.
    std::vector<TrackingPoint*> getInitialTrackingPoints(int n);
    // Appends up to n / 15 visible fine points per cell of a 3 x 5 grid over projectedBounds, the
    // most reliably found first in each cell; points outside the bounds count to the nearest
    // cell.
    void distributeByGrid(int n, std::vector<TrackingPoint*>& out);

    // For a cylinder target: whether the surface at model point `point` faces the camera of the
    // current pose (within 80 degrees of the direction to the camera).
    bool checkVisibility(const TooN::Vector<3, float>& point);
    // 2 when forced; else 1 when a diagonal step of 2^level target pixels at the point's keypoint
    // maps to less than 1.99 frame pixels, else 2.
    int getSceneLevelForTrackingPoint(TrackingPoint* point, bool forceCoarse);
    // Computes every point's scoreTracking and sorts `points` by it, largest first (a score that
    // is not a number last).
    void sortByTrackingScore(const KeyFrame& frame, std::vector<TrackingPoint*>& points, bool withBoundary);
    // Rebuilds the points from the model when it changed; nothing otherwise.
    void updateModelData();

    bool modelChanged = true;
    CameraModel_<float>* camera;
    Model2d model;
    std::vector<TrackingPoint*> coarsePoints;
    std::vector<TrackingPoint*> finePoints;
    TooN::SE3<float> pose;
    TooN::Matrix<3, 3, float> homography = TooN::Identity;
    double diagonalStep = 0.7071067811865476;
    bool manyPointsInvisible = false;
    std::array<int, 4> projectedBounds = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax

private:
    bool planar() const;
    void clearPoints();
    // Reused by distributeByGrid: one list per grid cell.
    std::array<std::vector<TrackingPoint*>, 15> gridCells_;
};

}  // namespace ostrel
