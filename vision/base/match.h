#pragma once

#include <cfloat>
#include <cstdint>

namespace ostrel {

// One descriptor match between a query list and a searched (train) list. An index that is
// negative or not below its list's size makes the match invalid; consumers pass such matches
// over.
struct Match {
    std::int32_t queryIdx = -1;
    std::int32_t trainIdx = -1;
    float distance = FLT_MAX;
    float auxDistance = FLT_MAX;
};

static_assert(sizeof(Match) == 16);

}  // namespace ostrel
