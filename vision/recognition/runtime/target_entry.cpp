#include "vision/recognition/runtime/target_entry.h"

#include <cmath>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"
#include "vision/recognition/target_forest.h"

namespace ostrel {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

std::vector<Level> pyramid(bool highEfficiency) {
    std::vector<Level> levels(highEfficiency ? 7 : 4);
    for (std::size_t i = 1; i < levels.size(); ++i) {
        levels[i].subSampling = highEfficiency ? SubSampling::ThreeQuarters : SubSampling::Half;
    }
    return levels;
}

void extractFeatures(NVCEntry& entry, const Model2dData& model, bool highEfficiency, bool cylinder) {
    std::vector<Level> levels = pyramid(highEfficiency);
    auto& engine = *cmp::ComputeEngine::get_instance();
    if (highEfficiency) {
        const std::vector<int> radii(levels.size(), 4);
        engine.orb_recognition_HE(cylinder, model.image, levels, entry.keypoints, entry.descriptors, radii,
                                  cylinder ? 1792 : 1024, nullptr, nullptr, cmp::FunctionType::ANY);
    } else {
        std::vector<int> thresholds(levels.size(), 6);
        engine.orb_recognition(false, model.image, levels, entry.keypoints, entry.descriptors, {4, 4, 2, 2},
                               thresholds, 256, nullptr, nullptr, cmp::FunctionType::ANY, true, false);
    }
}

std::vector<InterestPoint> detectModelPoints(const Model2dData& model, bool cylinder) {
    Image<unsigned char> copy(model.image.width, model.image.height, nullptr, model.image.colorSpace);
    for (int y = 0; y < model.image.height; ++y) {
        std::copy_n(model.image.ptr(0, y), static_cast<std::size_t>(model.image.width) * model.image.channels,
                    copy.ptr(0, y));
    }
    VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{4, 8100, {}});
    VexholmKeypointDetectorConfig detection{4, cylinder ? 512 : 304, {}};
    VexholmKeypointDetectorLayerConfig base;
    base.refineThreshold = 400.0;
    base.minResponse = 14.0;
    base.radius = 3;
    base.minDistance = 3.8;
    base.gridSize = 8;
    base.firstPassPerCell = 2147483647;
    base.secondPassPerCell = 2147483647;
    detection.updateLayerConfigsFromBaseConfig(base);
    std::vector<InterestPoint> detected;
    detector.getKeypoints(copy, detected, &detection, true);
    return detected;
}

void setModelPoints(Model2dData& model, const std::vector<InterestPoint>& detected) {
    model.cornerPoints.clear();
    model.points.clear();
    for (const InterestPoint& point : detected) {
        const TooN::Vector<2, float> normed = normalisedTargetPosition(point.coordsPixel, model.width, model.height);
        InterestPoint corner;
        corner.coordsNormed = normed;
        corner.coordsPixel = point.coordsPixel;
        corner.level = point.level;
        corner.size = point.size;
        corner.angle = point.angle;
        corner.response = point.response;
        model.cornerPoints.push_back(corner);
        model.points.push_back(TooN::makeVector(normed[0], normed[1], 1.0f));
    }
}

// Wraps normalised target positions around the cylinder: x' becomes the angle, y' the height
// above the lower edge.
struct CylinderWrap {
    float radius;
    float circumference;
    float offsetY;
    TooN::Vector<3, float> operator()(float x, float y) const {
        const float theta = x * kTwoPi / circumference + kHalfPi;
        return TooN::makeVector(radius * std::cos(theta), radius * std::sin(theta), offsetY - y);
    }
};

void wrapOnCylinder(NVCEntry& entry, Model2dData& model) {
    const float circumference = static_cast<float>(model.baseCircumference);
    const double w = model.width, h = model.height;
    const CylinderWrap wrap{circumference / kTwoPi, circumference,
                            model.height < model.width ? 0.5f * static_cast<float>(h / w) : 0.5f};
    entry.cylinderPoints.clear();
    entry.cylinderPoints.reserve(entry.keypoints.size());
    for (const InterestPoint& point : entry.keypoints) {
        const TooN::Vector<2, float> normed = normalisedTargetPosition(point.coordsPixel, model.width, model.height);
        entry.cylinderPoints.push_back(wrap(normed[0], normed[1]));
    }
    for (TooN::Vector<3, float>& point : model.points) point = wrap(point[0], point[1]);
}

}  // namespace

NVCEntry buildTargetEntry(const Model2d& model, bool highEfficiency) {
    NVCEntry entry;
    entry.model = model;
    Model2dData& data = *entry.model;
    const bool cylinder = data.targetType == 1;
    extractFeatures(entry, data, highEfficiency, cylinder);
    setModelPoints(data, detectModelPoints(data, cylinder));
    if (cylinder) wrapOnCylinder(entry, data);
    entry.forest = std::make_shared<RandomForestNVMT_HE>(DescriptorWords256, 4);
    entry.forest->train(entry);
    return entry;
}

}  // namespace ostrel
