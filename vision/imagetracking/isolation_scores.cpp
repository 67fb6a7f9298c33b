#include "vision/imagetracking/isolation_scores.h"

#include <cmath>

namespace ostrel {

std::vector<double> isolationScores(const std::vector<InterestPoint>& keypoints, int maxLevel) {
    const std::size_t n = keypoints.size();
    std::vector<float> sums(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // sums[i] holds the terms of every j < i, in order; the terms of j > i follow here, and
        // each also goes to sums[j], whose terms of indices below i are all in.
        const float xi = keypoints[i].coordsNormed[0], yi = keypoints[i].coordsNormed[1];
        const bool scoredI = keypoints[i].level <= maxLevel;
        float sumI = sums[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool scoredJ = keypoints[j].level <= maxLevel;
            if (!scoredI && !scoredJ) continue;
            const float dx = xi - keypoints[j].coordsNormed[0], dy = yi - keypoints[j].coordsNormed[1];
            const float term = 1.0f - std::exp(-(dx * dx + dy * dy) / 0.125f);
            sumI += term;
            sums[j] += term;
        }
        sums[i] = sumI;
    }
    std::vector<double> scores(n, 0.0);
    if (n < 2) return scores;
    for (std::size_t i = 0; i < n; ++i) {
        if (keypoints[i].level <= maxLevel) scores[i] = static_cast<double>(sums[i]) / static_cast<double>(n - 1);
    }
    return scores;
}

}  // namespace ostrel
