#pragma once

#include <memory>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/match.h"

namespace ostrel {

// Exhaustive nearest-neighbour matching of binary descriptors by Hamming distance. Every query
// gets a list of Match records holding its two nearest candidates: the best first, the second
// next; a list starts at default records, so a query with fewer than two candidates keeps
// defaults (indices -1, distance FLT_MAX) where nothing was found. Candidates are offered in
// increasing order and only a strictly smaller distance displaces a record, so among equal
// distances the earliest candidate stays ahead and a candidate equal to the second is dropped.
// `queryIdx` is the query's position, `trainIdx` as each form says; `auxDistance` is left as it
// is.
//
// 32-byte descriptors are compared over 256 bits, any other length over 512 bits (64 bytes).
//
// The matcher has no state: one instance serves any number of calls on any number of threads.
class BFMatcher {
public:
    // Appends one list of max(k, 0) records per query row to `out` (lists already there stay):
    // the nearest train row first, the second next, further records at their defaults.
    // `trainIdx` is the train row. Descriptor tables hold one descriptor per row in their first
    // `width` bytes; the query table's width selects the length.
    //
    // Returns false, and leaves `out` unchanged, when both tables have rows and a row of either
    // is shorter than the selected descriptor length.
    bool knnMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train,
                  std::vector<std::vector<Match>>& out, int k) const;

    // Compares every query with the train points train[candidates[c]]; `trainIdx` is the
    // position c in `candidates`. Unless `queries` is empty (then nothing happens), `out` is
    // resized to one list per query, new lists (and lists shorter than two) holding two
    // default records, and each list's first two records are the state the query's candidates
    // are offered to (callers pass an empty `out`). The descriptor size of queries[0] selects the length; a candidate whose
    // index is outside `train`, whose pointer is null or whose descriptor is shorter is passed
    // over, as is a query whose descriptor is shorter. Returns true.
    bool knnMatch(const std::vector<FeaturePoint>& queries, const std::vector<std::shared_ptr<FeaturePoint>>& train,
                  const std::vector<int>& candidates, std::vector<std::vector<Match>>& out) const;

    // As above, but query q is compared only with the candidates whose positions in
    // `candidates` perQuery[q] lists (in that order); `trainIdx` is that position. `out` gets one
    // list per entry of `perQuery`; positions outside `candidates`, and lists of queries that do
    // not exist, are passed over. Returns true.
    bool knnMatch(const std::vector<FeaturePoint>& queries, const std::vector<std::shared_ptr<FeaturePoint>>& train,
                  const std::vector<int>& candidates, const std::vector<std::vector<int>>& perQuery,
                  std::vector<std::vector<Match>>& out) const;
};

}  // namespace ostrel
