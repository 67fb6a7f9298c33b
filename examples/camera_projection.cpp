#include "examples/camera_projection.h"

#include <algorithm>
#include <cmath>

#include "examples/example_sdk.h"
#include "sdk/foundation/vector3.h"
#include "vision/compute/camera/camera_model.h"

namespace example {

std::array<float, 2> projected(const norvaso::sdk::Matrix4& modelView, float x, float y, float z) {
    static const ostrel::CameraModel_<float> camera = [] {
        ostrel::CameraModel_<float> model;
        model.setupCameraWithMetadata(kFrameWidth, kFrameHeight, frameMetadata());
        return model;
    }();
    norvaso::sdk::Vector3 point(x, y, z);
    point.apply(modelView);
    TooN::Vector<2, float> pixel;
    camera.projectPt(TooN::makeVector(point.x / -point.z, -point.y / -point.z), pixel);
    return {pixel[0], pixel[1]};
}

Corners imageTargetCorners(const norvaso::sdk::Matrix4& adjustedModelView, norvaso::sdk::Size<int> size) {
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    const float longer = std::max(w, h);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}};
    Corners out{};
    for (std::size_t k = 0; k < 4; ++k) {
        out[k] = projected(adjustedModelView, (corners[k][0] - 0.5f * w) / longer, 0.0f,
                           (corners[k][1] - 0.5f * h) / longer);
    }
    return out;
}

bool wholeInView(const Corners& corners) {
    return std::all_of(corners.begin(), corners.end(), [](const std::array<float, 2>& c) {
        return c[0] >= 0.0f && c[1] >= 0.0f && c[0] < static_cast<float>(kFrameWidth) &&
               c[1] < static_cast<float>(kFrameHeight);
    });
}

double rmsCornerError(const Corners& a, const Corners& b) {
    double squares = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const double dx = a[k][0] - b[k][0], dy = a[k][1] - b[k][1];
        squares += dx * dx + dy * dy;
    }
    return std::sqrt(squares / 4.0);
}

}  // namespace example
