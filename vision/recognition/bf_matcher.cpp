#include "vision/recognition/bf_matcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/recognition/two_nearest.h"

namespace ostrel {

namespace {

using cmp::kernels::HammingPath;

// Rows measured per kernel call: the distances fit on the stack and the call is amortised.
constexpr int kChunk = 64;

constexpr auto offer = offerTwoNearest;

int descriptorBytes(int length) { return length == 32 ? 32 : 64; }

const HammingPath& pathFor(int bytes) {
    return bytes == 32 ? cmp::kernels::bestHammingPath256() : cmp::kernels::bestHammingPath512();
}

std::int64_t rowBytes(const Layer<unsigned char>& layer) {
    return std::int64_t{layer.width} * layer.channels;
}

// The feature point's descriptor when it holds at least `bytes` bytes, else null.
const unsigned char* descriptorOf(const FeaturePoint* point, std::size_t bytes) {
    if (point == nullptr || point->descriptor.size() < bytes) return nullptr;
    return point->descriptor.data();
}

// Lists of at least two records, as the feature-point matchers start from.
void prepareLists(std::vector<std::vector<Match>>& out, std::size_t count) {
    out.resize(count, std::vector<Match>(2));
    for (std::vector<Match>& list : out)
        if (list.size() < 2) list.resize(2);
}

}  // namespace

bool BFMatcher::knnMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train,
                         std::vector<std::vector<Match>>& out, int k) const {
    const int queries = std::max(query.height, 0);
    const int trains = std::max(train.height, 0);
    const int bytes = descriptorBytes(query.width);
    if (queries > 0 && trains > 0 && (rowBytes(query) < bytes || rowBytes(train) < bytes)) return false;

    const HammingPath& path = pathFor(bytes);
    const std::ptrdiff_t queryStride = std::ptrdiff_t{query.stride} * query.channels;
    const std::ptrdiff_t trainStride = std::ptrdiff_t{train.stride} * train.channels;
    const std::size_t listSize = static_cast<std::size_t>(std::max(k, 0));
    out.reserve(out.size() + static_cast<std::size_t>(queries));
    std::uint32_t distances[kChunk];
    for (int r = 0; r < queries; ++r) {
        Match best, second;
        const unsigned char* descriptor = query.data + queryStride * r;
        for (int first = 0; first < trains; first += kChunk) {
            const int count = std::min(kChunk, trains - first);
            path.strided(descriptor, train.data + trainStride * first, trainStride, count, distances);
            for (int i = 0; i < count; ++i) offer(best, second, r, first + i, static_cast<float>(distances[i]));
        }
        std::vector<Match>& list = out.emplace_back(listSize);
        if (listSize > 0) list[0] = best;
        if (listSize > 1) list[1] = second;
    }
    return true;
}

bool BFMatcher::knnMatch(const std::vector<FeaturePoint>& queries,
                         const std::vector<std::shared_ptr<FeaturePoint>>& train, const std::vector<int>& candidates,
                         std::vector<std::vector<Match>>& out) const {
    if (queries.empty()) return true;
    const int bytes = descriptorBytes(queries[0].descriptorSize);
    const HammingPath& path = pathFor(bytes);
    prepareLists(out, queries.size());

    // Candidates outer, queries inner: a chunk of train descriptors is resolved once and stays in
    // cache while every query is measured against it; each query still sees its candidates in
    // increasing order.
    const unsigned char* rows[kChunk];
    int positions[kChunk];
    std::uint32_t distances[kChunk];
    const int candidateCount = static_cast<int>(candidates.size());
    for (int c = 0; c < candidateCount;) {
        int count = 0;
        for (; c < candidateCount && count < kChunk; ++c) {
            const int index = candidates[static_cast<std::size_t>(c)];
            if (index < 0 || static_cast<std::size_t>(index) >= train.size()) continue;
            const unsigned char* row = descriptorOf(train[static_cast<std::size_t>(index)].get(), bytes);
            if (row == nullptr) continue;
            rows[count] = row;
            positions[count++] = c;
        }
        for (std::size_t q = 0; q < queries.size(); ++q) {
            const unsigned char* descriptor = descriptorOf(&queries[q], bytes);
            if (descriptor == nullptr) continue;
            path.gathered(descriptor, rows, count, distances);
            Match& best = out[q][0];
            Match& second = out[q][1];
            for (int i = 0; i < count; ++i)
                offer(best, second, static_cast<int>(q), positions[i], static_cast<float>(distances[i]));
        }
    }
    return true;
}

bool BFMatcher::knnMatch(const std::vector<FeaturePoint>& queries,
                         const std::vector<std::shared_ptr<FeaturePoint>>& train, const std::vector<int>& candidates,
                         const std::vector<std::vector<int>>& perQuery, std::vector<std::vector<Match>>& out) const {
    if (queries.empty()) return true;
    const int bytes = descriptorBytes(queries[0].descriptorSize);
    const HammingPath& path = pathFor(bytes);
    prepareLists(out, perQuery.size());

    const unsigned char* rows[kChunk];
    int positions[kChunk];
    std::uint32_t distances[kChunk];
    const std::size_t lists = std::min(perQuery.size(), queries.size());
    for (std::size_t q = 0; q < lists; ++q) {
        const unsigned char* descriptor = descriptorOf(&queries[q], bytes);
        if (descriptor == nullptr) continue;
        const std::vector<int>& entries = perQuery[q];
        Match& best = out[q][0];
        Match& second = out[q][1];
        for (std::size_t e = 0; e < entries.size();) {
            int count = 0;
            for (; e < entries.size() && count < kChunk; ++e) {
                const int position = entries[e];
                if (position < 0 || static_cast<std::size_t>(position) >= candidates.size()) continue;
                const int index = candidates[static_cast<std::size_t>(position)];
                if (index < 0 || static_cast<std::size_t>(index) >= train.size()) continue;
                const unsigned char* row = descriptorOf(train[static_cast<std::size_t>(index)].get(), bytes);
                if (row == nullptr) continue;
                rows[count] = row;
                positions[count++] = position;
            }
            path.gathered(descriptor, rows, count, distances);
            for (int i = 0; i < count; ++i)
                offer(best, second, static_cast<int>(q), positions[i], static_cast<float>(distances[i]));
        }
    }
    return true;
}

}  // namespace ostrel
