#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/slam/points/sd_tracking_point_manager.h"

namespace ostrel {

// Chooses, before each frame is tracked, which tracking points a map-based tracker looks for: the
// pose inliers of the previous frame, then by score as many of the manager's local points as fit
// a budget of MAX_NUM_SELECTED_POINTS (500), spread over a grid of cells and over the four
// pyramid levels, or split between coarse (levels 2 and 3) and fine (0 and 1) points. Points
// that cannot be seen from the predicted pose are never selected. After a pass it keeps a robust
// bounding box of the selection, grows the caller's region of interest by it and marks the
// neighbourhood of each selected point in the caller's mask image.
//
// The pass is driven by a flag word (updateSelection):
//   1  kFullMap             refresh the manager to every key frame of the map first
//   2  kEveryCandidate      select every candidate, no budget, no order
//   4  kCoarseFine          coarse/fine split instead of grid and level quotas
//   8  kNoViewAngle         skip the view-angle test
//   16 kByInformation       replace the selection by the most informative points afterwards
//   32 kRefreshAroundPose   refresh the manager's local set around the pose first
//   64 kDropOverlapping     with 4: drop points that crowd an earlier one afterwards
// Callers use 38, 2, 4, 68, 0, 8, 1, 3 and 5.
//
// To reject a point is to clear its isInlier, trackedByKLT and found flags. A pass rejects every
// point it tests and does not take; points it does not reach keep their flags. A point whose
// sceneLevel lies outside 0..3 (a stored map may hold any source level) is rejected like one
// that cannot be seen and never takes part.
//
// Threads. Everything runs on the owning tracker's thread; the selector has no lock of its own.
// A pass holds the manager's listMutex while it chooses among the local points (a refresh on
// another thread waits that long to swap its new list in), reads a point's measured descriptors
// under its descriptorMutex, and the manager's refreshes take their own locks. The region of
// interest and the mask image are shared with the tracker that passed them and written here
// without a lock.
//
// Memory. The per-pixel maps are allocated once per image size (setCameraModel); the overlap map
// is never cleared, a pass raises overlapStamp instead. The working storage of the passes (the
// ranks, the saved flags, the marks) is kept from one pass to the next.
class SDTrackingPointSelector {
public:
    static constexpr std::int32_t MAX_NUM_SELECTED_POINTS = 500;

    static constexpr int kFullMap = 1;
    static constexpr int kEveryCandidate = 2;
    static constexpr int kCoarseFine = 4;
    static constexpr int kNoViewAngle = 8;
    static constexpr int kByInformation = 16;
    static constexpr int kRefreshAroundPose = 32;
    static constexpr int kDropOverlapping = 64;

    // Values of the suppression maps.
    static constexpr unsigned char kFreePixel = 'u';
    static constexpr unsigned char kBlockedPixel = 'm';
    // What the marks of updateBoundingBox write, and what the selection mask holds elsewhere.
    static constexpr unsigned char kMaskMark = 32;
    static constexpr unsigned char kMaskClear = 1;

    using Points = std::vector<std::shared_ptr<SDTrackingPoint>>;

    // Keeps a reference to `manager` (which must outlive the selector) and both shared pointers,
    // either of which may be empty. No maps until setCameraModel.
    SDTrackingPointSelector(SDTrackingPointManager& manager, std::shared_ptr<Image<unsigned char>> maskImage,
                            std::shared_ptr<norvaso::sdk::Rectangle<int>> regionOfInterest);
    ~SDTrackingPointSelector();
    SDTrackingPointSelector(const SDTrackingPointSelector&) = delete;
    SDTrackingPointSelector& operator=(const SDTrackingPointSelector&) = delete;

    // Copies the camera of the frames being tracked, builds the maps for its image size
    // (createDistributionAndNonMaxMaps) and keeps `scale`, the tracked image's scale relative to
    // the camera, which scales the paddings of the box and the marks.
    void setCameraModel(const CameraModel_<float>& model, float scale);
    // Rebuilds the maps for a W x H image: a grid with 16 cells along the longer side (C x R,
    // C = 16 and R = ceil(16 H / W) when W > H, else C = ceil(16 W / H) and R = 16), per level a
    // C x R count grid and a W x H suppression map, and a zeroed W x H overlap map with
    // overlapStamp 0. Nothing happens when a side is not positive or when W x H is the size of
    // the current maps.
    void createDistributionAndNonMaxMaps(int width, int height);

    // One selection pass for the frame about to be tracked; `pose` is its predicted camera-from-
    // world pose. With `reset` the previous selection is dropped and every tracking point of the
    // manager is reset first; otherwise the previous selection's inlier flags (set by the
    // tracker's pose estimate) update their tracking counts and carry them over. The result is
    // selectedPoints: the carried-over inliers first, then the points chosen by the flags.
    void updateSelection(const TooN::SE3<float>& pose, int flags, bool reset);

    // The tracking-count rule that updateSelection applies to the previous selection: an inlier
    // counts up (from 1 after misses) and clears its regression count, any other point counts its
    // misses as a negative trackingCount; scoreTrackingCount = trackingCount / 40 within [-1, 1].
    static void updateTrackingScores(const Points& points);

    // View-angle test from camera centre c: with a non-zero normal the direction to c must lie
    // within 70 degrees of it; otherwise within 40 degrees of the direction to the verification
    // camera (keepForMapping set) or of the direction to the camera of some measured descriptor.
    // A failing point loses isInlier, found and isVisible. The filter drops failing points and
    // keeps the order of the others.
    static bool checkMeasViewAngle(SDTrackingPoint& point, const TooN::Vector<3, float>& cameraCentre);
    static void filterByMeasViewAngle(Points& points, const TooN::Vector<3, float>& cameraCentre);
    // Visibility test: the map point's record lives, the point projects into the image from
    // `pose` (refreshing pixProjected and isVisible) and its sceneLevel is a pyramid level. A
    // failing point is rejected. The filter drops failing points and keeps the order.
    bool checkVisibilityAndGoodness(SDTrackingPoint& point, const TooN::SE3<float>& pose) const;
    void filterByVisibilityAndGoodness(Points& points, const TooN::SE3<float>& pose) const;

    // Appends to `out` the candidates that fit the grid (at most ceil(500 / (C R)) per cell and
    // level) and the level quotas (305, 76, 95, 24), best first: inliers, then by
    // scoreTrackingCount, + 0.1 for initialised map points (a single-precision key), ties by
    // scoreStrength. Candidates that are not inliers pass the view-angle test (unless
    // kNoViewAngle) and the visibility test first; inliers are taken as tested. Candidates not
    // taken are rejected; once a level's quota is full its remaining candidates are rejected
    // untested (their projection and isVisible stay as they were, and one that would have failed
    // the view-angle test loses trackedByKLT too: nothing reads these of an unselected point
    // before a later pass tests it again). `candidates` keeps its order. Without maps (no camera
    // yet) nothing fits. The candidates are distinct points (the manager lists each once): one
    // listed twice may be taken with isInlier, trackedByKLT and found cleared.
    void selectByScoreAndDistribution(Points& out, Points& candidates, int flags, const TooN::SE3<float>& pose);
    // Appends to `out` up to 150 - numPrevCoarseInliers coarse candidates (sceneLevel above 1),
    // then up to 500 - (taken so far) - numPrevInliers fine ones, each group in the tracking-
    // score order (scoreTrackingCount, then scoreStrength, best first), each point passing the
    // view-angle test (unless kNoViewAngle) and the visibility test. Candidates beyond a spent
    // budget are not looked at; `candidates` keeps its order.
    void selectByCoarseFineAndScore(Points& out, Points& candidates, const TooN::SE3<float>& pose, int flags,
                                    int numPrevInliers, int numPrevCoarseInliers);

    // Replaces selectedPoints by the most informative 80 coarse points followed by the most
    // informative 80 fine points (calcualteMostInformativePoints with count 40).
    void selectPointsByInformation(const TooN::SE3<float>& pose);
    // Moves up to 2 n candidates into `out` (emptied first): the first n inliers (later inliers
    // lose trackedByKLT, found and isInlier and compete as candidates), and, unless that already
    // makes n, points chosen greedily by the information they add about the six pose
    // parameters, measured against the first of the manager's local key frames. A fine set
    // (`coarse` false) with fewer than trunc(0.75 n) inliers takes every candidate instead and
    // says so on standard output; so does nothing further happen when the manager has no local
    // key frame: `out` then holds the inliers alone. Candidates taken are removed from
    // `candidates`.
    void calcualteMostInformativePoints(Points& candidates, int count, const TooN::SE3<float>& pose, Points& out,
                                        bool coarse);

    // Rebuilds selectionMask ((W >> s) x (H >> s), s = MASKING_SCALE_EXP of a fresh CVConfig,
    // filled with kMaskClear), marks a square of about 2 trunc(20 imageScale) pixels around each
    // selected point with kMaskMark in it and in the caller's mask image (within that image's
    // own size; no marks in low-power mode), and sets boundingBox from the sixth-smallest and
    // sixth-largest x and y of the selection, 10 pixels wider on each side and padded by
    // trunc(10 imageScale). With 10 points or fewer the box comes out inverted (negative width
    // and height), lowX, lowY, spanX and spanY keep their values, and the region of interest
    // still takes the union with it: it keeps its left and top edges and may grow to the right
    // and below. A shift s beyond the bits of an int gives an empty selection mask.
    void updateBoundingBox();
    // Drops the points that fall on the block stamped by an earlier kept point of this pass: the
    // block is d - 2 pixels on a side, up and left of the point (d = floor(W 0.016 a), a the
    // square root of spanX spanY / W^2, counted only above 0.09). With d below 2 nothing happens;
    // with d = 2 the block is empty and with d = 3 it misses the point's own pixel, so points
    // on the same pixel survive; from d = 4 on the second is dropped. Dropped points are
    // rejected; the others keep their order.
    void dumpOverlappingPoints(Points& points);

    // Fills `fine` (sceneLevel below 2) and `coarse` (the others), emptied first, in order.
    static void separateFineAndCoarse(const Points& points, Points& fine, Points& coarse);
    // Sorts `points` into the tracking-score order; beyond the first n (n below 0 counts as 0)
    // points lose isInlier, found and keepForMapping and are dropped.
    static void filterByBestScore(Points& points, int n);
    // 1 without others; else 1 - 1 / (1 + 0.001 d^2), d the smallest pixel distance between
    // the point's pixProjected and that of any of the others.
    static double getLonelinessScore(const SDTrackingPoint& point, const Points& others);
    // Clears isInlier, trackedByKLT and found.
    static void reject(SDTrackingPoint& point) {
        point.isInlier = false;
        point.trackedByKLT = false;
        point.found = false;
    }

    // Switches the per-level pixel suppression of the grid selection on; nothing sets it.
    bool useSuppressionMaps = false;
    CameraModel_<float> cameraModel;
    float imageScale = 1.0f;
    SDTrackingPointManager& manager;
    // The current selection; the tracker reads (or copies) it after each pass and its pose
    // estimate sets the inlier flags that the next pass carries over.
    Points selectedPoints;
    std::int32_t overlapStamp = 0;
    // Per pixel, the stamp of the last overlap pass that covered it.
    Layer<std::int32_t> overlapMap;
    std::array<Layer<unsigned char>, 4> suppressionMaps;
    // Per level, the points accepted per cell in the current pass.
    std::array<Layer<int>, 4> distributionGrids;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    std::shared_ptr<norvaso::sdk::Rectangle<int>> regionOfInterest;
    // Expected to be (W >> s) x (H >> s) and grey; only its first element per pixel is written.
    std::shared_ptr<Image<unsigned char>> maskImage;
    Image<unsigned char> selectionMask;
    norvaso::sdk::Rectangle<int> boundingBox{0, 0, 0, 0};
    float lowX = 0.0f;
    float lowY = 0.0f;
    float spanX = 0.0f;
    float spanY = 0.0f;
    bool lowPowerMode = false;

private:
    // The candidates of a pass without copies of their handles: the points of `list`, then the
    // points of `rest` (when given), each at its position in that order. The lists must not
    // change while the view is used.
    struct CandidateView {
        const Points* list = nullptr;
        const Points* rest = nullptr;

        std::size_t size() const { return list->size() + (rest != nullptr ? rest->size() : 0); }
        const std::shared_ptr<SDTrackingPoint>& operator[](std::size_t i) const {
            const std::size_t n = list->size();
            return i < n ? (*list)[i] : (*rest)[i - n];
        }
    };
    struct Buffers;

    // The grid's columns and rows (0 x 0 without maps).
    int gridColumns() const { return distributionGrids[0].width; }
    int gridRows() const { return distributionGrids[0].height; }
    // The grid selection in two steps. rankForGrid ranks `points` as the candidates from
    // `firstPosition` on (skipping those that are inliers when `skipInliers`), saves the flags
    // that a rejection clears and rejects them: whatever a candidate is not taken for, it ends
    // rejected, and the one walk over thousands of points does both. fillGrid then offers them
    // by rank, level by level, restoring a candidate's flags before it is tested, and appends
    // the points taken to `out`. `candidates` must hold every ranked point at its position.
    void beginGrid();
    void rankForGrid(const Points& points, std::size_t firstPosition, bool skipInliers);
    void fillGrid(Points& out, const CandidateView& candidates, int flags, const TooN::SE3<float>& pose);
    // The coarse/fine selection in two steps: ranks `points` into the coarse and the fine group
    // (skipping inliers when `skipInliers`), then appends the points taken from each group.
    void rankCoarseAndFine(const Points& points, bool skipInliers);
    void takeCoarseAndFine(Points& out, const Points& candidates, const TooN::SE3<float>& pose, int flags,
                           int numPrevInliers, int numPrevCoarseInliers);
    // Appends the candidates of `group` that pass the tests, best first, while `budget` lasts.
    template <typename Group>
    void takeBestVisible(Points& out, Group& group, const Points& candidates, int budget, const TooN::SE3<float>& pose,
                         int flags);

    // The working storage, made on first use.
    Buffers& buffers();
    std::unique_ptr<Buffers> buffers_;
};

}  // namespace ostrel
