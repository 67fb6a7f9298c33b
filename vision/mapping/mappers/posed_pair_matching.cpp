#include "vision/mapping/mappers/posed_pair_matching.h"

#include <algorithm>
#include <cmath>

#include "vision/base/match.h"
#include "vision/mapping/mappers/map_records.h"
#include "vision/mapping/mappers/point_triangulation.h"
#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {

namespace {

// The key frame's features with a descriptor of `bytes` bytes, and their normalised image
// coordinates.
struct FeatureSet {
    std::vector<const FeaturePoint*> features;
    std::vector<int> indices;  // into featurePoints
    std::vector<TooN::Vector<2, float>> normalised;
};

FeatureSet featureSet(const KeyFrame& keyFrame, const std::vector<bool>* skip, int bytes) {
    FeatureSet set;
    const auto& all = keyFrame->featurePoints;
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const FeaturePoint* f = all[i].get();
        if (f == nullptr || static_cast<int>(f->descriptor.size()) != bytes) continue;
        if (skip != nullptr && i < skip->size() && (*skip)[i]) continue;
        TooN::Vector<2, float> n;
        if (!camera.unprojectPt(f->coordsPixel, n)) continue;
        set.features.push_back(f);
        set.indices.push_back(static_cast<int>(i));
        set.normalised.push_back(n);
    }
    return set;
}

// For each feature of `from`, the features of `to` within the limit of its epipolar line in
// `to`: the essential matrix [t]x R of `to` relative to `from`, distances in normalised
// coordinates against the limit over `to`'s focal length.
std::vector<std::vector<unsigned>> epipolarCandidates(const FeatureSet& from, const KeyFrame& fromFrame,
                                                      const FeatureSet& to, const KeyFrame& toFrame, float pixels) {
    const TooN::SE3<float> relative = toFrame.getCamFromWorld() * fromFrame.getCamFromWorld().inverse();
    const TooN::Matrix<3, 3, float> R = relative.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = relative.get_translation();
    TooN::Matrix<3, 3, float> tx = TooN::Zeros;
    tx(0, 1) = -t[2];
    tx(0, 2) = t[1];
    tx(1, 0) = t[2];
    tx(1, 2) = -t[0];
    tx(2, 0) = -t[1];
    tx(2, 1) = t[0];
    const TooN::Matrix<3, 3, float> E = tx * R;
    const float focal = std::max(toFrame->cameraModel.focalLength[0], 1e-6f);
    const std::size_t m = to.features.size();
    std::vector<float> limit(m);
    float maxLimit = 0.0f, minX = 0.0f, maxX = 0.0f;
    for (std::size_t j = 0; j < m; ++j) {
        limit[j] = pixels * levelScaleFactors(toFrame, to.features[j]->level)[0] / focal;
        maxLimit = std::max(maxLimit, limit[j]);
        minX = j == 0 ? to.normalised[j][0] : std::min(minX, to.normalised[j][0]);
        maxX = j == 0 ? to.normalised[j][0] : std::max(maxX, to.normalised[j][0]);
    }
    // Vertical strips of the target features, each sorted by y: a line crosses a strip within a
    // y range, so only the features in that range (widened by the largest limit) are tested.
    struct Entry {
        float y;
        unsigned index;
    };
    const int stripCount = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(m)) / 2.0), 1, 64);
    const float width = maxX > minX ? (maxX - minX) / static_cast<float>(stripCount) : 1.0f;
    std::vector<std::vector<Entry>> strips(static_cast<std::size_t>(stripCount));
    for (std::size_t j = 0; j < m; ++j) {
        const int s = std::clamp(static_cast<int>((to.normalised[j][0] - minX) / width), 0, stripCount - 1);
        strips[static_cast<std::size_t>(s)].push_back(Entry{to.normalised[j][1], static_cast<unsigned>(j)});
    }
    for (auto& strip : strips) {
        std::sort(strip.begin(), strip.end(), [](const Entry& p, const Entry& q) { return p.y < q.y; });
    }
    const auto byY = [](const Entry& e, float y) { return e.y < y; };

    std::vector<std::vector<unsigned>> candidates(from.features.size());
    for (std::size_t i = 0; i < from.features.size(); ++i) {
        const TooN::Vector<3, float> l = E * TooN::makeVector(from.normalised[i][0], from.normalised[i][1], 1.0f);
        const float norm = std::sqrt(l[0] * l[0] + l[1] * l[1]);
        if (!(norm > 0.0f)) continue;  // no baseline: no epipolar line
        const float a = l[0] / norm, b = l[1] / norm, c = l[2] / norm;
        std::vector<unsigned>& list = candidates[i];
        const auto test = [&](const Entry& e) {
            const std::size_t j = e.index;
            if (std::fabs(a * to.normalised[j][0] + b * e.y + c) <= limit[j]) list.push_back(e.index);
        };
        for (int s = 0; s < stripCount; ++s) {
            const std::vector<Entry>& strip = strips[static_cast<std::size_t>(s)];
            if (strip.empty()) continue;
            if (std::fabs(b) < 1e-3f) {  // a line along the strips: every feature is tested
                for (const Entry& e : strip) test(e);
                continue;
            }
            const float x0 = minX + width * static_cast<float>(s), x1 = x0 + width;
            const float y0 = -(a * x0 + c) / b, y1 = -(a * x1 + c) / b;
            const float margin = maxLimit / std::fabs(b) * 1.001f + 1e-6f;
            const float low = std::min(y0, y1) - margin, high = std::max(y0, y1) + margin;
            for (auto e = std::lower_bound(strip.begin(), strip.end(), low, byY); e != strip.end() && e->y <= high; ++e)
                test(*e);
        }
        // In index order, as a plain scan would give them: ties of the matcher go the same way.
        std::sort(list.begin(), list.end());
    }
    return candidates;
}

double squaredLimit(const KeyFrame& keyFrame, int level, const PosedMatchSettings& settings) {
    const double s = levelScaleFactors(keyFrame, level)[0];
    return settings.reprojectionPixels * settings.reprojectionPixels * s * s;
}

}  // namespace

std::vector<PosedMatch> matchPosedPair(const KeyFrame& first, const KeyFrame& second,
                                       const PosedMatchSettings& settings, const std::vector<bool>* skipFirst) {
    std::vector<PosedMatch> out;
    if (first.get() == nullptr || second.get() == nullptr) return out;
    const auto& features = first->featurePoints;
    const auto firstFeature = std::find_if(features.begin(), features.end(), [](const auto& f) { return f != nullptr; });
    if (firstFeature == features.end()) return out;
    const int bytes = static_cast<int>((*firstFeature)->descriptor.size());
    if (bytes <= 0) return out;
    const FeatureSet mine = featureSet(first, skipFirst, bytes);
    const FeatureSet theirs = featureSet(second, nullptr, bytes);
    if (mine.features.empty() || theirs.features.empty()) return out;

    std::vector<Match> matches;
    SpatialKNNMatcher().candidateMatch(descriptorRows(mine.features, bytes), descriptorRows(theirs.features, bytes),
                                       matches, settings.maxDistance, settings.ratio,
                                       epipolarCandidates(mine, first, theirs, second, settings.epipolarPixels));
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.distance < b.distance; });
    std::vector<bool> usedMine(mine.features.size(), false), usedTheirs(theirs.features.size(), false);
    for (const Match& match : matches) {
        if (match.queryIdx < 0 || match.trainIdx < 0) continue;
        const auto q = static_cast<std::size_t>(match.queryIdx), r = static_cast<std::size_t>(match.trainIdx);
        if (q >= mine.features.size() || r >= theirs.features.size() || usedMine[q] || usedTheirs[r]) continue;
        usedMine[q] = usedTheirs[r] = true;
        out.push_back(PosedMatch{mine.indices[q], theirs.indices[r], match.distance});
    }
    return out;
}

bool reprojectsOnFeature(const KeyFrame& keyFrame, int feature, const TooN::Vector<3, double>& point,
                         const PosedMatchSettings& settings) {
    const FeaturePoint& f = *keyFrame->featurePoints[static_cast<std::size_t>(feature)];
    return squaredReprojectionError(keyFrame->cameraModel, keyFrame.getCamFromWorld(), point, f.coordsPixel) <=
           squaredLimit(keyFrame, f.level, settings);
}

std::optional<TooN::Vector<3, double>> triangulatePosedMatch(const KeyFrame& first, const KeyFrame& second,
                                                              const PosedMatch& match,
                                                              const PosedMatchSettings& settings, double* parallax) {
    const FeaturePoint& a = *first->featurePoints[static_cast<std::size_t>(match.first)];
    const FeaturePoint& b = *second->featurePoints[static_cast<std::size_t>(match.second)];
    const auto X = triangulateMidpoint(first->cameraModel, first.getCamFromWorld(), a.coordsPixel,
                                       second->cameraModel, second.getCamFromWorld(), b.coordsPixel);
    if (!X || !reprojectsOnFeature(first, match.first, *X, settings) ||
        !reprojectsOnFeature(second, match.second, *X, settings))
        return std::nullopt;
    const double angle = parallaxDegrees(first.getCamFromWorld(), second.getCamFromWorld(), *X);
    if (!(angle >= settings.minParallaxDegrees)) return std::nullopt;
    if (parallax != nullptr) *parallax = angle;
    return X;
}

}  // namespace ostrel
