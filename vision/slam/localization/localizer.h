#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer_views.h"
#include "vision/base/match.h"
#include "vision/config/localizer_configuration.h"
#include "vision/config/slam_descriptor_tracker_configuration.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/slam/localization/result_3d.h"
#include "vision/slam/pose_result.h"

namespace ostrel {

class Map;
class MapCollection;

// Relocalises a camera key frame against a map collection: which map the frame shows and where
// the camera is in it. The recognizer service owns one and calls it from its pool task.
//
// One relocalisation (localize): the frame's feature points outside the tracked regions are
// classified against the collection's maps; against the chosen map, the key frames that saw a
// similar view are found (votes of the map points that the map's forest matches, or the key
// frames near a prior pose), their measurements are matched to the frame's features, and poses
// started at those key frames are refined robustly (with an EPnP start as the fallback). A pose
// is accepted only with more inliers than the configured thresholds. Inliers alone do not tell
// a right pose from a wrong one when they are few or lie near one plane: its mirror image, or
// a minimum that fits a cluster of matches, may have as many. Every candidate is tried and the
// passing pose of least cost kept; a mirror image replaces it only when the whole map supports
// it at least as well (poseSupport against the frame's features), and the extended path's pose
// competes with it by that support. The pose found is reported only when it passes confirmPose
// (support by enough of the map's points, spread over the picture, at the tracker's tolerance)
// and then the check a tracked frame passes (trackedCheck: the tracker's matching and fine stage
// there hold the pose, and do not move it away).
//
// Descriptors are 32 or 64 bytes, as the map's first point has them; measurements and frame
// features of any other length take no part. Matches carry the map-side entry (a map point, a
// descriptor row) first and the frame's feature second; an index outside its list makes a match
// invalid, and every operation passes such matches over.
//
// Configuration: a LocalizerConfiguration snapshot, and one of the trackers' configuration for
// trackedCheck, taken at construction and at every setLowPowerMode; a configuration text loaded
// in between takes effect only then.
//
// Threads: no lock of its own. One thread at a time calls localize or setLowPowerMode (the
// recognizer's pool task and its mode changes, which it keeps apart); the other operations keep
// no state and may run on any thread. The pipeline holds the chosen map's reader guard for its
// whole run, and so does each operation that takes a map; the pose stages draw from the
// process-wide random source NVRandGen. localize and setLowPowerMode are virtual so that a test
// can take the relocaliser's place in the recognizer.
class Localizer {
public:
    using Features = std::vector<std::shared_ptr<FeaturePoint>>;

    explicit Localizer(bool lowPower);
    virtual ~Localizer() = default;
    Localizer(const Localizer&) = delete;
    Localizer& operator=(const Localizer&) = delete;

    // Takes a new configuration snapshot for low power on or off.
    virtual void setLowPowerMode(bool lowPower);

    // The key frame's feature points (those outside the tracked regions of `mask`, a view in
    // level-0 coordinates; every point when its size is not the key frame's) against the
    // collection's maps. `extended` is the dataset's extended-tracking property; `prior`, when
    // given, a camera-from-world pose in the coordinates of the map the frame will be classified
    // to, near which to search. Not found: `found` false, map index -1 when no map was chosen (an
    // empty or missing collection included), else the classified map's index.
    virtual Result3D localize(const KeyFrame& keyFrame, const std::shared_ptr<MapCollection>& collection,
                              const ScaledSubImage<unsigned char>& mask, bool extended,
                              const std::optional<TooN::SE3<float>>& prior);

    // ---- stages of a relocalisation, each usable on its own ----

    // The pipeline against collection[result.mapIndex] (an index below the collection's size):
    // candidate key frames, matches, pose attempts. Writes the result's pose, match count and
    // ratios as it goes; true when a pose was accepted. False at once for a map that is not good
    // or has no points or no key frames. `features` may be replaced by those near the forest's
    // matches.
    bool findBestCandidate(const KeyFrame& keyFrame, const ScaledSubImage<unsigned char>& region, Features& features,
                           MapCollection& collection, Result3D& result, const std::optional<TooN::SE3<float>>& prior,
                           bool extended);

    // Key-frame votes of the matched map points (first index into the map's points): the key
    // frames co-visible with the best-voted one, then that one, whose pose `pose` becomes. Empty,
    // `pose` unchanged, without votes.
    std::vector<KeyFrame> createHistogram(const std::vector<Match>& matches, TooN::SE3<float>& pose,
                                          const Map& map);

    // The key frames near a prior pose: the n closest to it (n = a tenth of the map's key
    // frames, at least 10) and the n most co-visible with the closest, once each, in key-frame
    // order. Empty for a map without key frames.
    std::vector<KeyFrame> candidatesNearPose(const TooN::SE3<float>& prior, const Map& map) const;

    // `features` becomes the key frame's points within HALF_WINDOW_SIZE_CROP of a matched
    // feature (second index into `features`); `region` is not read.
    void cropPointsInCurrentFrame(const KeyFrame& keyFrame, const ScaledSubImage<unsigned char>& region,
                                  const std::vector<Match>& matches, Features& features);

    // The measurements (levels 0 to 2) of the candidates against every feature. `mapPoints`
    // becomes one entry per measurement used, the first index of the matches.
    std::vector<Match> calculateMatchesWithHistogram(const std::vector<KeyFrame>& candidates,
                                                     const Features& features, std::vector<MapPoint>& mapPoints,
                                                     const Map& map);

    // Robust refinement of `pose` (camera from world; refined in place) from the matches of map
    // points to frame features. With no valid match the result keeps its start values.
    PoseResult computePoseBasedOnMatchesBaal(const KeyFrame& keyFrame, const Features& features,
                                             const std::vector<Match>& matches, TooN::SE3<float>& pose,
                                             const std::vector<MapPoint>& mapPoints);

    // The first result, or the pose that mirrors it across the plane of its inliers when that
    // one, refined, costs strictly less. The first result comes back unchanged with fewer than
    // three inliers, without a plane, or when the plane's origin is the camera centre.
    PoseResult secondPose(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints,
                          const std::vector<Match>& matches, const Features& features, const PoseResult& first);

    // The plane on which most points lie (RANSAC over 300 samples of three points, inliers
    // closer than 0.05), as plane from world: rows in-plane x, in-plane y, normal (its z not
    // positive), the inliers' centroid at the origin. Nothing for fewer than three points or
    // when no sample spans a plane with inliers.
    static std::optional<TooN::SE3<float>> findDominantPlane(const std::vector<TooN::Vector<3, float>>& points);

    // EPnP with a-contrario RANSAC over the matches; on a pose with at least 10 inliers, a new
    // key frame that carries it (never added to a map) goes to the front of `poses`.
    void computePoseEpnp(const KeyFrame& keyFrame, const Features& features, const std::vector<Match>& matches,
                         std::vector<KeyFrame>& poses, const std::vector<MapPoint>& mapPoints);

    // Whether more than `minSupport` of the map's points (or, with `perMeasurement`, of their
    // measurements), projected with `pose`, find their descriptor among the features within
    // POSE_OUTLIER_THRESHOLD pixels. False for a map without points.
    bool checkPoseSupport(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features,
                          const Map& map, int minSupport, bool perMeasurement);
    // The number that checkPoseSupport holds against its minimum: the map's points (or
    // measurements) that find their descriptor near their projection. 0 for a map without points.
    std::size_t poseSupport(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features,
                            const Map& map, bool perMeasurement) const;

    // What confirmPose found: the map's points that find their own descriptor near their
    // projection (as poseSupport counts them) and the grid cells their features fall in.
    struct PoseCheck {
        std::size_t support = 0;
        int cells = 0;
        int mapCells = 0;  // the cells that hold at least kSeenCellPoints of the map's points, projected
    };
    static constexpr int kSeenCellPoints = 3;
    static constexpr int kSpreadShare = 4;
    static constexpr int kSpreadGrid = 4;
    static constexpr int kMinSpreadCells = 3;
    // The last check a found pose passes before it is reported: more than
    // MIN_INLIERS_POSE_SECOND_PASS (the fewest inliers a pose stage accepts) of the map's points,
    // projected with it, find their descriptor
    // among the frame's features within POSE_OUTLIER_THRESHOLD pixels (the tracker's own
    // tolerance), and those features lie in at least kMinSpreadCells cells of a kSpreadGrid x
    // kSpreadGrid grid over the picture, and in at least one in kSpreadShare of the cells the
    // map is seen in from the pose (mapCells). The inliers of the pose stages alone pass wrong
    // poses that fit a part of the matches (a cluster, a wrong minimum); a tracker started from
    // one is lost on the next frame, after the wrong pose was shown, or follows it on. Found
    // again over a repeating floor, poses a sixth of the scene's depth off had as many matches
    // and as much support as right ones, but in 3 of the 15 cells the map was seen in (right
    // finds: 5 to 9 of 16).
    bool confirmPose(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Features& features, const Map& map,
                     PoseCheck* check = nullptr) const;

    // What a tracker started at `pose` on `keyFrame` makes of the map there, the check every
    // tracked frame passes: the map's points that project into the picture are looked for by
    // descriptor near their projections (the tracker's matching of a first frame: an extended
    // map's with `extended`, a fixed object map's without), and the pose is estimated robustly
    // from those found (the tracker's fine stage). It passes with more than kTrackedMinInliers
    // inliers making more than kTrackedMinInlierRatio of the points found, as a tracked frame
    // does; `pose` is the estimate's, `moved` how far it put the camera from `pose`, as a share
    // of its inliers' median depth (infinite without inliers in front of it), and `turned` the
    // angle between their rotations in degrees.
    struct TrackedCheck {
        bool passed = false;
        int found = 0;
        int inliers = 0;
        double inlierRatio = 0.0;
        double moved = std::numeric_limits<double>::infinity();
        double turned = std::numeric_limits<double>::infinity();
        TooN::SE3<float> pose;
        // Passed, and the estimate stays with the pose checked (kTrackedAgreement, kTrackedTurn).
        bool holds() const;
    };
    static constexpr int kTrackedMinInliers = 16;
    static constexpr double kTrackedMinInlierRatio = 0.5;
    // The farthest a found pose's tracked check may move the camera (TrackedCheck::moved): a
    // right find is a pose the tracker holds. On a room mapped from two to five key frames, 456
    // of 460 right finds moved less than 2 % and none more than 5 %; of 55 finds more than 5 %
    // of the scene's depth off, 28 moved more than 5 % and 8 more between. Views of a small box
    // mapped from ten views moved up to 1.8 %.
    static constexpr double kTrackedAgreement = 0.03;
    // The most it may turn the camera, in degrees (those box views: up to 1.0).
    static constexpr double kTrackedTurn = 1.5;
    TrackedCheck trackedCheck(const KeyFrame& keyFrame, const TooN::SE3<float>& pose, const Map& map,
                              bool extended) const;

    // The report of the last relocalisation ("Localizer not found anything\n" when no map was
    // chosen; the stages' counts when the histogram stage ran; empty otherwise).
    const std::string& diagnosticText() const { return diagnosticText_; }
    const LocalizerConfiguration& configuration() const { return configuration_; }

private:
    // What one relocalisation judges its poses against: the frame's features before any crop
    // and the map, whose support tells a pose from its planar mirror image and from the wrong
    // minima that a few clustered matches allow.
    struct Verification {
        const Features& frameFeatures;
        const Map& map;
    };
    // The attempt that passed the first-pass threshold with the most support so far.
    struct Accepted {
        PoseResult pose;
        std::size_t support = 0;
        bool any = false;
    };

    // A pose refined from each candidate's pose: of those with more than
    // MIN_INLIERS_POSE_FIRST_PASS inliers the one of least cost competes in `accepted` (through
    // mirroredIfSupported); the others go to `failed`.
    void attemptPoses(const KeyFrame& keyFrame, const Features& features, const std::vector<Match>& matches,
                      const std::vector<KeyFrame>& candidates, const std::vector<MapPoint>& mapPoints,
                      const Verification& verification, Accepted& accepted, std::vector<PoseResult>& failed);
    // secondPose's answer, but its mirror image only when the map supports it at least as well:
    // the mirror's lower cost may come from the outliers alone.
    PoseResult mirroredIfSupported(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints,
                                   const std::vector<Match>& matches, const Features& features,
                                   const PoseResult& first, const Verification& verification,
                                   std::size_t* support = nullptr);
    // `candidate` replaces the accepted pose when it has more support (equal support: lower cost).
    void compete(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints, const std::vector<Match>& matches,
                 const Features& features, const PoseResult& attempt, const Verification& verification,
                 Accepted& accepted);

    // The matches poseSupport counts.
    std::vector<Match> supportingMatches(const KeyFrame& keyFrame, const TooN::SE3<float>& pose,
                                         const Features& features, const Map& map, bool perMeasurement) const;

    std::string diagnosticText_;
    LocalizerConfiguration configuration_;
    // The trackers' matching and pose settings, for trackedCheck; taken with configuration_.
    SlamDescriptorTrackerConfiguration trackerConfiguration_;
};

}  // namespace ostrel
