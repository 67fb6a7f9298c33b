#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "vision/map/key_frame.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/map/tracking_point.h"

namespace ostrel {

// Options of LKTracker::trackPointsByLK.
struct LKConfiguration {
    // Window side (the trackers pass 12) and the stopping and conditioning of every KLT run.
    TrackingPoint::KLTConfig klt;
    // Start and end on the levels that the change of viewing distance since the last descriptor
    // match calls for, rather than on the point's sceneLevel.
    bool selectLevelByDistance = false;
    // Half side of the search rectangle in level pixels; -1 searches the whole level.
    int searchRadius = -1;
    // Smallest template origin, and the room a template needs right of and below it beyond its
    // own side (the trackers pass 1 and 3).
    int minBorder = 1;
    int margin = 3;
    // Estimate one offset of the whole image first and start every point from it.
    bool calcTargetOffset = false;
};

// Options of LKTracker::verifyKLTPoints. The warped window has side patchSize + 2 * border.
struct LKVerificationConfiguration {
    // Smallest score ((correlation + 1) / 2) of the reference patch against the warped window.
    double nccThreshold = 0.8;
    int patchSize = 8;
    int border = 1;
};

// Follows tracking points from the previous frame into the current one by pyramidal
// Lucas-Kanade tracking, and checks the results against reference patches cut when the points
// were last inliers, warped by the plane through each point.
//
// Positions are level-0 pixels; a point's position on level i is its level-0 position divided
// by the scale factors of level i. Poses are camera from world. Frames have levels 0 to 3.
//
// Threads. The class has no state; its operations keep scratch of each calling thread (gradient
// layers of the previous frame, the warped window and its mask) that is reused from call to call
// and re-sized when a frame of another size comes, so trackers on different threads may call
// them at once (the object trackers of one map may run on threads of their own). The points
// belong to the calling tracker; the key frames are only read.
class LKTracker {
public:
    using Points = std::vector<std::shared_ptr<SDTrackingPoint>>;

    // Tracks every point whose `found` flag is set from its pixFound in `previous` into
    // `current`, coarse to fine from a start level down to a target level, and adds one to
    // counts[level] (four ints, levels 0 to 3) for each point tracked, level being the finest
    // level that it was tracked on. A tracked point has pixFound at its new position, found and
    // trackedByKLT set and sceneLevel at that level. A lost point (its window leaves a level,
    // has too little texture, the two frames' levels differ in size, or its start level lies
    // below its target level) gets pixFound and subPixPos (-1, -1) and keepForMapping,
    // trackedByKLT, isInlier and found cleared. Points whose `found` flag is clear are neither
    // touched nor counted. `pose` is the predicted pose of `current`; only its camera centre is
    // used, to choose levels by distance. Returns true.
    static bool trackPointsByLK(int* counts, const Points& points, const KeyFrame& previous, const KeyFrame& current,
                                const TooN::SE3<float>& pose, const LKConfiguration& config);

    // The offset of the whole image between the two frames, in level-0 pixels, found by
    // correlating up to 50 pixels of level 3 of `previous` (at the points' level-3 positions)
    // with level 3 of `current`. (0, 0) with fewer than 25 points or samples, for a
    // correlation that is weak for the size of the offset, and for an offset of at most
    // 8 level-0 pixels, which the trackers' own search covers.
    static std::pair<float, float> calculateTargetOffset(const Points& points, const KeyFrame& previous,
                                                         const KeyFrame& current);

    // Checks every point with `found` set and a reference patch of config.patchSize square:
    // the current frame's level image around the point's new position (pixFound, on its
    // sceneLevel) is warped into the geometry of the reference patch through the plane of the
    // point (its `normal`, or facing the reference camera when the normal is zero) and
    // correlated with the patch. A point whose window leaves the image, or whose score is not a
    // number or below config.nccThreshold, loses trackedByKLT, found and isInlier and takes one
    // off counts[sceneLevel]. Points without such a patch are left as they are, and so is every
    // point when the configuration asks for a patch side below 1, a negative border or a window
    // side above 64.
    static void verifyKLTPoints(int* counts, Points& points, const KeyFrame& current, const TooN::SE3<float>& pose,
                                const LKVerificationConfiguration& config);

    // Cuts a size x size reference patch from `frame` (seen from `pose`) for every point that is
    // an inlier not tracked by KLT, at its pixFound on its sceneLevel, and keeps the pose and
    // level with it. The patch is a copy of the pixels, so it holds no frame alive. Points whose
    // patch would leave the level keep their old one; every such point still takes the camera
    // centre of `pose` as verificationCameraCentre.
    static void createKLTVerificationPatches(const Points& points, const KeyFrame& frame, const TooN::SE3<float>& pose,
                                             int size);

    // The rules of the operations above, visible for their tests.

    // The levels a point is tracked on, from `start` down to `target` (lost when start < target).
    struct Levels {
        int target = 0;
        int start = 0;
    };
    // By distance: the distance of `cameraCentre` from the point over that of the camera of its
    // last descriptor match, g, against the thresholds between the scale factors of levels 0
    // and 1, 1 and 2, 2 and 3 moves the target 0 to 3 levels finer than matchLevel (g below
    // the first threshold: none), and the start lies one level above the target, at most
    // level 3. Otherwise both are the point's sceneLevel. With `coarserStart` the start is one
    // level higher, at most level 3.
    static Levels levelsToTrack(const SDTrackingPoint& point, const TooN::Vector<3, float>& cameraCentre,
                                const std::array<float, 3>& thresholds, bool byDistance, bool coarserStart);
    // Whether an offset of `length` level-3 pixels found with correlation `score` is believed:
    // always from 0.9, below 50 level-0 pixels from 0.85, below 36 level-0 pixels under that.
    // `levelThreeScale` is level 3's scale factor.
    static bool offsetAccepted(double score, float length, float levelThreeScale);
};

}  // namespace ostrel
