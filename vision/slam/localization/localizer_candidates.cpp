// Candidate search and matching of the relocaliser: key-frame votes, the crop around the
// forest's matches, and the histogram stage that matches the candidates' measurements.
#include <algorithm>
#include <map>

#include "vision/base/image.h"
#include "vision/base/s_compare.h"
#include "vision/map/container/map_access.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"
#include "vision/slam/localization/descriptor_rows.h"
#include "vision/slam/localization/localizer.h"

namespace ostrel {

namespace {

// Measurements of coarser pyramid levels are too blurred to tell a view apart.
constexpr int kFirstSkippedLevel = 3;
// Maps stored from this version on keep an orientation per measurement.
constexpr int kFirstVersionWithMeasuredOrientations = 80;
// The ratio cut needs enough matches for its mean and median to mean something.
constexpr std::size_t kMinMatchesForRatioCut = 25;
// Crop windows are marked with this value, the lowest that getFeaturePointsFiltered counts as
// inside a region.
constexpr unsigned char kWindowMark = 32;

// The matches whose best-to-second ratio is below both the mean and the median ratio.
std::vector<Match> keepDistinctiveMatches(const std::vector<Match>& matches) {
    if (matches.size() < kMinMatchesForRatioCut) return matches;
    std::vector<float> ratios;
    ratios.reserve(matches.size());
    double sum = 0.0;
    for (const Match& m : matches) {
        ratios.push_back(m.auxDistance);
        sum += m.auxDistance;
    }
    const float mean = static_cast<float>(sum / static_cast<double>(ratios.size()));
    const std::size_t middle = ratios.size() / 2;
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(middle), ratios.end());
    const float cut = std::min(mean, ratios[middle]);
    std::vector<Match> kept;
    kept.reserve(matches.size());
    for (const Match& m : matches)
        if (m.auxDistance < cut) kept.push_back(m);
    return kept;
}

// A window [x0, x1) x [y0, y1) of half side `r` around (x, y), clipped to the image; empty when
// it collapses.
void markWindow(Image<unsigned char>& mask, int x, int y, int r) {
    const int width = mask.width, height = mask.height;
    const int x0 = std::max(x - r, 0);
    const int x1 = x + r < width ? x + r : width - 1;
    const int y0 = std::max(y - r, 0);
    const int y1 = y + r < height ? y + r : height - 1;
    if (x1 <= x0 || y1 <= y0) return;
    for (int row = y0; row < y1; ++row) std::fill(mask.ptr(x0, row), mask.ptr(x0, row) + (x1 - x0), kWindowMark);
}

// A level-0 coordinate truncated toward zero, held inside the int range (positions far outside
// the image mark nothing either way).
int truncatedCoordinate(float value) {
    if (!(value > -1e9f && value < 1e9f)) return value > 0.0f ? 1000000000 : -1000000000;
    return static_cast<int>(value);
}

}  // namespace

std::vector<KeyFrame> Localizer::createHistogram(const std::vector<Match>& matches, TooN::SE3<float>& pose,
                                                 const Map& map) {
    const MapReader reader(map);
    const std::vector<MapPoint>& points = reader.getPoints();
    std::map<KeyFrame, int, s_compare<KeyFrame>> votes;
    for (const Match& match : matches) {
        if (match.queryIdx < 0 || static_cast<std::size_t>(match.queryIdx) >= points.size()) continue;
        const MapPoint& point = points[static_cast<std::size_t>(match.queryIdx)];
        if (!reader.hasMapPoint(point)) continue;
        for (const auto& [keyFrame, measurement] : reader.getMeasurements(point)) ++votes[keyFrame];
    }
    if (votes.empty()) return {};

    // Walked in key-frame order: equal votes go to the key frame observing more points, a full
    // tie to the later one.
    const KeyFrame* best = nullptr;
    int bestVotes = 0;
    std::size_t bestObserved = 0;
    for (const auto& [keyFrame, count] : votes) {
        const std::size_t observed = reader.hasKeyFrame(keyFrame) ? reader.getMeasurements(keyFrame).size() : 0;
        if (count > bestVotes || (count == bestVotes && observed >= bestObserved)) {
            best = &keyFrame;
            bestVotes = count;
            bestObserved = observed;
        }
    }
    pose = best->getCamFromWorld();
    return reader.getCoVisibleKeyFrames(*best, static_cast<unsigned long>(configuration_.NUMBER_OF_COVISIBLE_KFS),
                                        true);
}

void Localizer::cropPointsInCurrentFrame(const KeyFrame& keyFrame, const ScaledSubImage<unsigned char>&,
                                         const std::vector<Match>& matches, Features& features) {
    const int width = keyFrame->levels.empty() ? 0 : keyFrame->levels[0].im.width;
    const int height = keyFrame->levels.empty() ? 0 : keyFrame->levels[0].im.height;
    // No window fits in a frame without pixels.
    if (width <= 0 || height <= 0) {
        features.clear();
        return;
    }
    // The thread's own mask, kept between calls: a frame-sized buffer on fresh pages every frame
    // costs more than the windows.
    thread_local Image<unsigned char> mask;
    if (mask.width != width || mask.height != height) mask.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    std::fill(mask.data, mask.data + std::size_t(width) * std::size_t(height), 0);
    const int r = configuration_.HALF_WINDOW_SIZE_CROP;
    for (const Match& match : matches) {
        if (match.trainIdx < 0 || static_cast<std::size_t>(match.trainIdx) >= features.size()) continue;
        const FeaturePoint* feature = features[static_cast<std::size_t>(match.trainIdx)].get();
        if (feature == nullptr) continue;
        markWindow(mask, truncatedCoordinate(feature->coordsPixel[0]), truncatedCoordinate(feature->coordsPixel[1]),
                   r);
    }
    features = keyFrame.getFeaturePointsFiltered(ScaledSubImage<unsigned char>(mask, 1.0f), true);
}

std::vector<Match> Localizer::calculateMatchesWithHistogram(const std::vector<KeyFrame>& candidates,
                                                            const Features& features,
                                                            std::vector<MapPoint>& mapPoints, const Map& map) {
    const MapReader reader(map);
    mapPoints.clear();
    const std::vector<MapPoint>& points = reader.getPoints();
    if (points.empty() || !points.front().get()) return {};
    localization::DescriptorRows rows(localization::usableDescriptorWidth(points.front()->descriptor.size()));
    const bool measuredOrientations = map.mapVersion >= kFirstVersionWithMeasuredOrientations;
    // Room for every measurement at once: a map point handle copies (it has no move) on every
    // growth of the list.
    std::size_t measurements = 0;
    for (const KeyFrame& candidate : candidates)
        if (reader.hasKeyFrame(candidate)) measurements += reader.getMeasurements(candidate).size();
    mapPoints.reserve(measurements);
    for (const KeyFrame& candidate : candidates) {
        if (!reader.hasKeyFrame(candidate)) continue;
        for (const auto& [point, measurement] : reader.getMeasurements(candidate)) {
            if (measurement.level >= kFirstSkippedLevel || !point.get()) continue;
            const float orientation = measuredOrientations ? measurement.orientation : point->orientation;
            if (rows.add(measurement.desc, orientation)) mapPoints.push_back(point);
        }
    }

    std::vector<Match> matches;
    const SpatialKNNMatcher matcher;
    matcher.candidateMatch(rows.matrix(), features, matches,
                           static_cast<float>(configuration_.THRESHOLD_MATCHING_HISTOGRAM),
                           static_cast<float>(configuration_.RATIO_MATCHING_HISTOGRAM), {});
    matches = localization::keepDominantOrientation(matches, rows.orientations(), features);
    return keepDistinctiveMatches(localization::dropDuplicateFeatureMatches(matches));
}

}  // namespace ostrel
