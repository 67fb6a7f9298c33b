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
    std::vector<InterestPoint> mapSide(orientations.size());
    for (std::size_t i = 0; i < orientations.size(); ++i) mapSide[i].angle = orientations[i];
    std::vector<InterestPoint> frameSide(features.size());
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (features[i]) frameSide[i] = *features[i];
        // A feature that is not there has no orientation: its matches leave.
        else frameSide[i].angle = std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<Match> kept;
    ir_removeOutliers(mapSide, frameSide, matches, kept, true, kOrientationWindowDivisor);
    return kept;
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
