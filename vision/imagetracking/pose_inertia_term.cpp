#include "vision/imagetracking/pose_inertia_term.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Poses further than this (translation relative to the mean's distance, rotation in radians) from
// the mean start to shorten the history.
constexpr float kTrimDistance = 0.01f;

struct Quaternion {
    float w, x, y, z;
};

// The unit quaternion of a rotation matrix (the largest of the four terms decides the branch).
Quaternion quaternionOf(const TooN::Matrix<3, 3, float>& m) {
    const float trace = m(0, 0) + m(1, 1) + m(2, 2);
    Quaternion q;
    if (trace > 0) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {0.25f * s, (m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s};
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
        q = {(m(2, 1) - m(1, 2)) / s, 0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(0, 2) + m(2, 0)) / s};
    } else if (m(1, 1) > m(2, 2)) {
        const float s = 2.0f * std::sqrt(1.0f + m(1, 1) - m(0, 0) - m(2, 2));
        q = {(m(0, 2) - m(2, 0)) / s, (m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(1, 2) + m(2, 1)) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + m(2, 2) - m(0, 0) - m(1, 1));
        q = {(m(1, 0) - m(0, 1)) / s, (m(0, 2) + m(2, 0)) / s, (m(1, 2) + m(2, 1)) / s, 0.25f * s};
    }
    return q;
}

}  // namespace

TooN::Matrix<3, 3, float> orthonormalRows(TooN::Matrix<3, 3, float> m) {
    m[0] /= TooN::norm(m[0]);
    m[1] -= (m[1] * m[0]) * m[0];
    m[1] /= TooN::norm(m[1]);
    m[2] -= (m[2] * m[0]) * m[0] + (m[2] * m[1]) * m[1];
    m[2] /= TooN::norm(m[2]);
    return m;
}

TooN::Vector<3, float> PoseInertiaTerm::rotationVector(const TooN::SO3<float>& rotation) {
    Quaternion q = quaternionOf(rotation.get_matrix());
    // q and -q are one rotation; the one with w >= 0 keeps the angle within ±pi.
    if (q.w < 0) q = {-q.w, -q.x, -q.y, -q.z};
    const float s2 = q.x * q.x + q.y * q.y + q.z * q.z;
    if (s2 <= 0) return TooN::makeVector(2 * q.x, 2 * q.y, 2 * q.z);
    const float s = std::sqrt(s2);
    const float k = 2.0f * std::atan2(s, q.w) / s;
    return TooN::makeVector(k * q.x, k * q.y, k * q.z);
}

void PoseInertiaTerm::initialize(const CameraModel_<float>& /*camera*/, const TooN::SE3<float>& /*pose*/) {
    poseHistory.clear();
    meanTranslation = TooN::Zeros;
    meanRotation = TooN::Zeros;
}

void PoseInertiaTerm::updateState(const TooN::SE3<float>& pose, const DemeterInterface::StateOptions* options) {
    if (const auto* own = dynamic_cast<const StateOptions*>(options)) termWeight = own->weight;
    statePose = pose;
    stateTranslation = pose.get_translation();
    stateRotation = rotationVector(pose.get_rotation());
}

bool PoseInertiaTerm::evaluateResidualsAndJacobians(std::vector<float>& residuals,
                                                    std::vector<TooN::Vector<6, float>>& jacobians,
                                                    std::vector<float>& squaredErrors) const {
    if (residuals.size() < 6 || jacobians.size() < 6 || squaredErrors.empty()) return false;
    const float a = 1.0f / (TooN::norm(meanTranslation) + 1e-6f);
    const TooN::Vector<3, float> translationResidual = a * (meanTranslation - stateTranslation);
    for (int i = 0; i < 3; ++i) {
        residuals[i] = translationResidual[i];
        jacobians[i] = TooN::Zeros;
        jacobians[i][i] = a;
    }
    if (useRotationMatrixResidual) {
        const TooN::Matrix<3, 3, float> q = orthonormalRows(TooN::SO3<float>(meanRotation).get_matrix());
        const TooN::Matrix<3, 3, float> p = q * statePose.get_rotation().get_matrix().T();
        const TooN::Vector<3, float> rotationResidual = -TooN::SO3<float>(p).ln();
        for (int i = 0; i < 3; ++i) {
            residuals[3 + i] = rotationResidual[i];
            jacobians[3 + i] = TooN::Zeros;
            for (int k = 0; k < 3; ++k) jacobians[3 + i][3 + k] = -p(i, k);
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            residuals[3 + i] = meanRotation[i] - stateRotation[i];
            jacobians[3 + i] = TooN::Zeros;
            jacobians[3 + i][3 + i] = 1.0f;
        }
    }
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i) sum += residuals[i] * residuals[i];
    squaredErrors[0] = sum;
    return true;
}

float PoseInertiaTerm::calculateSigma(EstimatorType, float, const std::vector<float>&) const { return 0.0f; }

float PoseInertiaTerm::calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float scale,
                                              std::vector<float>& weights) const {
    // Fewer than six residuals are no evaluation of this term: it costs nothing and weighs nothing.
    if (residuals.size() < 6) {
        std::fill(weights.begin(), weights.end(), 0.0f);
        return 0.0f;
    }
    float e = 0.0f;
    for (int i = 0; i < 6; ++i) e += residuals[i] * residuals[i];
    const RobustLossValue loss = robustLoss(type, e, scale);
    std::fill(weights.begin(), weights.end(), loss.weight * termWeight);
    return 0.5f * loss.rho * termWeight;
}

void PoseInertiaTerm::addPoseToHistory(const TooN::SE3<float>& pose) {
    const TooN::Vector<3, float> t = pose.get_translation();
    const TooN::Vector<3, float> r = rotationVector(pose.get_rotation());

    const float b = static_cast<float>((double(TooN::norm(meanTranslation)) + 1e-6) * 0.7071070075035095);
    const TooN::Vector<3, float> dt = (meanTranslation - t) / b;
    const TooN::Vector<3, float> dr = meanRotation - r;
    const float d = std::sqrt(dt * dt + dr * dr);
    if (d >= kTrimDistance) {
        int k = static_cast<int>(std::min((d - kTrimDistance) / 0.15f, 0.5f) * 20.0f);
        k = std::min<int>(k, static_cast<int>(poseHistory.size()));
        poseHistory.erase(poseHistory.begin(), poseHistory.begin() + k);
    }
    if (static_cast<int>(poseHistory.size()) >= kMaxHistory) poseHistory.erase(poseHistory.begin());

    TooN::Vector<6, float> entry;
    entry.slice<0, 3>() = t;
    entry.slice<3, 3>() = r;
    poseHistory.push_back(entry);
    recomputeMean();
}

void PoseInertiaTerm::recomputeMean() {
    const int n = static_cast<int>(poseHistory.size());
    const float base = (kMaxHistory - n) * 0.39f / kMaxHistory + 1.11f;
    TooN::Vector<6, float> sum = TooN::Zeros;
    float weightSum = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float weight = static_cast<float>(std::pow(double(base), double(21 - n + j)));
        sum += weight * poseHistory[j];
        weightSum += weight;
    }
    if (n > 0) {
        meanTranslation = sum.slice<0, 3>() / weightSum;
        meanRotation = sum.slice<3, 3>() / weightSum;
    }
    historyConfidence = n < 2 ? 0.0f : 0.05f + 0.95f * (n - 2) / 18.0f;
}

}  // namespace ostrel
