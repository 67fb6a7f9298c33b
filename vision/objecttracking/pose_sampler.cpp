#include "vision/objecttracking/pose_sampler.h"

#include <cmath>

#include "vision/compute/engine/random_generator.h"

namespace ostrel {
namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;
constexpr double kGoldenRatioConjugate = 0.6180340051651001;
constexpr float kPoleCosine = 0.999999f;

// One real in [0, 1) from two consecutive draws of the shared engine, the lower 31 bits first.
double uniform() {
    const double first = NVRandGen::_engine();
    const double second = NVRandGen::_engine();
    return ((second - 1.0) * 2147483646.0 + (first - 1.0)) / 4.6116860098374533e18;
}

// A unit direction perpendicular to n. The closed form vanishes where n_x = 0 and n_y = n_z;
// another perpendicular serves there.
TooN::Vector<3, float> perpendicular(const TooN::Vector<3, float>& n) {
    TooN::Vector<3, float> m = TooN::makeVector(n[1] * n[1] - n[2] * n[2], n[0] * (n[2] - n[1]), n[0] * (n[2] - n[1]));
    if (!(m * m > 0.0f)) m = TooN::makeVector(0.0f, n[2], -n[1]);
    return TooN::unit(m);
}

bool usableFocalLength(float f) { return std::isfinite(f) && f != 0.0f; }

TooN::Vector<2, float> projected(const CameraModel_<float>& camera, const TooN::Vector<3, float>& p) {
    TooN::Vector<2, float> pixel;
    camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), pixel);
    return pixel;
}

}  // namespace

TooN::SE3<float> PoseSampler::calcUpwardPoseFromCamPosAndDirection(const TooN::Vector<3, float>& cameraPosition,
                                                                   const TooN::Vector<3, float>& target) const {
    const TooN::Vector<3, float> d = TooN::unit(target - cameraPosition);
    TooN::Matrix<3, 3, float> rows = TooN::Identity;
    if (d[2] <= -kPoleCosine) {
        rows = TooN::Data(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    } else if (d[2] < kPoleCosine) {
        rows[0] = TooN::unit(d ^ TooN::makeVector(0.0f, 0.0f, 1.0f));
        rows[1] = d ^ rows[0];
        rows[2] = d;
        for (int r = 1; r < 3; ++r) {
            for (int k = 0; k < r; ++k) rows[r] -= (rows[r] * rows[k]) * rows[k];
            rows[r] = TooN::unit(rows[r]);
        }
    }
    const TooN::SO3<float> rotation(rows);
    return TooN::SE3<float>(rotation, -(rotation * cameraPosition));
}

bool PoseSampler::samplePoses(std::vector<TooN::SE3<float>>& poses) const {
    poses.clear();
    if (sampleCount < 0) return false;
    // A zero focal length divides by zero when the centre's pixel is unprojected; every pose
    // would carry NaN.
    const bool placing = placementMode == 1 || placementMode == 2;
    if (placing && !(usableFocalLength(camera.focalLength[0]) && usableFocalLength(camera.focalLength[1]) &&
                     std::isfinite(camera.projCenter[0]) && std::isfinite(camera.projCenter[1])))
        return false;
    // Bounds that are not numbers give no lattice (the index arithmetic would be undefined).
    if (sampleCount < 1 || !std::isfinite(firstAngleBound) || !std::isfinite(secondAngleBound)) return true;
    const double n = sampleCount;
    // In 64 bits: 2N overflows 32 for the largest counts.
    const auto c = static_cast<std::int64_t>(((1.0 - std::cos(firstAngleBound * kDegree)) * n + 1.0) * 0.5);
    const std::int64_t o =
        c + 2 * static_cast<std::int64_t>(sampleCount) -
        static_cast<std::int64_t>(((std::cos(secondAngleBound * kDegree) + 1.0) * n + 1.0) * 0.5);
    poses.reserve(static_cast<std::size_t>(sampleCount));
    for (int i = 1; i <= sampleCount; ++i) {
        const std::int64_t k = c + i - 1;
        const float z = static_cast<float>(2 * k - 1) / static_cast<float>(o) - 1.0f;
        float r = std::sqrt(1.0f - z * z);
        if (std::isnan(r)) r = 0.0f;
        const double phi = static_cast<double>(k) * 2.0 * 3.141592653589793 * kGoldenRatioConjugate;
        const TooN::Vector<3, float> direction =
            TooN::makeVector(r * static_cast<float>(std::cos(phi)), r * static_cast<float>(std::sin(phi)), z);
        const TooN::Vector<3, float> position = center + (distance * distanceFactor) * direction;
        poses.push_back(calcUpwardPoseFromCamPosAndDirection(position, center));
    }
    if (rollNoise > 0.0f) addRoll(poses);
    if (depthNoise > 0.0f) addDepthChange(poses);
    if (placing) placeCenter(poses);
    return true;
}

void PoseSampler::addRoll(std::vector<TooN::SE3<float>>& poses) const {
    for (TooN::SE3<float>& pose : poses) {
        const float theta = static_cast<float>((2.0 * uniform() - 1.0) * rollNoise * kDegree);
        const TooN::SO3<float> roll = TooN::SO3<float>::exp(TooN::makeVector(0.0f, 0.0f, theta));
        pose = TooN::SE3<float>(roll * pose.get_rotation(), roll * pose.get_translation());
    }
}

void PoseSampler::addDepthChange(std::vector<TooN::SE3<float>>& poses) const {
    for (TooN::SE3<float>& pose : poses) {
        pose.get_translation()[2] += static_cast<float>((2.0 * uniform() - 1.0) * depthNoise * distance);
    }
}

void PoseSampler::placeCenter(std::vector<TooN::SE3<float>>& poses) const {
    const float width = static_cast<float>(camera.cameraWidth);
    const float height = static_cast<float>(camera.cameraHeight);
    for (TooN::SE3<float>& pose : poses) {
        const TooN::Vector<3, float> p = pose * center;
        const TooN::Vector<3, float> n = TooN::unit(p);
        float margin = 0.0f;
        if (placementMode == 2) {
            const TooN::Vector<2, float> rim = projected(camera, p + distance * perpendicular(n));
            const TooN::Vector<2, float> middle = projected(camera, p);
            margin = std::sqrt((rim - middle) * (rim - middle));
        }
        const float ux = static_cast<float>(uniform());
        const float uy = static_cast<float>(uniform());
        const TooN::Vector<2, float> q =
            TooN::makeVector(margin + ux * (width - 1.0f - 2.0f * margin), margin + uy * (height - 1.0f - 2.0f * margin));
        TooN::Vector<2, float> ray;
        camera.unprojectPt(q, ray);
        const TooN::SO3<float> turn(n, TooN::makeVector(ray[0], ray[1], 1.0f));
        pose = TooN::SE3<float>(turn * pose.get_rotation(), turn * pose.get_translation());
    }
}

}  // namespace ostrel
