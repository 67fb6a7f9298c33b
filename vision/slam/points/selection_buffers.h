#pragma once

// The working storage of the selector's passes, kept from one pass to the next so that a pass
// in the steady state allocates nothing. Internal to the selector; owned by it and used on its
// thread only.

#include <array>
#include <cstdint>
#include <vector>

#include "vision/slam/points/sd_tracking_point_selector.h"
#include "vision/slam/points/selection_order.h"

namespace ostrel {

namespace selection {

// What the writing of the marks sweeps down the mask with: the marks by their top and by their
// bottom row (the first of each row, and a row's next free slot while they are sorted), and per
// column of the mask how many marks cover it in the row at hand and whether any does (0xFF) or
// none (0).
struct MarkSweep {
    std::vector<int> firstStarting, firstEnding, nextSlot;
    std::vector<std::uint32_t> starting, ending;
    std::vector<std::int32_t> cover;
    std::vector<unsigned char> covered;
};

}  // namespace selection

struct SDTrackingPointSelector::Buffers {
    // The grid selection: the candidates of each level by rank, the flags that a candidate had
    // before the ranking walk rejected it (by position), the candidates outside the pyramid and
    // the grid rank of each point taken.
    std::array<selection::LazyOrder<selection::GridRank>, 4> levels;
    std::vector<std::uint8_t> savedFlags;
    std::vector<std::uint32_t> outsideThePyramid;
    std::vector<selection::Rank> taken;
    // The coarse/fine selection: each group by the tracking-score order.
    selection::LazyOrder<selection::RankAndPosition> coarse, fine;
    // The box and the marks: the coordinates of the selection and its marks on the mask.
    std::vector<float> xs, ys;
    std::vector<selection::Mark> marks;
    selection::MarkSweep sweep;
};

}  // namespace ostrel
