// The relocaliser's entry point and the pipeline that ties its stages together.
#include "vision/slam/localization/localizer.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "vision/base/s_compare.h"
#include "vision/map/collection/map_collection.h"
#include "vision/map/container/map_access.h"

namespace ostrel {

namespace {

constexpr const char* kNothingFound = "Localizer not found anything\n";

// The key frames of both lists once each, in key-frame (index) order.
std::vector<KeyFrame> unionInKeyFrameOrder(const std::vector<KeyFrame>& a, const std::vector<KeyFrame>& b) {
    s_set<KeyFrame> both(a.begin(), a.end());
    both.insert(b.begin(), b.end());
    return {both.begin(), both.end()};
}

// The failed attempts best first: more inliers, then the smaller mean squared inlier error.
void sortBestFirst(std::vector<PoseResult>& failed) {
    std::stable_sort(failed.begin(), failed.end(), [](const PoseResult& a, const PoseResult& b) {
        if (a.inlierCount != b.inlierCount) return a.inlierCount > b.inlierCount;
        return a.meanSquaredErrorInliers < b.meanSquaredErrorInliers;
    });
}

}  // namespace

Localizer::Localizer(bool lowPower) : configuration_(lowPower), trackerConfiguration_(false) {}

void Localizer::setLowPowerMode(bool lowPower) {
    configuration_ = LocalizerConfiguration(lowPower);
    trackerConfiguration_ = SlamDescriptorTrackerConfiguration(false);
}

Result3D Localizer::localize(const KeyFrame& keyFrame, const std::shared_ptr<MapCollection>& collection,
                             const ScaledSubImage<unsigned char>& mask, bool extended,
                             const std::optional<TooN::SE3<float>>& prior) {
    Result3D result;
    Features features = keyFrame.getFeaturePointsFiltered(mask, false);
    // Classification answers 0 for a collection without maps, which has no map 0 to search.
    result.mapIndex = collection && !collection->empty() ? collection->classifyAgainstCollection(features) : -1;
    if (result.mapIndex < 0 || static_cast<std::size_t>(result.mapIndex) >= (collection ? collection->size() : 0)) {
        result.mapIndex = -1;
        diagnosticText_ = kNothingFound;
    } else {
        diagnosticText_.clear();
        const Features frameFeatures = features;
        const Map& map = (*collection)[result.mapIndex];
        result.found = findBestCandidate(keyFrame, mask, features, *collection, result, prior, extended) &&
                       confirmPose(keyFrame, result.pose, frameFeatures, map);
        if (result.found) {
            // Last, the check every tracked frame passes, made by a tracker started here: the
            // stages above judge their own matches, and a pose that fits them may be one no
            // tracker holds. On the turn back to a room mapped from two key frames, finds a sixth
            // of the scene's depth off passed them, which the tracker's own points moved 3 % and
            // more (and the tracker dropped a frame later).
            const TrackedCheck tracked = trackedCheck(keyFrame, result.pose, map, extended);
            result.found = tracked.holds();
        }
        // The tracker that starts from this pose judges it on this picture, which it may never
        // see itself: the camera moves on while the relocaliser runs.
        if (result.found && !keyFrame->levels.empty()) {
            const BaseLayer<unsigned char>& level0 = keyFrame.getLevel(0).im;
            if (level0.data != nullptr && level0.width > 0 && level0.height > 0 && level0.channels == 1) {
                // A copy of its own: the tracker may run after the frame and its buffers are gone.
                auto picture = std::make_shared<Image<unsigned char>>();
                picture->resize(level0.width, level0.height, level0.data, level0.stride, FrameColorSpaceGreyscale);
                result.foundOn = std::move(picture);
            }
        }
    }
    result.runTime = 0;
    return result;
}

bool Localizer::findBestCandidate(const KeyFrame& keyFrame, const ScaledSubImage<unsigned char>& region,
                                  Features& features, MapCollection& collection, Result3D& result,
                                  const std::optional<TooN::SE3<float>>& prior, bool extended) {
    const Map& map = collection[result.mapIndex];
    const MapReader reader(map);
    if (!reader.isGood() || reader.getPoints().empty() || reader.getKeyFrames().empty()) return false;
    const LocalizerConfiguration& c = configuration_;
    std::ostringstream log;

    // Poses are judged by the map's support against the frame's features as classified, also
    // after the crop below has narrowed the features the matching uses.
    const Features frameFeatures = features;
    const Verification verification{frameFeatures, map};
    Accepted accepted;

    // Step 1: the key frames that saw a similar view.
    std::vector<KeyFrame> candidates;
    std::vector<PoseResult> failed;
    if (!prior) {
        const std::vector<Match> forestMatches = reader.matchAgainstMapPoints(
            features, static_cast<float>(c.RATIO_MATCHING_FOREST), c.THRESHOLD_MATCHING_FOREST);
        log << "matchAgainstMapPoints: " << forestMatches.size() << "\n";
        if (forestMatches.size() < static_cast<std::size_t>(std::max(c.MIN_MATCHES_POSE, 0))) return false;
        candidates = createHistogram(forestMatches, result.pose, map);
        if (candidates.empty()) return false;
        result.matchCount = static_cast<std::int32_t>(forestMatches.size());
        if (extended) {
            // An extended map is followed beyond the object: the forest's matches over the whole
            // map may already pin the pose down. That pose competes with the candidates' below:
            // from the best-voted key frame alone it may have settled in a wrong minimum.
            PoseResult first =
                computePoseBasedOnMatchesBaal(keyFrame, features, forestMatches, result.pose, reader.getPoints());
            if (first.inlierCount > c.MIN_INLIERS_POSE_FIRST_PASS)
                compete(keyFrame, reader.getPoints(), forestMatches, features, first, verification, accepted);
            else
                failed.push_back(std::move(first));
        }
        cropPointsInCurrentFrame(keyFrame, region, forestMatches, features);
    } else {
        candidates = candidatesNearPose(*prior, map);
    }

    // Step 2: the candidates' measurements against the frame.
    std::vector<MapPoint> mapPoints;
    const std::vector<Match> matches = calculateMatchesWithHistogram(candidates, features, mapPoints, map);
    log << "calculateMatchesWithHistogram: " << matches.size() << "\n";
    result.matchCount = static_cast<std::int32_t>(matches.size());
    // A frame without features has no share of matches (rather than 0 / 0).
    result.matchRatio =
        features.empty() ? 0.0f : static_cast<float>(matches.size()) / static_cast<float>(features.size());
    if (matches.size() < static_cast<std::size_t>(std::max(c.MIN_MATCHES_POSE, 0))) {
        // The extended pose needs no histogram matches.
        if (!accepted.any) return false;
        result.pose = accepted.pose.pose;
        result.inlierRatio = static_cast<float>(accepted.pose.inlierRatio);
        return true;
    }
    diagnosticText_ = log.str();

    // Step 3: poses started at every candidate (each start may settle in a minimum of its own:
    // the best fit wins, not the first to pass), then, when none passed, at the EPnP pose of the
    // matches.
    attemptPoses(keyFrame, features, matches, candidates, mapPoints, verification, accepted, failed);
    if (!accepted.any) {
        std::vector<KeyFrame> epnpPose;
        computePoseEpnp(keyFrame, features, matches, epnpPose, mapPoints);
        attemptPoses(keyFrame, features, matches, epnpPose, mapPoints, verification, accepted, failed);
    }
    if (accepted.any) {
        result.pose = accepted.pose.pose;
        result.inlierRatio = static_cast<float>(accepted.pose.inlierRatio);
        return true;
    }

    // Step 4: the best failed attempt, held to the lower second-pass threshold.
    if (failed.empty()) return false;
    sortBestFirst(failed);
    const PoseResult chosen = mirroredIfSupported(keyFrame, mapPoints, matches, features, failed.front(), verification);
    result.inlierRatio = static_cast<float>(chosen.inlierRatio);
    result.pose = chosen.pose;
    return chosen.inlierCount > c.MIN_INLIERS_POSE_SECOND_PASS;
}

std::vector<KeyFrame> Localizer::candidatesNearPose(const TooN::SE3<float>& prior, const Map& map) const {
    const MapReader reader(map);
    const std::size_t n = std::max<std::size_t>(reader.getKeyFrames().size() / 10, 10);
    const std::vector<KeyFrame> closest = reader.getClosestKeyFrames(prior, n);
    if (closest.empty()) return {};
    return unionInKeyFrameOrder(closest, reader.getCoVisibleKeyFrames(closest.front(), n, false));
}

void Localizer::attemptPoses(const KeyFrame& keyFrame, const Features& features, const std::vector<Match>& matches,
                             const std::vector<KeyFrame>& candidates, const std::vector<MapPoint>& mapPoints,
                             const Verification& verification, Accepted& accepted, std::vector<PoseResult>& failed) {
    // The attempts refine one cost over one set of matches: the cheapest passing one is the
    // best fit of them all (the first to pass may be a minimum that fits a cluster of matches).
    std::optional<PoseResult> best;
    for (const KeyFrame& candidate : candidates) {
        TooN::SE3<float> pose = candidate.getCamFromWorld();
        PoseResult attempt = computePoseBasedOnMatchesBaal(keyFrame, features, matches, pose, mapPoints);
        if (attempt.inlierCount <= configuration_.MIN_INLIERS_POSE_FIRST_PASS)
            failed.push_back(std::move(attempt));
        else if (!best || attempt.finalCost < best->finalCost ||
                 (attempt.finalCost == best->finalCost && attempt.inlierCount > best->inlierCount))
            best = std::move(attempt);
    }
    if (best) compete(keyFrame, mapPoints, matches, features, *best, verification, accepted);
}

PoseResult Localizer::mirroredIfSupported(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints,
                                          const std::vector<Match>& matches, const Features& features,
                                          const PoseResult& first, const Verification& verification,
                                          std::size_t* support) {
    PoseResult chosen = secondPose(keyFrame, mapPoints, matches, features, first);
    const auto supportOf = [&](const PoseResult& r) {
        return poseSupport(keyFrame, r.pose, verification.frameFeatures, verification.map, false);
    };
    std::size_t chosenSupport = supportOf(chosen);
    // The mirror was chosen for its lower cost, which sums the loss of every match: with few
    // inliers the outliers decide it. The whole map, projected, says which of the two it shows.
    if (chosen.finalCost != first.finalCost || chosen.inlierCount != first.inlierCount) {
        const std::size_t firstSupport = supportOf(first);
        if (firstSupport > chosenSupport) {
            chosen = first;
            chosenSupport = firstSupport;
        }
    }
    if (support) *support = chosenSupport;
    return chosen;
}

void Localizer::compete(const KeyFrame& keyFrame, const std::vector<MapPoint>& mapPoints,
                        const std::vector<Match>& matches, const Features& features, const PoseResult& attempt,
                        const Verification& verification, Accepted& accepted) {
    std::size_t support = 0;
    PoseResult chosen = mirroredIfSupported(keyFrame, mapPoints, matches, features, attempt, verification, &support);
    if (accepted.any && (support < accepted.support ||
                         (support == accepted.support && !(chosen.finalCost < accepted.pose.finalCost))))
        return;
    accepted.pose = std::move(chosen);
    accepted.support = support;
    accepted.any = true;
}

}  // namespace ostrel
