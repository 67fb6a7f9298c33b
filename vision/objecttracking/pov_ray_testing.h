#pragma once

// Camera poses handed to testdata/objecttracking/render_box.sh, which renders the cube
// [-0.5, 0.5]^3 with POV-Ray.

#include <string>

#include <TooN/TooN.h>
#include <TooN/se3.h>

namespace ostrel::testing {

// POV-Ray's frame is ours with y flipped (F = diag(1, -1, 1)); the cube is symmetric under F, so
// the model is the same in both and POV-Ray's placement of the camera-from-cube pose is F R F, F t.
inline std::string povMatrix(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const float flip[3] = {1.0f, -1.0f, 1.0f};
    std::string text;
    // Row i of POV-Ray's matrix is column i of the rotation that acts on column vectors.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) text += std::to_string(flip[j] * R[j][i] * flip[i]) + ",";
    for (int j = 0; j < 3; ++j) text += std::to_string(flip[j] * pose.get_translation()[j]) + (j < 2 ? "," : "");
    return text;
}

}  // namespace ostrel::testing
