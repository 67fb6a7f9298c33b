#pragma once

#include "vision/base/match.h"

namespace ostrel {

// Offers candidate (q, t, d) to the two nearest records of one query. Only a strictly smaller
// distance displaces a record: a tie with the second drops the candidate, a tie with the best
// makes it the second. Candidates offered in increasing order therefore keep the earliest of
// equal distances ahead.
inline void offerTwoNearest(Match& best, Match& second, int q, int t, float d) {
    if (second.distance <= d) return;
    if (best.distance > d) {
        second = best;
        best.queryIdx = q;
        best.trainIdx = t;
        best.distance = d;
        return;
    }
    second.queryIdx = q;
    second.trainIdx = t;
    second.distance = d;
}

}  // namespace ostrel
