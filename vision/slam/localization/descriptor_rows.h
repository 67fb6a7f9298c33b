#pragma once

// What the histogram stage and the support check share: map-side descriptors gathered into the
// rows of a matrix with their orientations, and the two filters their matches go through.
// Internal to the relocaliser.

#include <cstddef>
#include <memory>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/match.h"

namespace ostrel::localization {

// The descriptor length the relocaliser works with, from a descriptor of the map: 32 or 64
// bytes; 0 (nothing can be matched) for any other length.
int usableDescriptorWidth(std::size_t bytes);

// Map-side descriptors of one width, each with an orientation (degrees). The descriptors are
// referred to, not copied, until matrix() is built: they must stay alive and unchanged (under
// the map's reader guard) until then.
class DescriptorRows {
public:
    explicit DescriptorRows(int width) : width_(width) {}

    // false, adding nothing, for a descriptor of another length than the width (also every
    // descriptor when the width is 0), so that the caller keeps its own lists aligned.
    bool add(const std::vector<unsigned char>& descriptor, float orientation);

    std::size_t size() const { return descriptors_.size(); }
    const std::vector<float>& orientations() const { return orientations_; }
    // One row per descriptor added, in order; no rows when nothing was added.
    Layer<unsigned char> matrix() const;

private:
    int width_;
    std::vector<const std::vector<unsigned char>*> descriptors_;
    std::vector<float> orientations_;
};

// The matches (first index a row, second a feature) whose orientation change lies in the most
// populated window of 360 / 7 degrees; every match when all row orientations are exactly 0.
std::vector<Match> keepDominantOrientation(const std::vector<Match>& matches, const std::vector<float>& orientations,
                                           const std::vector<std::shared_ptr<FeaturePoint>>& features);

// Of the matches that name one feature, the one of least distance (of equal ones, the later);
// the others are dropped, the order kept.
std::vector<Match> dropDuplicateFeatureMatches(const std::vector<Match>& matches);

}  // namespace ostrel::localization
