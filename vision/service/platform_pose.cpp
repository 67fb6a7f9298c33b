// Platform camera poses turned into engine poses.
#include "vision/service/platform_pose.h"

#include <TooN/TooN.h>

#include <cmath>

namespace ostrel {
namespace {

TooN::Vector<3, float> normalised(const TooN::Vector<3, float>& v) { return v / std::sqrt(v * v); }

}  // namespace

TooN::SE3<float> getFalvinirPoseFromSDKPose(const norvaso::sdk::Matrix4& pose) {
    // Row i of the platform matrix: (row i of R, t_i). The inverse rotation has these rows as its
    // columns, and the inverse translation is -R^T t.
    const auto row = [&pose](int i) { return TooN::makeVector(pose(i, 0), pose(i, 1), pose(i, 2)); };
    const TooN::Vector<3, float> u = row(0), v = row(1), w = row(2);
    const TooN::Vector<3, float> t = TooN::makeVector(pose(0, 3), pose(1, 3), pose(2, 3));

    const TooN::Vector<3, float> u1 = normalised(u);
    const TooN::Vector<3, float> v1 = normalised(v - (u1 * v) * u1);
    const TooN::Vector<3, float> w0 = w - (u1 * w) * u1;
    const TooN::Vector<3, float> w1 = normalised(w0 - (v1 * w0) * v1);

    TooN::Matrix<3, 3, float> rotation;
    rotation.T()[0] = u1;
    rotation.T()[1] = v1;
    rotation.T()[2] = w1;
    return TooN::SE3<float>(TooN::SO3<float>(rotation), -(rotation * t));
}

}  // namespace ostrel
