// The key frame's pyramid, features, row table, mask filtering, scene depth and RGB-D scale.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/map/key_frame.h"
#include "vision/map/map_point.h"
#include "vision/map/measurement.h"
#include "vision/map/tracking_point.h"

namespace ostrel {

namespace {

constexpr std::size_t kPyramidLevels = 4;

// Level 0 made from nothing, every further level by `subSampling`.
void setSubSampling(std::vector<Level>& levels, SubSampling subSampling) {
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i].subSampling = i == 0 ? SubSampling::None : subSampling;
}

bool hasPixels(const std::vector<Level>& levels) { return !levels.empty() && levels[0].im.width != 0; }

int level0Width(const KeyFrameData& d) { return d.levels.empty() ? 0 : d.levels[0].im.width; }
int level0Height(const KeyFrameData& d) { return d.levels.empty() ? 0 : d.levels[0].im.height; }

std::vector<int> suppressionRadii(int nonMaxRadius) {
    const int upper = static_cast<int>(nonMaxRadius * 0.5);
    return {nonMaxRadius, nonMaxRadius, upper, upper};
}

// Down-scaling of a level 0 before detection over a large region: large frames lose detail
// that the corner detector does not need.
int detectionFactor(int width, int height) {
    if (width > 1280 && height > 960) return 3;
    if (width > 640 && height > 480) return 2;
    return 1;
}

int scaledDown(int value, int factor) { return static_cast<int>(static_cast<double>(value) / factor); }

// Per row r < rows, the index of the first point whose y is not below r.
void buildRowTable(const std::vector<std::shared_ptr<FeaturePoint>>& points, int rows,
                   std::vector<std::int32_t>& table) {
    table.clear();
    if (rows <= 0) return;
    table.reserve(static_cast<std::size_t>(rows));
    std::size_t k = 0;
    for (int r = 0; r < rows; ++r) {
        const float row = static_cast<float>(r);
        while (k < points.size() && points[k]->coordsPixel[1] < row) ++k;
        table.push_back(static_cast<std::int32_t>(k));
    }
}

// The depth at (col, row), or 0 (unusable) outside the depth image.
float depthAt(const Layer<float>& depth, int col, int row) {
    if (col < 0 || row < 0 || col >= depth.width || row >= depth.height) return 0.0f;
    return *depth.ptr(col, row);
}

// Truncation of a float to int that holds NaN and values beyond int at a position no image has.
int truncatedIndex(float value) {
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return -1;
    return static_cast<int>(value);
}

}  // namespace

void KeyFrame::preparePyramid(SubSampling subSampling) {
    std::vector<Level>& levels = record_->levels;
    if (!hasPixels(levels)) return;
    setSubSampling(levels, subSampling);
    cmp::ComputeEngine::get_instance()->preparePyramid(levels[0].im, levels, cmp::FunctionType::ANY);
}

void KeyFrame::prepareColorInvariantPyramid(SubSampling subSampling) {
    std::vector<Level>& levels = record_->colorInvariantLevels;
    if (!hasPixels(levels)) return;
    setSubSampling(levels, subSampling);
    cmp::ComputeEngine::get_instance()->preparePyramid(levels[0].im, levels, cmp::FunctionType::ANY);
}

void KeyFrame::calculateDescriptorsWithPyramid(bool thresholdRangeFlag, int nonMaxRadius, int maxFeatures,
                                               bool binaryMask, std::vector<int>& fastThresholds,
                                               SubSampling subSampling, const norvaso::sdk::Rectangle<int>* region,
                                               ScaledSubImage<unsigned char>* mask, bool roundingVariant,
                                               double regionAreaRatio) {
    KeyFrameData& d = *record_;
    if (!hasPixels(d.levels)) return;
    d.levels.resize(kPyramidLevels);
    d.interestPoints.clear();
    setSubSampling(d.levels, subSampling);
    const std::vector<int> radii = suppressionRadii(nonMaxRadius);
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();

    if (regionAreaRatio < 0.25) {
        engine->orb_recognition(thresholdRangeFlag, d.levels[0].im, d.levels, d.interestPoints, d.descriptors, radii,
                                fastThresholds, maxFeatures, region, mask, cmp::FunctionType::ANY, binaryMask,
                                roundingVariant);
    } else {
        // Detect on a smaller copy of level 0 and bring the points back to full size; the key
        // frame's own pyramid is then built from the full-size image.
        const Image<unsigned char>& full = d.levels[0].im;
        const int factor = detectionFactor(full.width, full.height);
        Image<unsigned char> small;
        scaleImage(full, small, full.width / factor, full.height / factor);
        norvaso::sdk::Rectangle<int> scaledRegion;
        if (region != nullptr)
            scaledRegion = {scaledDown(region->x, factor), scaledDown(region->y, factor),
                            scaledDown(region->width, factor), scaledDown(region->height, factor)};
        std::vector<Level> smallLevels(kPyramidLevels);
        setSubSampling(smallLevels, subSampling);
        engine->orb_recognition(thresholdRangeFlag, small, smallLevels, d.interestPoints, d.descriptors, radii,
                                fastThresholds, maxFeatures, region != nullptr ? &scaledRegion : nullptr, nullptr,
                                cmp::FunctionType::ANY, binaryMask, roundingVariant);
        for (InterestPoint& point : d.interestPoints) {
            point.coordsPixel[0] = static_cast<float>(static_cast<double>(point.coordsPixel[0]) * factor);
            point.coordsPixel[1] = static_cast<float>(static_cast<double>(point.coordsPixel[1]) * factor);
        }
        setSubSampling(d.levels, subSampling);
        engine->preparePyramid(d.levels[0].im, d.levels, cmp::FunctionType::ANY);
    }
    fillLUT(d.levels[0].im.height);
}

void KeyFrame::computeHybrid(int nonMaxRadius, int maxFeatures, const norvaso::sdk::Rectangle<int>* region,
                             ScaledSubImage<unsigned char>* mask) {
    KeyFrameData& d = *record_;
    if (!hasPixels(d.levels)) return;
    d.interestPoints.clear();
    setSubSampling(d.levels, SubSampling::Half);
    cmp::ComputeEngine::get_instance()->hybrid(d.levels[0].im, d.levels, d.interestPoints, d.descriptors,
                                               suppressionRadii(nonMaxRadius), maxFeatures, d.gradientLevels, region,
                                               mask, true, false);
    fillLUT(d.levels[0].im.height);
}

void KeyFrame::fillLUT(int rows) {
    KeyFrameData& d = *record_;
    d.featurePoints.clear();
    const int width = d.descriptors.width;
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0));
    const std::ptrdiff_t stride = std::ptrdiff_t{d.descriptors.stride} * d.descriptors.channels;
    // Only rows the descriptor table holds are copied; a point beyond them keeps zero bytes.
    const std::size_t described =
        d.descriptors.data == nullptr ? 0 : static_cast<std::size_t>(std::max(d.descriptors.height, 0));
    d.featurePoints.reserve(d.interestPoints.size());
    for (std::size_t i = 0; i < d.interestPoints.size(); ++i) {
        auto point = std::make_shared<FeaturePoint>(width, d.interestPoints[i]);
        if (i < described && rowBytes > 0)
            std::memcpy(point->descriptor.data(), d.descriptors.data + stride * static_cast<std::ptrdiff_t>(i),
                        rowBytes);
        d.featurePoints.push_back(std::move(point));
    }
    std::sort(d.featurePoints.begin(), d.featurePoints.end(),
              [](const std::shared_ptr<FeaturePoint>& a, const std::shared_ptr<FeaturePoint>& b) {
                  if (a->coordsPixel[1] != b->coordsPixel[1]) return a->coordsPixel[1] < b->coordsPixel[1];
                  return a->coordsPixel[0] < b->coordsPixel[0];
              });
    buildRowTable(d.featurePoints, rows, d.lookUpTable);
}

void KeyFrame::computeGradientImage() {
    KeyFrameData& d = *record_;
    cmp::ComputeEngine* engine = cmp::ComputeEngine::get_instance();
    for (const Level& level : d.levels) {
        const int w = level.im.width, h = level.im.height;
        std::pair<Layer<short>, Layer<short>> gradients(Layer<short>(w, h, nullptr, FrameColorSpaceGreyscale),
                                                        Layer<short>(w, h, nullptr, FrameColorSpaceGreyscale));
        if (w > 0 && h > 0) engine->scharr(level.im, gradients.first, gradients.second);
        d.gradientLevels.push_back(std::move(gradients));
    }
}

std::vector<std::int32_t> KeyFrame::getLookUpTableForFilteredPoints(
    const std::vector<std::shared_ptr<FeaturePoint>>& points) const {
    std::vector<std::int32_t> table;
    getLookUpTableForFilteredPoints(points, table);
    return table;
}

void KeyFrame::getLookUpTableForFilteredPoints(const std::vector<std::shared_ptr<FeaturePoint>>& points,
                                               std::vector<std::int32_t>& table) const {
    buildRowTable(points, level0Height(*record_), table);
}

std::vector<std::shared_ptr<FeaturePoint>> KeyFrame::getFeaturePointsFiltered(const ScaledSubImage<unsigned char>& mask,
                                                                              bool inner) const {
    std::vector<std::shared_ptr<FeaturePoint>> points;
    getFeaturePointsFiltered(mask, inner, points);
    return points;
}

void KeyFrame::getFeaturePointsFiltered(const ScaledSubImage<unsigned char>& mask, bool inner,
                                        std::vector<std::shared_ptr<FeaturePoint>>& points) const {
    const KeyFrameData& d = *record_;
    if (mask.width != level0Width(d) || mask.height != level0Height(d)) {
        points.assign(d.featurePoints.begin(), d.featurePoints.end());
        return;
    }
    points.clear();
    for (const std::shared_ptr<FeaturePoint>& point : d.featurePoints) {
        // The view clamps its coordinates, so a point at or past the border reads the border.
        const unsigned char m = *mask.ptr(truncatedIndex(point->coordsPixel[0]), truncatedIndex(point->coordsPixel[1]));
        const bool outside = m < 32 || m > 223;
        if (outside != inner) points.push_back(point);
    }
}

void KeyFrame::refreshSceneDepth(const std::vector<std::tuple<KeyFrame, MapPoint, Measurement>>& measurements) {
    if (measurements.empty()) return;
    KeyFrameData& d = *record_;
    const TooN::Matrix<3, 3, float>& R = d.camFromWorld.get_rotation().get_matrix();
    const float tz = d.camFromWorld.get_translation()[2];
    std::vector<float> depths;
    double sum = 0.0, sumOfSquares = 0.0;
    for (const auto& [frame, point, measurement] : measurements) {
        if (frame.index != index) continue;
        const TooN::Vector<3, float>& X = point.getWorldPos();
        const float z = R[2][0] * X[0] + R[2][1] * X[1] + R[2][2] * X[2] + tz;
        depths.push_back(z);
        sum += z;
        sumOfSquares += static_cast<double>(z * z);
    }
    if (depths.empty()) {
        d.sceneDepthMean = 0.0;
        d.sceneDepthSigma = 0.0;
        return;
    }
    const std::size_t middle = depths.size() / 2;
    std::nth_element(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(middle), depths.end());
    d.sceneDepthMedian = depths[middle];
    const double n = static_cast<double>(depths.size());
    d.sceneDepthMean = sum / n;
    d.sceneDepthSigma = std::sqrt(std::max(sumOfSquares / n - d.sceneDepthMean * d.sceneDepthMean, 0.0));
}

void KeyFrame::updateSceneDepth(double sum, double sumOfSquares, int count) {
    if (count < 1) return;
    KeyFrameData& d = *record_;
    d.sceneDepthMean = sum / count;
    d.sceneDepthSigma = std::sqrt(std::max(sumOfSquares / count - d.sceneDepthMean * d.sceneDepthMean, 0.0));
}

float KeyFrame::calculateScaleFactorRGBD(const std::vector<TrackingPoint*>& points) const {
    const KeyFrameData& d = *record_;
    if (d.depthImage.width < 1 || points.empty()) return 1.0f;
    const float s = 1.0f / d.imageScaleFactors[0];
    std::vector<float> ratios;
    for (const TrackingPoint* point : points) {
        if (point == nullptr || !point->isInlier) continue;
        const int col = truncatedIndex(point->pixFound[0] * s);
        const int row = truncatedIndex(point->pixFound[1] * s);
        float depth = depthAt(d.depthImage, col, row);
        if (!(depth > 0.0f)) depth = depthAt(d.depthImage, col + 1, row);
        if (!(depth > 0.0f)) depth = depthAt(d.depthImage, col, row + 1);
        if (!(depth > 0.0f)) depth = depthAt(d.depthImage, col + 1, row + 1);
        if (!(depth > 0.0f)) continue;
        const TooN::Vector<3, float>& p = point->projPt;
        ratios.push_back(depth / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
    if (ratios.empty()) return 1.0f;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    if (n % 2 == 1) return ratios[n / 2];
    return 0.5f * (ratios[n / 2 - 1] + ratios[n / 2]);
}

}  // namespace ostrel
