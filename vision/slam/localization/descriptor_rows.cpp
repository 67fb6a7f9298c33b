#include "vision/slam/localization/descriptor_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "vision/base/match_clustering.h"

namespace ostrel::localization {

namespace {
// The orientation histogram's window: 360 / 7 one-degree bins.
constexpr int kOrientationWindowDivisor = 7;

// Working lists of the orientation filter.
struct Scratch {
    std::vector<int> rowSlot, featureSlot;
    std::vector<InterestPoint> mapSide, frameSide;
    std::vector<Match> renumbered, kept;
};
}  // namespace

int usableDescriptorWidth(std::size_t bytes) { return bytes == 32 || bytes == 64 ? static_cast<int>(bytes) : 0; }

bool DescriptorRows::add(const std::vector<unsigned char>& descriptor, float orientation) {
    if (width_ == 0 || descriptor.size() != static_cast<std::size_t>(width_)) return false;
    descriptors_.push_back(&descriptor);
    orientations_.push_back(orientation);
    return true;
}

Layer<unsigned char> DescriptorRows::matrix() const {
    if (descriptors_.empty()) return {};
    Layer<unsigned char> rows(width_, static_cast<int>(descriptors_.size()), nullptr, FrameColorSpaceGreyscale);
    for (std::size_t i = 0; i < descriptors_.size(); ++i)
        std::memcpy(rows.ptr(0, static_cast<int>(i)), descriptors_[i]->data(), static_cast<std::size_t>(width_));
    return rows;
}

std::vector<Match> keepDominantOrientation(const std::vector<Match>& matches, const std::vector<float>& orientations,
                                           const std::vector<std::shared_ptr<FeaturePoint>>& features) {
    const bool anyOrientation =
        std::any_of(orientations.begin(), orientations.end(), [](float angle) { return angle != 0.0f; });
    if (!anyOrientation) return matches;

    // Only the rows and features that the matches name go into the histogram, numbered afresh:
    // a few hundred angles rather than thousands of rows. The lists are the thread's own and keep
    // their storage between calls, which spares fresh pages on every frame.
    thread_local Scratch scratch;
    std::vector<int>& rowSlot = scratch.rowSlot;
    std::vector<int>& featureSlot = scratch.featureSlot;
    std::vector<InterestPoint>& mapSide = scratch.mapSide;
    std::vector<InterestPoint>& frameSide = scratch.frameSide;
    std::vector<Match>& renumbered = scratch.renumbered;
    rowSlot.assign(orientations.size(), -1);
    featureSlot.assign(features.size(), -1);
    mapSide.clear();
    frameSide.clear();
    renumbered.clear();
    std::vector<Match>& kept = scratch.kept;
    kept.clear();
    for (const Match& match : matches) {
        Match local{-1, -1, match.distance, match.auxDistance};
        if (match.queryIdx >= 0 && static_cast<std::size_t>(match.queryIdx) < orientations.size()) {
            int& slot = rowSlot[static_cast<std::size_t>(match.queryIdx)];
            if (slot < 0) {
                slot = static_cast<int>(mapSide.size());
                mapSide.emplace_back().angle = orientations[static_cast<std::size_t>(match.queryIdx)];
            }
            local.queryIdx = slot;
        }
        if (match.trainIdx >= 0 && static_cast<std::size_t>(match.trainIdx) < features.size()) {
            int& slot = featureSlot[static_cast<std::size_t>(match.trainIdx)];
            if (slot < 0) {
                slot = static_cast<int>(frameSide.size());
                const FeaturePoint* feature = features[static_cast<std::size_t>(match.trainIdx)].get();
                // A feature that is not there has no orientation: its matches leave.
                frameSide.emplace_back().angle = feature ? feature->angle : std::numeric_limits<double>::quiet_NaN();
            }
            local.trainIdx = slot;
        }
        renumbered.push_back(local);
    }
    ir_removeOutliers(mapSide, frameSide, renumbered, kept, true, kOrientationWindowDivisor);

    // The kept matches are copies, in input order: walk both lists to give them their own indices back.
    std::vector<Match> result;
    result.reserve(kept.size());
    std::size_t next = 0;
    for (const Match& k : kept) {
        while (next < renumbered.size() && std::memcmp(&renumbered[next], &k, sizeof(Match)) != 0) ++next;
        if (next == renumbered.size()) break;
        result.push_back(matches[next++]);
    }
    return result;
}

std::vector<Match> dropDuplicateFeatureMatches(const std::vector<Match>& matches) {
    // Per feature, the position of the match that beats every other so far: a later match
    // beats an earlier one unless it is strictly farther.
    std::unordered_map<std::int32_t, std::size_t> survivor;
    survivor.reserve(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const auto [entry, inserted] = survivor.try_emplace(matches[i].trainIdx, i);
        if (!inserted && matches[i].distance <= matches[entry->second].distance) entry->second = i;
    }
    std::vector<Match> kept;
    kept.reserve(survivor.size());
    for (std::size_t i = 0; i < matches.size(); ++i)
        if (survivor[matches[i].trainIdx] == i) kept.push_back(matches[i]);
    return kept;
}

}  // namespace ostrel::localization
