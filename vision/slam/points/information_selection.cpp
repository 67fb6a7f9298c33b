// Selection by information: the points whose image motion tells most about the six pose
// parameters, chosen greedily against what the points taken so far already tell.
#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <cmath>
#include <cstdio>
#include <vector>

#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {

namespace {

using Points = SDTrackingPointSelector::Points;
using Vector6 = Eigen::Matrix<double, 6, 1>;
using Matrix6 = Eigen::Matrix<double, 6, 6>;

// What one candidate adds: its gradient g (scaled per parameter once the total is known) and its
// weight w, so that its information is w g g^T.
struct Contribution {
    Vector6 gradient;
    double weight;
};

// g = 2x J0 + 2y J1 from the point's pose Jacobian at its projection (x, y), and the weight
// 1 / delta^2, delta the determinant of the derivative of the point's image coordinates in the
// current camera (relative to the reference key frame, N and t) with respect to its world x and
// y, minus one.
Contribution contributionOf(SDTrackingPoint& p, const TooN::Matrix<3, 3, float>& N, const TooN::Vector<3, float>& t) {
    p.calcJacobian();
    const double x = p.pixProjected[0], y = p.pixProjected[1];
    Contribution c;
    for (int i = 0; i < 6; ++i) c.gradient[i] = 2.0 * x * p.jacobian[0][i] + 2.0 * y * p.jacobian[1][i];
    const TooN::Vector<3, float> u = N * p.worldPos + t;
    const double X = u[0] / u[2], Y = u[1] / u[2];
    const double delta = ((N(0, 0) - X * N(2, 0)) * (N(1, 1) - Y * N(2, 1)) -
                          (N(0, 1) - X * N(2, 1)) * (N(1, 0) - Y * N(2, 0))) /
                             (static_cast<double>(u[2]) * u[2]) -
                         1.0;
    c.weight = 1.0 / (delta * delta);
    return c;
}

// Moves candidates[i] to the end of `out` and drops its contribution alike.
void take(Points& candidates, std::vector<Contribution>& contributions, std::size_t i, Points& out, Matrix6& A) {
    const Contribution& c = contributions[i];
    A += c.weight * c.gradient * c.gradient.transpose();
    out.push_back(std::move(candidates[i]));
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    contributions.erase(contributions.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

void SDTrackingPointSelector::selectPointsByInformation(const TooN::SE3<float>& pose) {
    Points fine, coarse;
    separateFineAndCoarse(selectedPoints, fine, coarse);
    Points coarseChosen, fineChosen;
    calcualteMostInformativePoints(coarse, 40, pose, coarseChosen, true);
    calcualteMostInformativePoints(fine, 40, pose, fineChosen, false);
    selectedPoints = std::move(coarseChosen);
    selectedPoints.insert(selectedPoints.end(), fineChosen.begin(), fineChosen.end());
}

void SDTrackingPointSelector::calcualteMostInformativePoints(Points& candidates, int count,
                                                              const TooN::SE3<float>& pose, Points& out, bool coarse) {
    out.clear();
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));

    // 1. The first n inliers go first; later inliers compete as candidates.
    Points rest;
    rest.reserve(candidates.size());
    for (std::shared_ptr<SDTrackingPoint>& p : candidates) {
        if (p->isInlier && out.size() < n) {
            out.push_back(std::move(p));
            continue;
        }
        if (p->isInlier) {
            p->trackedByKLT = false;
            p->found = false;
            p->isInlier = false;
        }
        rest.push_back(std::move(p));
    }
    candidates.swap(rest);

    // 2. Enough inliers, or too few fine ones to choose among.
    if (out.size() >= n) return;
    if (out.size() < static_cast<std::size_t>(0.75 * static_cast<double>(n)) && !coarse) {
        out.insert(out.end(), candidates.begin(), candidates.end());
        candidates.clear();
        std::printf("selecting all points for desc matching!\n");
        return;
    }
    // Without a reference key frame there is nothing to measure against.
    const s_set<KeyFrame> keyFrames = manager.getLocalKeyFrames();
    if (keyFrames.empty()) return;

    // 3. Each candidate's contribution and the total information T.
    const TooN::SE3<float>& reference = keyFrames.begin()->getCamFromWorld();
    const TooN::Matrix<3, 3, float> N =
        pose.get_rotation().get_matrix() * reference.get_rotation().get_matrix().T();
    const TooN::Vector<3, float> t = pose.get_translation() - N * reference.get_translation();
    std::vector<Contribution> contributions;
    contributions.reserve(candidates.size());
    Matrix6 total = Matrix6::Zero();
    for (const std::shared_ptr<SDTrackingPoint>& p : candidates) {
        contributions.push_back(contributionOf(*p, N, t));
        const Contribution& c = contributions.back();
        total += c.weight * c.gradient * c.gradient.transpose();
    }

    // 4. Scale every parameter by 1 / (sqrt(T_ii) + 1), so that no parameter's units dominate.
    Vector6 scale;
    for (int i = 0; i < 6; ++i) scale[i] = 1.0 / (std::sqrt(total(i, i)) + 1.0);
    for (Contribution& c : contributions) c.gradient = c.gradient.cwiseProduct(scale);

    // 5. Seeds: for each parameter, the candidate whose scaled gradient is largest in it.
    const std::size_t wanted = 2 * n;
    Matrix6 A = Matrix6::Zero();
    for (int i = 0; i < 6 && !candidates.empty() && out.size() < wanted; ++i) {
        std::size_t best = 0;
        for (std::size_t k = 1; k < contributions.size(); ++k)
            if (contributions[k].gradient[i] > contributions[best].gradient[i]) best = k;
        take(candidates, contributions, best, out, A);
    }

    // 6. Greedy picks by the information each candidate adds, w g A^-1 g^T. After the first, a
    // scan stops early at a new best below 0.75 of the previous pick: scores only fall as A
    // grows, so such a candidate is close enough to the best.
    double previousScore = 0.0;
    bool firstPick = true;
    while (!candidates.empty() && out.size() < wanted) {
        const Matrix6 C = A.ldlt().solve(Matrix6::Identity());
        std::size_t best = 0;
        double bestScore = 0.0;
        for (std::size_t k = 0; k < contributions.size(); ++k) {
            const Contribution& c = contributions[k];
            const double score = c.weight * c.gradient.dot(C * c.gradient);
            if (k == 0 || score > bestScore) {
                best = k;
                bestScore = score;
                if (!firstPick && score < 0.75 * previousScore) break;
            }
        }
        take(candidates, contributions, best, out, A);
        previousScore = bestScore;
        firstPick = false;
    }
}

}  // namespace ostrel
