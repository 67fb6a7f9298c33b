// Nearest train row per query row over precomputed candidate lists, and nearest frame feature
// per descriptor row.
#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vision/compute/hamming/hamming_kernels.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {

namespace {

using cmp::kernels::HammingPath;

// Rows measured per kernel call.
constexpr int kChunk = 64;

struct Nearest {
    int index = -1;
    float best = FLT_MAX;
    float second = FLT_MAX;

    void offer(int row, float d) {
        if (d < best) {
            second = best;
            best = d;
            index = row;
        } else if (d < second) {
            second = d;
        }
    }
};

std::int64_t rowBytes(const Layer<unsigned char>& layer) { return std::int64_t{layer.width} * layer.channels; }

class RowMatcher {
public:
    RowMatcher(const Layer<unsigned char>& query, const Layer<unsigned char>& train)
        : query_(query),
          train_(train),
          bytes_(query.width == 32 ? 32 : 64),
          path_(bytes_ == 32 ? cmp::kernels::bestHammingPath256() : cmp::kernels::bestHammingPath512()),
          queryStride_(std::ptrdiff_t{query.stride} * query.channels),
          trainStride_(std::ptrdiff_t{train.stride} * train.channels) {}

    // Whether both tables hold rows of the selected length.
    bool usable() const {
        return query_.data != nullptr && train_.data != nullptr && rowBytes(query_) >= bytes_ &&
               rowBytes(train_) >= bytes_;
    }

    // The nearest of the candidate rows of query row r (every train row when `all`).
    Nearest nearest(int r, const std::vector<unsigned>* candidates) const {
        Nearest result;
        const unsigned char* descriptor = query_.data + queryStride_ * r;
        std::uint32_t distances[kChunk];
        if (candidates == nullptr) {
            const int trains = std::max(train_.height, 0);
            for (int first = 0; first < trains; first += kChunk) {
                const int count = std::min(kChunk, trains - first);
                path_.strided(descriptor, train_.data + trainStride_ * first, trainStride_, count, distances);
                for (int i = 0; i < count; ++i) result.offer(first + i, static_cast<float>(distances[i]));
            }
            return result;
        }
        const unsigned char* rows[kChunk];
        int indices[kChunk];
        const unsigned trainRows = static_cast<unsigned>(std::max(train_.height, 0));
        for (std::size_t c = 0; c < candidates->size();) {
            int count = 0;
            for (; c < candidates->size() && count < kChunk; ++c) {
                const unsigned t = (*candidates)[c];
                if (t >= trainRows) continue;
                rows[count] = train_.data + trainStride_ * static_cast<std::ptrdiff_t>(t);
                indices[count++] = static_cast<int>(t);
            }
            path_.gathered(descriptor, rows, count, distances);
            for (int i = 0; i < count; ++i) result.offer(indices[i], static_cast<float>(distances[i]));
        }
        return result;
    }

private:
    const Layer<unsigned char>& query_;
    const Layer<unsigned char>& train_;
    int bytes_;
    const HammingPath& path_;
    std::ptrdiff_t queryStride_;
    std::ptrdiff_t trainStride_;
};

void visit(const RowMatcher& matcher, int r, const std::vector<std::vector<unsigned>>& candidates, std::size_t list,
           float maxDistance, float ratio, std::vector<Match>& out) {
    const std::vector<unsigned>* rows = nullptr;
    if (!candidates.empty()) {
        if (list >= candidates.size()) return;
        rows = &candidates[list];
    }
    const Nearest n = matcher.nearest(r, rows);
    if (n.best < maxDistance && n.best / n.second < ratio) out.push_back(Match{r, n.index, n.best, FLT_MAX});
}

// The frame features' descriptors packed into rows of `bytes`, so that a descriptor row is
// measured against many features per kernel call. A feature without a descriptor of that length
// (or a null one) keeps a zero row and is marked unusable. The storage is the thread's own and
// is kept between calls.
class PackedFeatures {
public:
    PackedFeatures(const std::vector<std::shared_ptr<FeaturePoint>>& features, int bytes) : bytes_(bytes) {
        thread_local Scratch scratch;
        scratch_ = &scratch;
        const std::size_t count = features.size();
        scratch.rows.assign(count * static_cast<std::size_t>(bytes), 0);
        scratch.usable.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const FeaturePoint* feature = features[i].get();
            if (feature == nullptr || feature->descriptor.size() < static_cast<std::size_t>(bytes)) continue;
            std::memcpy(scratch.rows.data() + i * static_cast<std::size_t>(bytes), feature->descriptor.data(),
                        static_cast<std::size_t>(bytes));
            scratch.usable[i] = 1;
        }
    }

    int count() const { return static_cast<int>(scratch_->usable.size()); }
    bool usable(int i) const { return scratch_->usable[static_cast<std::size_t>(i)] != 0; }
    const unsigned char* row(int i) const { return scratch_->rows.data() + std::ptrdiff_t{bytes_} * i; }
    std::ptrdiff_t stride() const { return bytes_; }

private:
    struct Scratch {
        std::vector<unsigned char> rows;
        std::vector<unsigned char> usable;
    };
    int bytes_;
    Scratch* scratch_;
};

// The nearest usable feature of one descriptor row: over every feature, or over the listed ones
// (indices outside the features are passed over).
Nearest nearestFeature(const HammingPath& path, const unsigned char* descriptor, const PackedFeatures& packed,
                       const std::vector<int>* candidates) {
    Nearest result;
    std::uint32_t distances[kChunk];
    if (candidates == nullptr) {
        for (int first = 0; first < packed.count(); first += kChunk) {
            const int count = std::min(kChunk, packed.count() - first);
            path.strided(descriptor, packed.row(first), packed.stride(), count, distances);
            // Most chunks hold nothing nearer than the second best so far: one pass for their
            // minimum (which vectorises) spares the offers.
            std::uint32_t nearest = UINT32_MAX;
            for (int i = 0; i < count; ++i) nearest = std::min(nearest, distances[i]);
            if (static_cast<float>(nearest) >= result.second) continue;
            for (int i = 0; i < count; ++i)
                if (packed.usable(first + i)) result.offer(first + i, static_cast<float>(distances[i]));
        }
        return result;
    }
    const unsigned char* rows[kChunk];
    int indices[kChunk];
    for (std::size_t c = 0; c < candidates->size();) {
        int count = 0;
        for (; c < candidates->size() && count < kChunk; ++c) {
            const int j = (*candidates)[c];
            if (j < 0 || j >= packed.count() || !packed.usable(j)) continue;
            rows[count] = packed.row(j);
            indices[count++] = j;
        }
        path.gathered(descriptor, rows, count, distances);
        for (int i = 0; i < count; ++i) result.offer(indices[i], static_cast<float>(distances[i]));
    }
    return result;
}

}  // namespace

bool SpatialKNNMatcher::candidateMatch(const Layer<unsigned char>& descriptors,
                                       const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                       std::vector<Match>& out, float maxDistance, float maxRatio,
                                       const std::vector<std::vector<int>>& candidates) const {
    const int rows = std::max(descriptors.height, 0);
    out.reserve(out.size() + static_cast<std::size_t>(rows));
    const int bytes = descriptors.width == 32 ? 32 : 64;
    if (descriptors.data == nullptr || rowBytes(descriptors) < bytes || rows == 0) return true;
    const HammingPath& path = bytes == 32 ? cmp::kernels::bestHammingPath256() : cmp::kernels::bestHammingPath512();
    const PackedFeatures packed(features, bytes);
    const std::ptrdiff_t stride = std::ptrdiff_t{descriptors.stride} * descriptors.channels;
    for (int r = 0; r < rows; ++r) {
        const std::vector<int>* list = nullptr;
        if (!candidates.empty()) {
            if (static_cast<std::size_t>(r) >= candidates.size()) break;
            list = &candidates[static_cast<std::size_t>(r)];
        }
        const Nearest n = nearestFeature(path, descriptors.data + stride * r, packed, list);
        if (n.index < 0) continue;
        const float ratio = n.best / n.second;
        if (n.best <= maxDistance && ratio <= maxRatio) out.push_back(Match{r, n.index, n.best, ratio});
    }
    return true;
}

bool SpatialKNNMatcher::candidateMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train,
                                       std::vector<Match>& out, float maxDistance, float ratio,
                                       const std::vector<std::vector<unsigned>>& candidates) const {
    const RowMatcher matcher(query, train);
    if (!matcher.usable()) return true;
    for (int r = 0; r < query.height; ++r)
        visit(matcher, r, candidates, static_cast<std::size_t>(r), maxDistance, ratio, out);
    return true;
}

bool SpatialKNNMatcher::candidateMatch(const Layer<unsigned char>& query, const Layer<unsigned char>& train,
                                       float maxDistance, float ratio, std::vector<Match>& out,
                                       const std::vector<std::vector<unsigned>>& candidates,
                                       const std::vector<int>& queryRows) const {
    const RowMatcher matcher(query, train);
    if (!matcher.usable()) return true;
    if (queryRows.empty()) {
        for (int r = 0; r < query.height; ++r)
            visit(matcher, r, candidates, static_cast<std::size_t>(r), maxDistance, ratio, out);
        return true;
    }
    for (std::size_t i = 0; i < queryRows.size(); ++i) {
        const int r = queryRows[i];
        if (r < 0 || r >= query.height) continue;
        visit(matcher, r, candidates, i, maxDistance, ratio, out);
    }
    return true;
}

}  // namespace ostrel
