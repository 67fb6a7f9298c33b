#pragma once

// Cameras, poses and small meshes of the edge renderer's tests.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

inline CameraModel_<float> pinholeCamera(int width, int height, float fovDegrees) {
    CameraModel_<float> camera;
    const float f = static_cast<float>(0.5 * width / std::tan(fovDegrees * M_PI / 360.0));
    camera.setupCameraWithParams(width, height, {f, f, width / 2.0f, height / 2.0f}, DistortionMode::None);
    camera.angle = fovDegrees;
    return camera;
}

// The camera-from-model pose of a camera at `eye` looking at `target` (image y along the
// model's +y as far as the view allows).
inline TooN::SE3<float> lookAt(const TooN::Vector<3, float>& eye, const TooN::Vector<3, float>& target) {
    TooN::Vector<3, float> z = target - eye;
    z /= std::sqrt(z * z);
    TooN::Vector<3, float> x = TooN::makeVector(0.0f, 1.0f, 0.0f) ^ z;
    if (x * x < 1e-6f) x = TooN::makeVector(1.0f, 0.0f, 0.0f) ^ z;
    x /= std::sqrt(x * x);
    const TooN::Vector<3, float> y = z ^ x;
    TooN::Matrix<3, 3, float> r;
    r[0] = x;
    r[1] = y;
    r[2] = z;
    const TooN::SO3<float> rotation(r);
    return TooN::SE3<float>(rotation, -(rotation * eye));
}

inline std::shared_ptr<EdgeTrackingPoint> edgePoint(const TooN::Vector<3, float>& position,
                                                    const TooN::Vector<3, float>& direction) {
    auto point = std::make_shared<EdgeTrackingPoint>();
    point->worldPos = position;
    point->worldLineDirection = direction;
    point->score = 1.0f;
    return point;
}

// The square [-1, 1]^2 at z = 0 as two triangles of sub-mesh 0 (texture 0), its texture
// coordinates (x + 1) / 2 and (y + 1) / 2, so image column u runs along +x and row v along +y.
inline std::shared_ptr<Mesh> texturedSquare(Layer<unsigned char> image, TooN::Vector<3, float> colour) {
    auto mesh = std::make_shared<Mesh>();
    for (float y : {-1.0f, 1.0f})
        for (float x : {-1.0f, 1.0f}) {
            mesh->vertices.emplace_back();
            mesh->vertices.back().position = TooN::makeVector(x, y, 0.0f);
        }
    mesh->computeMeshScale();
    SubMeshData sub;
    sub.textureId = 0;
    const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
        sub.renderPositions.insert(sub.renderPositions.end(), {c[0], c[1], 0.0f});
        sub.renderTexCoords.insert(sub.renderTexCoords.end(), {(c[0] + 1) / 2, (c[1] + 1) / 2});
    }
    mesh->subMeshes.push_back(sub);
    Texture& texture = mesh->textures[0];
    texture.diffuseTexImage = std::move(image);
    texture.diffuseReflectivity = colour;
    return mesh;
}

// A width x height image of `channels` (1 grey, 3 RGB, 4 RGBA) whose grey value is
// value(column) in every row.
template <typename Value>
Layer<unsigned char> columnImage(int width, int height, int channels, Value value) {
    const FrameColorSpace space =
        channels == 1 ? FrameColorSpaceGreyscale : channels == 3 ? FrameColorSpaceRGB : FrameColorSpaceRGBA;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels.push_back(c == 3 ? 255 : static_cast<unsigned char>(value(x)));
    return Layer<unsigned char>(width, height, pixels.data(), space);
}

}  // namespace ostrel::testing
