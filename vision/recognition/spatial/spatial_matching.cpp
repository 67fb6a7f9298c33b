// Matching tracking points into a key frame: candidates from the search circle, queries from the
// point's descriptors, two nearest per query, the best query by the ratio test, then the point's
// fields on accept, retry or reject.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/recognition/spatial/orientation_window.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/recognition/two_nearest.h"

namespace ostrel {

namespace {

using cmp::kernels::HammingPath;

// The reference descriptor's second chance is accepted below this distance.
constexpr float kRetryMaxDistance = 60.0f;

// Working lists of one thread, kept between calls so that matching allocates only while a
// thread meets larger frames than before.
struct Scratch {
    std::vector<std::shared_ptr<FeaturePoint>> maskedFeatures;
    std::vector<int> maskedRowTable;
    std::vector<int> candidates;
    std::vector<DescriptorWithWorldPos> queries;
    std::vector<const unsigned char*> rows;  // candidate descriptors, null when too short
    std::vector<const unsigned char*> gathered;
    std::vector<int> positions;
    std::vector<std::uint32_t> distances;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

int descriptorBytes(std::size_t length) { return length == 32 ? 32 : 64; }

const HammingPath& pathFor(int bytes) {
    return bytes == 32 ? cmp::kernels::bestHammingPath256() : cmp::kernels::bestHammingPath512();
}

// The two nearest records of one query.
struct TwoNearest {
    Match best;
    Match second;
};

void markUnmatched(SDTrackingPoint& p) {
    p.found = false;
    p.isInlier = false;
    p.keepForMapping = false;
}

// The queries of a point: its measured descriptors, or its reference descriptor alone. Returns
// their number; `s.queries` keeps entries beyond it for later points.
std::size_t loadQueries(const SDTrackingPoint& p, bool useMeasuredDescriptors, Scratch& s) {
    if (useMeasuredDescriptors) return p.copyMeasDescriptors(s.queries);
    if (s.queries.empty()) s.queries.resize(1);
    DescriptorWithWorldPos& q = s.queries[0];
    q.descriptor.assign(p.matchDescriptor.begin(), p.matchDescriptor.end());
    q.worldPos = p.matchDescriptorWorldPos;
    q.rotation = p.matchDescriptorRotation;
    q.level = p.matchDescriptorLevel;
    q.angle = p.matchDescriptorAngle;
    return 1;
}

// The candidates' descriptor rows for descriptors of `bytes` bytes (null where a feature's is
// shorter).
void gatherRows(const std::vector<std::shared_ptr<FeaturePoint>>& features, Scratch& s, int bytes) {
    s.rows.resize(s.candidates.size());
    for (std::size_t c = 0; c < s.candidates.size(); ++c) {
        const FeaturePoint& f = *features[static_cast<std::size_t>(s.candidates[c])];
        s.rows[c] = f.descriptor.size() >= static_cast<std::size_t>(bytes) ? f.descriptor.data() : nullptr;
    }
}

// The two nearest candidates of one query descriptor among the candidate positions `keep`
// accepts, offered in position order; `trainIdx` is the position.
template <typename Keep>
TwoNearest nearestTwo(const unsigned char* descriptor, int queryIndex, const HammingPath& path, Scratch& s,
                      Keep keep) {
    TwoNearest result;
    s.gathered.clear();
    s.positions.clear();
    for (std::size_t c = 0; c < s.rows.size(); ++c) {
        if (s.rows[c] == nullptr || !keep(c)) continue;
        s.gathered.push_back(s.rows[c]);
        s.positions.push_back(static_cast<int>(c));
    }
    const int count = static_cast<int>(s.gathered.size());
    s.distances.resize(s.gathered.size());
    if (count > 0) path.gathered(descriptor, s.gathered.data(), count, s.distances.data());
    for (int i = 0; i < count; ++i)
        offerTwoNearest(result.best, result.second, queryIndex, s.positions[static_cast<std::size_t>(i)],
                        static_cast<float>(s.distances[static_cast<std::size_t>(i)]));
    return result;
}

bool passesRatio(const TwoNearest& list, float ratio) { return list.best.distance / list.second.distance < ratio; }

// The tracking fields every accepted match sets, and the level counter.
void takeFeature(SDTrackingPoint& p, const FeaturePoint& f, int* levelCounts, int levelCount) {
    p.found = true;
    p.trackedByKLT = false;
    p.sceneLevel = f.level;
    if (levelCounts != nullptr && f.level >= 0 && f.level < levelCount) ++levelCounts[f.level];
    p.pixFound = f.coordsPixel;
    p.interestPoint.angle = f.angle;
}

// The reference descriptor once more, unfiltered, with the fixed retry threshold.
bool retryWithReference(SDTrackingPoint& p, const std::vector<std::shared_ptr<FeaturePoint>>& features, float ratio,
                        int* levelCounts, int levelCount, Scratch& s) {
    const int bytes = descriptorBytes(p.matchDescriptor.size());
    if (p.matchDescriptor.size() < static_cast<std::size_t>(bytes)) return false;
    gatherRows(features, s, bytes);
    const TwoNearest list =
        nearestTwo(p.matchDescriptor.data(), 0, pathFor(bytes), s, [](std::size_t) { return true; });
    if (!(list.best.distance < kRetryMaxDistance) || !passesRatio(list, ratio)) return false;
    const FeaturePoint& f = *features[static_cast<std::size_t>(s.candidates[static_cast<std::size_t>(list.best.trainIdx)])];
    takeFeature(p, f, levelCounts, levelCount);
    return true;
}

struct MatchSettings {
    bool useMeasuredDescriptors;
    int radius;
    int maxDistance;
    float ratio;
    bool additiveRadius;
    bool markUsed;
    bool orientationFilter;
};

void matchPoints(const SpatialKNNMatcher& matcher, int* levelCounts, const KeyFrame& frame,
                 const std::vector<std::shared_ptr<SDTrackingPoint>>& points, const MatchSettings& m,
                 const ScaledSubImage<unsigned char>* mask) {
    Scratch& s = scratch();
    const KeyFrameData& d = *frame;
    const std::vector<std::shared_ptr<FeaturePoint>>* features = &d.featurePoints;
    const std::vector<int>* rowTable = &d.lookUpTable;
    if (mask != nullptr) {
        frame.getFeaturePointsFiltered(*mask, true, s.maskedFeatures);
        frame.getLookUpTableForFilteredPoints(s.maskedFeatures, s.maskedRowTable);
        features = &s.maskedFeatures;
        rowTable = &s.maskedRowTable;
    }
    const int levelCount = static_cast<int>(d.levels.size());
    const float frameRoll = m.orientationFilter ? spatial::cameraRoll(d.camFromWorld.get_rotation().get_matrix()) : 0.0f;

    for (const std::shared_ptr<SDTrackingPoint>& pointHandle : points) {
        if (pointHandle == nullptr) continue;
        SDTrackingPoint& p = *pointHandle;
        s.candidates.clear();
        matcher.getCandidatesForPoint(frame, *features, *rowTable, &p, m.radius, s.candidates, m.additiveRadius,
                                      m.markUsed);
        if (s.candidates.empty()) {
            markUnmatched(p);
            continue;
        }
        const std::size_t queryCount = loadQueries(p, m.useMeasuredDescriptors, s);
        if (m.orientationFilter && queryCount == 0) {
            markUnmatched(p);
            continue;
        }

        TwoNearest best;
        const DescriptorWithWorldPos* bestQuery = nullptr;
        if (queryCount > 0) {
            const int bytes = descriptorBytes(s.queries[0].descriptor.size());
            const HammingPath& path = pathFor(bytes);
            gatherRows(*features, s, bytes);
            for (std::size_t j = 0; j < queryCount; ++j) {
                const DescriptorWithWorldPos& q = s.queries[j];
                if (q.descriptor.size() < static_cast<std::size_t>(bytes)) continue;
                TwoNearest list;
                if (m.orientationFilter) {
                    float expected = spatial::rotationVectorRoll(q.rotation) - frameRoll;
                    if (expected < 0.0f) expected += 360.0f;
                    list = nearestTwo(q.descriptor.data(), static_cast<int>(j), path, s, [&](std::size_t c) {
                        const FeaturePoint& f =
                            *(*features)[static_cast<std::size_t>(s.candidates[c])];
                        float difference = q.angle - static_cast<float>(f.angle);
                        if (difference < 0.0f) difference += 360.0f;
                        return spatial::orientationAgrees(expected, difference, q.level);
                    });
                } else {
                    list = nearestTwo(q.descriptor.data(), static_cast<int>(j), path, s,
                                      [](std::size_t) { return true; });
                }
                if (list.best.distance < best.best.distance && passesRatio(list, m.ratio)) {
                    best = list;
                    bestQuery = &q;
                }
            }
        }

        if (bestQuery != nullptr && best.best.distance < static_cast<float>(m.maxDistance)) {
            FeaturePoint& f =
                *(*features)[static_cast<std::size_t>(s.candidates[static_cast<std::size_t>(best.best.trainIdx)])];
            if (m.markUsed) f.flag = true;
            takeFeature(p, f, levelCounts, levelCount);
            p.matchDescriptor.assign(f.descriptor.begin(), f.descriptor.end());
            p.matchDescriptorLevel = f.level;
            p.matchCameraCentre = bestQuery->worldPos;
            p.matchLevel = bestQuery->level;
            continue;
        }
        if (p.keepForMapping && retryWithReference(p, *features, m.ratio, levelCounts, levelCount, s)) continue;
        markUnmatched(p);
    }
    // The masked list shares the key frame's points: let them go with the call.
    if (mask != nullptr) s.maskedFeatures.clear();
}

}  // namespace

void SpatialKNNMatcher::matchSpatially(int* levelCounts, const KeyFrame& frame,
                                       const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                       bool useMeasuredDescriptors, int radius, int maxDistance, float ratio,
                                       bool additiveRadius, bool markUsed,
                                       const ScaledSubImage<unsigned char>* mask) const {
    matchPoints(*this, levelCounts, frame, points,
                {useMeasuredDescriptors, radius, maxDistance, ratio, additiveRadius, markUsed, false}, mask);
}

void SpatialKNNMatcher::matchSpatiallyWithOutlierRemoval(int* levelCounts, const KeyFrame& frame,
                                                         const std::vector<std::shared_ptr<SDTrackingPoint>>& points,
                                                         bool useMeasuredDescriptors, int radius, int maxDistance,
                                                         float ratio, bool additiveRadius, bool markUsed,
                                                         const ScaledSubImage<unsigned char>* mask) const {
    matchPoints(*this, levelCounts, frame, points,
                {useMeasuredDescriptors, radius, maxDistance, ratio, additiveRadius, markUsed, true}, mask);
}

}  // namespace ostrel
