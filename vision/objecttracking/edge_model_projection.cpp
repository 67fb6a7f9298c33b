// The per-frame projection of an edge model: which points a pose shows (the renderer's pass,
// pipelined across frames) and where they and their edges fall in the image.
#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

// The renderer's settings the edge model always asks for.
constexpr EdgeModelRenderer::Config kRendererConfig{0.03f, 0.05f};

// Orders by descending score with NaN last, so that a stored NaN cannot break the sort.
bool scoresBefore(const std::shared_ptr<EdgeTrackingPoint>& a, const std::shared_ptr<EdgeTrackingPoint>& b) {
    if (!a || !b) return a && !b;
    const bool aNumber = !std::isnan(a->score), bNumber = !std::isnan(b->score);
    if (aNumber != bNumber) return aNumber;
    return aNumber && a->score > b->score;
}

}  // namespace

bool EdgeTrackingPoint::projectPoint(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) {
    if (!TrackingPoint::projectPoint(pose, camera)) return false;
    const TooN::Vector<3, float> end = pose * (worldPos + worldLineDirection);
    TooN::Vector<2, float> endPixel;
    camera.projectPt(TooN::makeVector(end[0] / end[2], end[1] / end[2]), endPixel);
    const TooN::Vector<2, float> d = endPixel - pixProjected;
    const float length = std::sqrt(d * d);
    projectedLineLength = length;
    isVisible = length > 0.001f;
    if (length > 0.0f && std::isfinite(length))
        projectedNormal = TooN::makeVector(d[1] / length, -d[0] / length);
    else
        projectedNormal = TooN::Zeros;
    return true;
}

void EdgeModel::init(int width, int height, const CameraModel_<float>& camera) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative edge model image size");
    const std::size_t border = 2 * static_cast<std::size_t>(std::max(suppressionRadiusAlong, 0));
    std::vector<unsigned char> mask((static_cast<std::size_t>(width) + border) *
                                    (static_cast<std::size_t>(height) + border));
    imageWidth = width;
    imageHeight = height;
    selectionMask = std::move(mask);
    cameraModel = camera;
    if (rendererReady)
        rendererReady = false;
    else
        renderer = makeEdgeModelRenderer();
}

void EdgeModel::initTextureIgnoreMask(int textureIndex, int width, int height) {
    texIgnoreMap[textureIndex] = std::make_shared<Layer<bool>>(width, height, nullptr, FrameColorSpaceGreyscale);
}

float EdgeModel::poseChangeOf(const TooN::SE3<float>& last, const TooN::SE3<float>& pose) {
    const TooN::Vector<6, float> l = last.ln();
    const TooN::Vector<6, float> n = pose.ln();
    const TooN::Vector<3, float> rotation = l.slice<3, 3>() - n.slice<3, 3>();
    const TooN::Vector<3, float> translation = l.slice<0, 3>() - n.slice<0, 3>();
    const float poseTranslation = std::sqrt(n.slice<0, 3>() * n.slice<0, 3>());
    return std::sqrt(rotation * rotation) + std::sqrt(translation * translation) / (poseTranslation + 0.000001f);
}

void EdgeModel::prepareProjectedLineModel(const TooN::SE3<float>& pose) {
    poseChanged = poseChangeOf(lastRenderPose, pose) > kPoseChangeThreshold || !rendererReady;
    if (!mesh || !renderer || !poseChanged) return;
    if (renderer->systemReady() && !rendererReady) {
        // The renderer reads the points back in upload order: sort before it uploads.
        std::stable_sort(lineModel.begin(), lineModel.end(), scoresBefore);
        renderer->setupRendering(cameraModel, kRendererConfig, *this);
        rendererReady = true;
    }
    renderer->setFieldOfView(cameraModel.angle);
    renderer->render(pose);
    lastRenderPose = pose;
}

void EdgeModel::refreshProjectedLineModel(const TooN::SE3<float>& pose) {
    if (!mesh || !renderer || !rendererReady || !poseChanged) return;
    std::vector<bool> visible;
    renderer->readVisibleFlags(visible);
    for (std::size_t i = 0; i < lineModel.size(); ++i) {
        EdgeTrackingPoint* point = lineModel[i].get();
        if (point == nullptr) continue;
        point->isVisible = i < visible.size() && visible[i];
        if (point->isVisible) point->projectPoint(pose, cameraModel);
    }
}

void EdgeModel::resetEdgesFlags() {
    for (const auto& point : lineModel) {
        if (!point) continue;
        point->found = false;
        point->isInlier = false;
        point->isVisible = false;
    }
}

}  // namespace ostrel
