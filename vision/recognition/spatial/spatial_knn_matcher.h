#pragma once

#include <TooN/TooN.h>

#include <memory>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/layer_views.h"
#include "vision/base/match.h"
#include "vision/map/key_frame.h"
#include "vision/map/sd_tracking_point.h"
#include "vision/map/tracking_point.h"

namespace ostrel {

// Finds, for points whose image position is already predicted, the feature of a key frame that
// carries the same binary descriptor, searching only near the prediction. Descriptors are
// compared by Hamming distance (32 bytes over 256 bits, any other length over 512) and each
// query keeps its two nearest candidates, as BFMatcher does.
//
// The matcher has no state. Its working lists are per thread and keep their storage between
// calls, so matching a frame allocates nothing once a thread has matched a frame as large. Any
// number of threads may match at once, except that marking features used requires that no other
// matcher works on the same key frame at the same time.
class SpatialKNNMatcher {
public:
    // Appends to `candidates`, in feature order, the indices into `features` (sorted by row, with
    // `rowTable` their row table) of the features within the search circle of `point`: centred
    // on its truncated pixProjected, of radius w = trunc(s + radius) (`additiveRadius`) or
    // trunc(s * radius), s the mean scale factor of the point's sceneLevel (a level outside the
    // key frame's levels uses the nearest existing one; 1 without levels). With `skipUsed`,
    // features already marked used are left out. Nothing for a key frame without image rows. A
    // row table shorter than the key frame's rows is not trusted: every feature is tested.
    void getCandidatesForPoint(const KeyFrame& frame, const std::vector<std::shared_ptr<FeaturePoint>>& features,
                               const std::vector<int>& rowTable, const TrackingPoint* point, int radius,
                               std::vector<int>& candidates, bool additiveRadius, bool skipUsed) const;

    // Matches every tracking point against the key frame's features in its search circle and
    // updates it in place. Queries are the point's measured descriptors (copied under its
    // mutex) with `useMeasuredDescriptors`, else its reference descriptor. The best query is
    // the first whose nearest distance is strictly the smallest among those passing the ratio
    // test (nearest / second < `ratio`); it is accepted below `maxDistance`:
    //   found, sceneLevel, pixFound and interestPoint.angle from the feature, trackedByKLT
    //   cleared, levelCounts[feature level] += 1, the reference descriptor's bytes and level
    //   from the feature, matchCameraCentre and matchLevel from the query; with `markUsed` the
    //   feature is marked used (and used features are not candidates).
    // Otherwise a point with keepForMapping tries its reference descriptor once more (nearest
    // below 60, same ratio), which sets the same tracking fields and counter but leaves the
    // reference, the matched measurement and the used flags alone. A point left unmatched (also
    // one without candidates) gets found, isInlier and keepForMapping cleared.
    //
    // `levelCounts` has one counter per pyramid level of the key frame (null: not counted); a
    // feature level outside the key frame's levels is not counted. With `mask`, only features
    // whose mask value lies in 32 .. 223 (KeyFrame::getFeaturePointsFiltered, inner) are
    // searched.
    void matchSpatially(int* levelCounts, const KeyFrame& frame,
                        const std::vector<std::shared_ptr<SDTrackingPoint>>& points, bool useMeasuredDescriptors,
                        int radius, int maxDistance, float ratio, bool additiveRadius, bool markUsed,
                        const ScaledSubImage<unsigned char>* mask) const;

    // As matchSpatially, except that each query only sees candidates whose orientation
    // difference to it agrees with the in-plane rotation between the query's camera and the key
    // frame's (within 30 degrees for queries of levels 0 and 1; any other level accepts every
    // candidate), and a point without queries is marked unmatched at once. The retry is not
    // filtered.
    void matchSpatiallyWithOutlierRemoval(int* levelCounts, const KeyFrame& frame,
                                          const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                          bool useMeasuredDescriptors, int radius, int maxDistance, float ratio,
                                          bool additiveRadius, bool markUsed,
                                          const ScaledSubImage<unsigned char>* mask) const;

    // For every query row r, the nearest of its candidate train rows (candidates[r]; every train
    // row when `candidates` is empty): appends Match{r, best row, best distance} when the best
    // distance is below `maxDistance` and best / second below `ratio` (both strict). Candidate
    // indices outside `train` are passed over, and so is a row without a list. The query width
    // selects the descriptor length; tables whose rows are shorter than it match nothing.
    // Returns true.
    bool candidateMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train, std::vector<Match>& out,
                        float maxDistance, float ratio, const std::vector<std::vector<unsigned>>& candidates) const;
    // As above over the rows queryRows[i] (every row when `queryRows` is empty), visit i taking
    // candidates[i]; rows outside `query` are passed over.
    bool candidateMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train, float maxDistance,
                        float ratio, std::vector<Match>& out, const std::vector<std::vector<unsigned>>& candidates,
                        const std::vector<int>& queryRows) const;

    // For every row r of `descriptors` (one descriptor per row), the nearest of the frame features
    // listed in candidates[r] (every feature when `candidates` is empty; a row beyond the lists
    // has no candidates): appends Match{r, feature, best distance, best / second} when the best
    // distance is at most `maxDistance` and that ratio at most `maxRatio` (both inclusive; a
    // single candidate has ratio best / FLT_MAX). Rows 32 bytes wide are measured over 256 bits,
    // any other width over the first 512 bits, and rows shorter than that match nothing. Features
    // that are null or whose descriptor is shorter than the measured length, and candidate
    // indices outside `features`, are passed over. Returns true.
    bool candidateMatch(const Layer<unsigned char>& descriptors, const std::vector<std::shared_ptr<FeaturePoint>>& features,
                        std::vector<Match>& out, float maxDistance, float maxRatio,
                        const std::vector<std::vector<int>>& candidates) const;

    // One index list per query: the indices of at most k targets nearest to (query + offset),
    // nearest first (equal distances by index), within `radius` (distance not above it; no limit
    // when the radius is not positive). k below 1 gives empty lists. The second form reuses the
    // storage of `out` and its lists.
    std::vector<std::vector<int>> calcKNearestNeighbours(const std::vector<TooN::Vector<2, float>>& queries,
                                                         const std::vector<TooN::Vector<2, float>>& targets, int k,
                                                         float radius, const TooN::Vector<2, float>& offset) const;
    void calcKNearestNeighbours(const std::vector<TooN::Vector<2, float>>& queries,
                                const std::vector<TooN::Vector<2, float>>& targets, int k, float radius,
                                const TooN::Vector<2, float>& offset, std::vector<std::vector<int>>& out) const;
};

}  // namespace ostrel
