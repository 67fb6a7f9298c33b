#include "vision/objecttracking/tracking/template_generic.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "sdk/foundation/free_image_users.h"
#include "vision/base/image_primitives.h"
#include "vision/objecttracking/gpu/mesh_upload.h"
#include "vision/objecttracking/tracking/pose_derivatives.h"
#include "vision/optimization/loss_scale.h"
#include "vision/optimization/robust_loss.h"

namespace ostrel {

namespace {

// The summed texture sides are divided by this before the working size is halved.
constexpr float kSamplingSide = 170.0f;
constexpr int kVarianceRadius = 5;
constexpr float kMaxInvVariance = 510.0f;
constexpr float kMinInvVariance = 0.01f;
constexpr float kGradientScale = 0.0625f;
constexpr float kMinGradientSum = 10.0f;
constexpr int kAgreeingPixels = 6;
constexpr float kAngleTolerance = 0.5f;
constexpr std::int32_t kMaxTrackingCount = 450;
// A position that lies on no triangle of its sub-mesh.
constexpr float kUnmapped = std::numeric_limits<float>::max();
// Points lie apart on the heap and the members a pass reads sit several cache lines apart in
// each: the passes over them ask for the lines of the point this many places ahead, so that
// each point does not wait for its own (the optimiser's thread finds them evicted after every
// read-back it sleeps in).
constexpr std::size_t kPrefetchAhead = 8;

// The lines of a point's projection (with its model position) and of its template.
void prefetchProjectionAndTemplate(const TextureTrackingPoint* point) {
    if (point == nullptr) return;
    __builtin_prefetch(&point->pixProjected[0]);
    __builtin_prefetch(&point->gradProjected[0]);
}

// The lines of a point's tracking count and score, which the weighting writes, and of its
// specular weight.
void prefetchWeighting(const TextureTrackingPoint* point) {
    if (point == nullptr) return;
    __builtin_prefetch(&point->trackingCount, 1);
    __builtin_prefetch(&point->scoreTrackingCount, 1);
    __builtin_prefetch(&point->specularFactor);
}

// The pixel of a projected position: truncation after adding one half, as the renderer rounds;
// false for positions no int holds (not a number included).
bool roundedPixel(float positionX, float positionY, int& ix, int& iy) {
    const double x = static_cast<double>(positionX) + 0.5, y = static_cast<double>(positionY) + 0.5;
    constexpr double kLimit = 1 << 30;
    if (!(x > -kLimit && x < kLimit && y > -kLimit && y < kLimit)) return false;
    ix = static_cast<int>(x);
    iy = static_cast<int>(y);
    return true;
}

bool roundedPixel(const TooN::Vector<2, float>& position, int& ix, int& iy) {
    return roundedPixel(position[0], position[1], ix, iy);
}

template <typename T>
bool windowInside(const BaseLayer<T>& layer, int ix, int iy, int radius) {
    return layer.data != nullptr && ix - radius >= 0 && iy - radius >= 0 && ix + radius < layer.width &&
           iy + radius < layer.height;
}

// Running mean and sum of squared deviations, one value at a time.
struct RunningVariance {
    int n = 0;
    double mean = 0.0, squares = 0.0;
    void add(double value) {
        ++n;
        const double delta = value - mean;
        mean += delta / n;
        squares += delta * (value - mean);
    }
    // 0 with fewer than two values.
    double variance() const { return n < 2 ? 0.0 : squares / (n - 1); }
};

// The sample variance of the (2 r + 1)^2 window of a packed one-channel image, clipped to
// width x height.
double windowVariance(const unsigned char* pixels, int stride, int width, int height, int x, int y, int radius) {
    RunningVariance values;
    for (int row = std::max(0, y - radius); row <= std::min(height - 1, y + radius); ++row)
        for (int column = std::max(0, x - radius); column <= std::min(width - 1, x + radius); ++column)
            values.add(pixels[static_cast<std::size_t>(row) * stride + column]);
    return values.variance();
}

// A copy of the source's pixels in a buffer of its own (size, elements per pixel and colour space
// kept); a source without pixels or with rows shorter than its width gives an empty layer.
template <typename T>
void copyLayer(const BaseLayer<T>& source, Layer<T>& target) {
    const bool usable = source.data != nullptr && source.width > 0 && source.height > 0 && source.stride >= source.width;
    target = Layer<T>(usable ? source.width : 0, usable ? source.height : 0, nullptr, source.colorSpace);
    if (usable)
        target.resize(source.width, source.height, source.data, source.stride * source.channels, source.colorSpace);
}

Image<unsigned char> halved(const Image<unsigned char>& image) {
    Image<unsigned char> half(image.width / 2, image.height / 2, nullptr, FrameColorSpaceGreyscale);
    ir_subsample2x(half.data, image.data, image.width, image.width * image.height);
    return half;
}

// A point's tracking count after one more weighted evaluation: from 1 when it was negative,
// then up by one to 450.
std::int32_t steppedTrackingCount(std::int32_t count) {
    if (count < 0) return 1;
    return count < kMaxTrackingCount ? count + 1 : count;
}

}  // namespace

TemplateGeneric::TemplateGeneric(Map& map) : map_(map) {}

TemplateGeneric::~TemplateGeneric() { storeAcceptedCounts(); }

void TemplateGeneric::initialize(const CameraModel_<float>& cameraModel, const TooN::SE3<float>& startPose) {
    storeAcceptedCounts();
    camera = cameraModel;
    pose = posederivatives::withOrthonormalRows(startPose);
    acceptedPoints_.clear();
    acceptedIndices_.clear();
    acceptedSamples_.clear();
    candidateCount_ = 0;
    std::shared_ptr<Mesh> mesh = map_.edgeModel ? map_.edgeModel->mesh : nullptr;
    std::vector<std::shared_ptr<TextureTrackingPoint>> points;
    if (mesh) samplePoints(*mesh, points);
    TextureRenderer::Config config;
    config.depthTolerance = 0.01f;
    renderer_.setupRendering(camera, config, mesh, std::move(points));
    initialised_ = true;
}

void TemplateGeneric::samplePoints(Mesh& mesh, std::vector<std::shared_ptr<TextureTrackingPoint>>& points) const {
    // Grey textures go through the image library.
    const norvaso::common_code::FreeImageScope library;
    float summedWidth = 0.0f, summedHeight = 0.0f;
    for (const SubMeshData& subMesh : mesh.subMeshes) {
        const Texture* texture = meshupload::textureOf(mesh, subMesh.textureId);
        if (texture && texture->diffuseTexImage.width >= 1 && texture->diffuseTexImage.height >= 1) {
            summedWidth += static_cast<float>(texture->diffuseTexImage.width);
            summedHeight += static_cast<float>(texture->diffuseTexImage.height);
        }
    }
    const float levels = std::trunc(std::max(summedWidth / kSamplingSide, summedHeight / kSamplingSide));

    for (std::size_t k = 0; k < mesh.subMeshes.size(); ++k) {
        const SubMeshData& subMesh = mesh.subMeshes[k];
        const Texture* texture = meshupload::textureOf(mesh, subMesh.textureId);
        if (subMesh.indivTexCoords.size() < 2 || !texture || texture->diffuseTexImage.width < 1 ||
            texture->diffuseTexImage.height < 1)
            continue;
        // The inverse mapping reads the sub-mesh's own texture; one that names none has no samples.
        if (!mesh.textures.count(subMesh.textureId)) continue;

        Image<unsigned char> grey, specular;
        Image<unsigned char>::convertToGreyscale(texture->diffuseTexImage, grey);
        if (grey.width < 1 || grey.height < 1) continue;
        const Layer<unsigned char>& specularImage = texture->specularTexImage;
        // A specular image of another size than the diffuse one cannot be read at its samples.
        if (specularImage.width == grey.width && specularImage.height == grey.height)
            Image<unsigned char>::convertToGreyscale(specularImage, specular);
        const bool hasSpecular = specular.width == grey.width && specular.height == grey.height;
        // The padding the mesh's processing appended is no part of the texture: samples there
        // would lie on no face, or, where the texture repeats, on the faces of the next copy.
        const int paddedWidth = grey.width, paddedHeight = grey.height;
        const auto [fullWidth, fullHeight] = meshupload::unpaddedSize(texture->diffuseTexImage);
        grey.cropOrPadLinearMem(0, 0, fullWidth - paddedWidth, fullHeight - paddedHeight, 0);
        if (hasSpecular) specular.cropOrPadLinearMem(0, 0, fullWidth - paddedWidth, fullHeight - paddedHeight, 0);

        int w = fullWidth, h = fullHeight;
        float factor = levels, texelsPerSample = 1.0f;
        if (factor >= 1.0f) {
            while (w > 1 && h > 1) {
                w /= 2;
                h /= 2;
                texelsPerSample *= 2.0f;
                grey = halved(grey);
                if (hasSpecular) specular = halved(specular);
                factor *= 0.5f;
                if (std::trunc(factor) < 1.0f) break;
            }
        }

        // Each sample lies at the centre of the texels its grey value averages: after k halvings,
        // texel j of the working size covers full-size texels 2^k j .. 2^k (j + 1) - 1, centred at
        // (j + 1/2) 2^k (an odd column or row left over is dropped by the halving). Taken at
        // (j + 1/2) W0 / w, it would drift by up to 2^k texels towards the far side of a side W0
        // that 2^k does not divide; at j W0 / w + 1/2, by up to 1.5 texels everywhere.
        std::vector<TooN::Vector<2, float>> samples(static_cast<std::size_t>(w) * h);
        // Where the sub-mesh's coordinates repeat the texture, each sample lies on every copy
        // that a face covers: one point per copy.
        const meshupload::TextureTiles tiles =
            meshupload::textureTiles(subMesh.renderTexCoords, static_cast<float>(fullWidth) / paddedWidth,
                                     static_cast<float>(fullHeight) / paddedHeight);
        for (int tileV = tiles.v0; tileV < tiles.v1; ++tileV) {
            for (int tileU = tiles.u0; tileU < tiles.u1; ++tileU) {
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j)
                        samples[static_cast<std::size_t>(i) * w + j] =
                            TooN::makeVector(static_cast<float>(tileU * fullWidth) + (j + 0.5f) * texelsPerSample,
                                             static_cast<float>(tileV * fullHeight) + (i + 0.5f) * texelsPerSample);
                std::vector<Vec3f> positions, normals;
                try {
                    mesh.inverseUVMapping(static_cast<int>(k), samples, positions, normals);
                } catch (const std::out_of_range&) {
                    continue;
                }
                if (positions.size() < samples.size() || normals.size() < samples.size()) continue;

                for (int i = 0; i < h; ++i) {
                    for (int j = 0; j < w; ++j) {
                        const std::size_t s = static_cast<std::size_t>(i) * w + j;
                        if (positions[s][0] == kUnmapped) continue;
                        auto point = std::make_shared<TextureTrackingPoint>();
                        point->pixValue = *grey.ptr(j, i);
                        point->worldPos = positions[s];
                        point->pointNormal = normals[s];
                        point->specularFactor = hasSpecular ? 1.0f - *specular.ptr(j, i) / 255.0f : 1.0f;
                        const double variance = windowVariance(grey.data, grey.stride, w, h, j, i, kVarianceRadius);
                        point->invVariance = variance == 0.0
                                                 ? kMaxInvVariance
                                                 : std::clamp(static_cast<float>(1.0 / variance), kMinInvVariance,
                                                              kMaxInvVariance);
                        points.push_back(std::move(point));
                    }
                }
            }
        }
    }
}

void TemplateGeneric::setCurrentFrame(const BaseLayer<unsigned char>& image,
                                      const std::pair<Layer<short>, Layer<short>>& gradients) {
    copyLayer(image, currentImage);
    copyLayer(gradients.first, gradientX);
    copyLayer(gradients.second, gradientY);
}

void TemplateGeneric::preprocessData() {
    storeAcceptedCounts();
    candidateCount_ = static_cast<int>(renderer_.visiblePoints().size());
    coefficients_ = calcMean(currentImage, renderer_.visiblePoints(), acceptedPoints_, renderer_.templateGradients());
    // The accepted points are a subsequence of the visible ones.
    const std::vector<TextureTrackingPoint*>& visible = renderer_.visiblePoints();
    const std::vector<std::uint32_t>& indices = renderer_.visibleIndices();
    acceptedIndices_.clear();
    acceptedIndices_.reserve(acceptedPoints_.size());
    std::size_t j = 0;
    for (const TextureTrackingPoint* point : acceptedPoints_) {
        while (j < visible.size() && visible[j] != point) ++j;
        if (j == visible.size() || j >= indices.size()) break;
        acceptedIndices_.push_back(indices[j++]);
    }
    acceptedSamples_.clear();
    acceptedCounts_.clear();
    if (acceptedIndices_.size() != acceptedPoints_.size()) return;
    acceptedSamples_.reserve(acceptedPoints_.size());
    acceptedCounts_.reserve(acceptedPoints_.size());
    for (std::size_t i = 0; i < acceptedPoints_.size(); ++i) {
        const TextureTrackingPoint& point = *acceptedPoints_[i];
        acceptedSamples_.push_back({{point.worldPos[0], point.worldPos[1], point.worldPos[2]},
                                    static_cast<float>(point.pixValue),
                                    {point.gradProjected[0], point.gradProjected[1]},
                                    point.specularFactor,
                                    acceptedIndices_[i]});
        acceptedCounts_.push_back(point.trackingCount);
    }
}

TemplateGeneric::NormalizeCoeffs TemplateGeneric::calcMean(
    const Image<unsigned char>& image, const std::vector<TextureTrackingPoint*>& candidates,
    std::vector<TextureTrackingPoint*>& accepted, const std::pair<Layer<float>, Layer<float>>& templateGradients) const {
    accepted.clear();
    accepted.reserve(candidates.size());
    double sumI = 0.0, sumI2 = 0.0, sumT = 0.0, sumT2 = 0.0;
    const auto& [templateX, templateY] = templateGradients;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (k + kPrefetchAhead < candidates.size()) prefetchProjectionAndTemplate(candidates[k + kPrefetchAhead]);
        TextureTrackingPoint* point = candidates[k];
        if (point == nullptr) continue;
        int ix = 0, iy = 0;
        const bool inside = roundedPixel(point->pixProjected, ix, iy) && windowInside(image, ix, iy, 2) &&
                            windowInside(gradientX, ix, iy, 2) && windowInside(gradientY, ix, iy, 2) &&
                            windowInside(templateX, ix, iy, 2) && windowInside(templateY, ix, iy, 2);
        if (!inside) {
            point->trackingCount = 0;
            continue;
        }
        const TooN::Vector<2, float> g = TooN::makeVector(*gradientX.ptr(ix, iy) * kGradientScale,
                                                          *gradientY.ptr(ix, iy) * kGradientScale);
        const TooN::Vector<2, float> t = point->gradProjected;
        if (std::sqrt(g * g) + std::sqrt(t * t) <= kMinGradientSum) {
            point->trackingCount = 0;
            continue;
        }
        bool agree = std::fabs(t[0]) > (std::fabs(g[0]) - 2.0f) * 0.5f &&
                     std::fabs(t[1]) > (std::fabs(g[1]) - 2.0f) * 0.5f;
        if (!agree) {
            // Orientations compared without wrapping at +-pi, as the design measures them.
            const float theta = std::atan2(g[1], g[0]);
            int count = 0;
            for (int y = iy - 2; y <= iy + 2 && count < kAgreeingPixels; ++y)
                for (int x = ix - 2; x <= ix + 2 && count < kAgreeingPixels; ++x) {
                    const float a = *templateX.ptr(x, y), b = *templateY.ptr(x, y);
                    if (std::sqrt(a * a + b * b) > kMinGradientSum && std::fabs(theta - std::atan2(b, a)) < kAngleTolerance)
                        ++count;
                }
            agree = count >= kAgreeingPixels && std::sqrt(g * g) > kMinGradientSum;
        }
        if (!agree) {
            point->trackingCount = 0;
            continue;
        }
        const double I = *image.ptr(ix, iy), T = point->pixValue;
        sumI += I;
        sumI2 += I * I;
        sumT += T;
        sumT2 += T * T;
        accepted.push_back(point);
    }
    NormalizeCoeffs coeffs;
    const double n = static_cast<double>(accepted.size());
    if (n == 0.0) return coeffs;
    const double m = sumI2 / n, q = sumT2 / n;
    if (m == 0.0 || q == 0.0) return coeffs;
    coeffs.gain = static_cast<float>(std::sqrt(q / m));
    coeffs.offset = static_cast<float>(sumT / n - coeffs.gain * (sumI / n));
    return coeffs;
}

bool TemplateGeneric::evaluateResidualsAndJacobians(std::vector<float>& residuals,
                                                    std::vector<TooN::Vector<6, float>>& jacobians,
                                                    std::vector<float>& squaredErrors) const {
    return evaluateResidualsAndJacobians(acceptedPoints_, coefficients_, jacobians, residuals, squaredErrors);
}

bool TemplateGeneric::evaluateResidualsAndJacobians(const std::vector<TextureTrackingPoint*>& points,
                                                    const NormalizeCoeffs& coeffs,
                                                    std::vector<TooN::Vector<6, float>>& jacobians,
                                                    std::vector<float>& residuals,
                                                    std::vector<float>& squaredErrors) const {
    if (residuals.size() < points.size()) residuals.resize(points.size());
    if (jacobians.size() < points.size()) jacobians.resize(points.size());
    if (squaredErrors.size() < points.size()) squaredErrors.resize(points.size());
    const RigidMotion motion = rigidMotion();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i + kPrefetchAhead < points.size()) prefetchProjectionAndTemplate(points[i + kPrefetchAhead]);
        const TextureTrackingPoint* point = points[i];
        float* row = &jacobians[i][0];
        if (point == nullptr) {
            residuals[i] = squaredErrors[i] = 0.0f;
            std::fill_n(row, 6, 0.0f);
            continue;
        }
        evaluateAt(motion, coeffs, &point->pixProjected[0], static_cast<float>(point->pixValue),
                   &point->gradProjected[0], &point->worldPos[0], residuals[i], squaredErrors[i], row);
    }
    return true;
}

bool TemplateGeneric::evaluateAcceptedSamples(std::vector<float>& residuals,
                                              std::vector<TooN::Vector<6, float>>& jacobians,
                                              std::vector<float>& squaredErrors) const {
    // The samples were taken of the accepted points, one each, in order.
    if (acceptedSamples_.size() != acceptedPoints_.size())
        return evaluateResidualsAndJacobians(residuals, jacobians, squaredErrors);
    const std::size_t count = acceptedSamples_.size();
    if (residuals.size() < count) residuals.resize(count);
    if (jacobians.size() < count) jacobians.resize(count);
    if (squaredErrors.size() < count) squaredErrors.resize(count);
    const RigidMotion motion = rigidMotion();
    for (std::size_t i = 0; i < count; ++i) {
        const AcceptedSample& sample = acceptedSamples_[i];
        float pixel[2];
        renderer_.projectionOf(sample.index, pixel);
        evaluateAt(motion, coefficients_, pixel, sample.pixValue, sample.gradProjected, sample.worldPos, residuals[i],
                   squaredErrors[i], &jacobians[i][0]);
    }
    return true;
}

void TemplateGeneric::evaluateAt(const RigidMotion& motion, const NormalizeCoeffs& coeffs, const float* pixel,
                                 float pixValue, const float* gradProjected, const float* worldPos, float& residual,
                                 float& squaredError, float* row) const {
    int ix = 0, iy = 0;
    // The optimiser re-projects between iterations: a point that left the image adds nothing.
    if (!roundedPixel(pixel[0], pixel[1], ix, iy) || !windowInside(currentImage, ix, iy, 0) ||
        !windowInside(gradientX, ix, iy, 0) || !windowInside(gradientY, ix, iy, 0)) {
        residual = squaredError = 0.0f;
        std::fill_n(row, 6, 0.0f);
        return;
    }
    const float I = *currentImage.ptr(ix, iy);
    const float r = pixValue - coeffs.gain * I - coeffs.offset;
    residual = r;
    squaredError = r * r;
    const float dx = 0.5f * (coeffs.gain * (*gradientX.ptr(ix, iy) * kGradientScale) + 0.5f * gradProjected[0]);
    const float dy = 0.5f * (coeffs.gain * (*gradientY.ptr(ix, iy) * kGradientScale) + 0.5f * gradProjected[1]);
    projectionRow(motion, dx, dy, worldPos, row);
}

TemplateGeneric::RigidMotion TemplateGeneric::rigidMotion() const {
    RigidMotion motion;
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) motion.rotation[3 * r + c] = R(r, c);
        motion.translation[r] = t[r];
    }
    motion.fx = camera.focalLength[0];
    motion.fy = camera.focalLength[1];
    return motion;
}

// Plain floats: evaluated for every point at every trial, where each TooN element access is a
// call in the sanitizer builds.
void TemplateGeneric::projectionRow(const RigidMotion& m, float gradientX, float gradientY, const float* modelPoint,
                                    float* row) {
    const float* R = m.rotation;
    const float x = R[0] * modelPoint[0] + R[1] * modelPoint[1] + R[2] * modelPoint[2] + m.translation[0];
    const float y = R[3] * modelPoint[0] + R[4] * modelPoint[1] + R[5] * modelPoint[2] + m.translation[1];
    const float z = R[6] * modelPoint[0] + R[7] * modelPoint[1] + R[8] * modelPoint[2] + m.translation[2];
    // Behind or on the camera's plane the projection has no derivative.
    if (!(z > 0.0f)) {
        std::fill_n(row, 6, 0.0f);
        return;
    }
    const float gx = gradientX * m.fx, gy = gradientY * m.fy;
    const float z2 = z * z;
    row[0] = gx / z;
    row[1] = gy / z;
    row[2] = -(gx * x + gy * y) / z2;
    row[3] = -gx * x * y / z2 - gy * (1.0f + y * y / z2);
    row[4] = gx * (1.0f + x * x / z2) + gy * x * y / z2;
    row[5] = (gy * x - gx * y) / z;
}

TooN::Vector<6, float> TemplateGeneric::imgJacSE3(const TooN::Vector<2, float>& gradient,
                                                 const TooN::Vector<3, float>& modelPoint) const {
    TooN::Vector<6, float> row;
    projectionRow(rigidMotion(), gradient[0], gradient[1], &modelPoint[0], &row[0]);
    return row;
}

float TemplateGeneric::calculateSigma(EstimatorType type, float factor, const std::vector<float>& squaredErrors) const {
    std::vector<float> copy = squaredErrors;
    return calculateSigmaForLossFunction(type, copy, factor);
}

float TemplateGeneric::calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals,
                                              float sigmaSquared, std::vector<float>& weights) const {
    return calculateWeightsAndCost(acceptedPoints_, type, residuals, sigmaSquared, weights);
}

float TemplateGeneric::calculateWeightsAndCost(const std::vector<TextureTrackingPoint*>& points, EstimatorType type,
                                               const std::vector<float>& residuals, float sigmaSquared,
                                               std::vector<float>& weights) const {
    const std::size_t count = std::min(points.size(), residuals.size());
    if (weights.size() < count) weights.resize(count);
    // robustLoss gives exactly the losses of types 1, 2, 3 and 5 and a plain square otherwise.
    const bool known = type >= EstimatorHuber && type <= EstimatorSoftL1 && type != EstimatorSquared;
    double cost = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kPrefetchAhead < count) prefetchWeighting(points[i + kPrefetchAhead]);
        TextureTrackingPoint* point = points[i];
        const float a = residuals[i] * residuals[i];
        const RobustLossValue loss = known ? robustLoss(type, a, sigmaSquared) : RobustLossValue{a, 1.0f};
        if (point == nullptr) {
            weights[i] = 0.0f;
            continue;
        }
        point->trackingCount = steppedTrackingCount(point->trackingCount);
        point->scoreTrackingCount = static_cast<double>(point->trackingCount) / kMaxTrackingCount;
        const float c = point->specularFactor;
        weights[i] = static_cast<float>(point->scoreTrackingCount) * c * loss.weight;
        cost += static_cast<double>(c) * loss.rho;
    }
    return static_cast<float>(0.5 * cost);
}

float TemplateGeneric::calculateAcceptedCostAndWeight(EstimatorType type, const std::vector<float>& residuals,
                                                      float sigmaSquared, std::vector<float>& weights) {
    // The samples and counts were taken of the accepted points, one each, in order.
    if (acceptedSamples_.size() != acceptedPoints_.size() || acceptedCounts_.size() != acceptedPoints_.size())
        return calculateWeightsAndCost(acceptedPoints_, type, residuals, sigmaSquared, weights);
    const std::size_t count = std::min(acceptedSamples_.size(), residuals.size());
    if (weights.size() < count) weights.resize(count);
    // As calculateWeightsAndCost, the counts kept here until storeAcceptedCounts().
    const bool known = type >= EstimatorHuber && type <= EstimatorSoftL1 && type != EstimatorSquared;
    double cost = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const float a = residuals[i] * residuals[i];
        const RobustLossValue loss = known ? robustLoss(type, a, sigmaSquared) : RobustLossValue{a, 1.0f};
        std::int32_t& tracked = acceptedCounts_[i];
        tracked = steppedTrackingCount(tracked);
        const double score = static_cast<double>(tracked) / kMaxTrackingCount;
        const float c = acceptedSamples_[i].specularFactor;
        weights[i] = static_cast<float>(score) * c * loss.weight;
        cost += static_cast<double>(c) * loss.rho;
    }
    countsPending_ = countsPending_ || count > 0;
    return static_cast<float>(0.5 * cost);
}

void TemplateGeneric::storeAcceptedCounts() {
    if (!countsPending_) return;
    countsPending_ = false;
    for (std::size_t i = 0; i < acceptedCounts_.size() && i < acceptedPoints_.size(); ++i) {
        TextureTrackingPoint* point = acceptedPoints_[i];
        point->trackingCount = acceptedCounts_[i];
        point->scoreTrackingCount = static_cast<double>(acceptedCounts_[i]) / kMaxTrackingCount;
    }
}

void TemplateGeneric::updateState(const TooN::SE3<float>& newPose, const DemeterInterface::StateOptions*) {
    pose = newPose;
}

TemplateGeneric::Evidence TemplateGeneric::evidenceAt(const TooN::SE3<float>& at) {
    Evidence evidence;
    evidence.samples = acceptedSamples_.size();
    if (acceptedSamples_.empty() || currentImage.data == nullptr) return evidence;
    const TooN::Matrix<3, 3, float>& R = at.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = at.get_translation();
    RunningVariance imageValues, templateValues;
    double coMoment = 0.0;
    const int columns = (currentImage.width + kEvidenceCell - 1) / kEvidenceCell;
    const int rows = (currentImage.height + kEvidenceCell - 1) / kEvidenceCell;
    std::vector<CellSums>& cells = evidenceCells_;
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), CellSums{});
    for (const AcceptedSample& sample : acceptedSamples_) {
        const TooN::Vector<3, float> p =
            R * TooN::makeVector(sample.worldPos[0], sample.worldPos[1], sample.worldPos[2]) + t;
        if (!(p[2] > 0.0f)) continue;
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(p[0] / p[2], p[1] / p[2]), pixel);
        int ix = 0, iy = 0;
        if (!roundedPixel(pixel, ix, iy) || !windowInside(currentImage, ix, iy, 0)) continue;
        const double I = *currentImage.ptr(ix, iy), T = sample.pixValue;
        // Co-moment updated with the image mean before and the template mean after the step.
        const double deltaI = I - imageValues.mean;
        imageValues.add(I);
        templateValues.add(T);
        coMoment += deltaI * (T - templateValues.mean);
        CellSums& cell = cells[static_cast<std::size_t>(iy / kEvidenceCell) * static_cast<std::size_t>(columns) +
                               static_cast<std::size_t>(ix / kEvidenceCell)];
        ++cell.n;
        cell.image += I;
        cell.templ += T;
        cell.imageSquares += I * I;
        cell.templateSquares += T * T;
        cell.products += I * T;
    }
    evidence.inFrameShare = static_cast<double>(imageValues.n) / static_cast<double>(acceptedSamples_.size());
    const double spread = imageValues.squares * templateValues.squares;
    if (static_cast<std::size_t>(imageValues.n) >= kMinimumEvidenceSamples && spread > 0.0)
        evidence.correlation = coMoment / std::sqrt(spread);
    for (const CellSums& cell : cells) {
        if (cell.n < kMinimumCellSamples) continue;
        const double n = cell.n;
        const double imageSpread = cell.imageSquares - cell.image * cell.image / n;
        const double templateSpread = cell.templateSquares - cell.templ * cell.templ / n;
        // A flat patch (a plain cap, a saturated highlight) says nothing either way.
        if (!(imageSpread > 1e-6 * n && templateSpread > 1e-6 * n)) continue;
        ++evidence.cells;
        const double products = cell.products - cell.image * cell.templ / n;
        if (products >= kCellCorrelation * std::sqrt(imageSpread * templateSpread)) ++evidence.agreeingCells;
    }
    return evidence;
}

void TemplateGeneric::calcNcc(const Image<unsigned char>& image, const std::vector<TextureTrackingPoint*>& points,
                              bool) const {
    const int width = std::min(camera.cameraWidth, image.width);
    const int height = std::min(camera.cameraHeight, image.height);
    RunningVariance imageValues, templateValues;
    double coMoment = 0.0;
    for (const TextureTrackingPoint* point : points) {
        int ix = 0, iy = 0;
        if (point == nullptr || image.data == nullptr || !roundedPixel(point->pixProjected, ix, iy) || ix < 0 ||
            iy < 0 || ix >= width || iy >= height)
            continue;
        const double variance = windowVariance(image.data, image.stride * image.channels, width, height, ix, iy,
                                               kVarianceRadius);
        const double imageInvVariance = variance == 0.0 ? 255.0 : std::min(1.0 / variance, 255.0);
        const double ratio = point->invVariance / imageInvVariance;
        if (!(ratio >= 0.01 && ratio <= 50.0)) continue;
        const double I = *image.ptr(ix, iy), T = point->pixValue;
        // Co-moment updated with the image mean before and the template mean after the step.
        const double deltaI = I - imageValues.mean;
        imageValues.add(I);
        templateValues.add(T);
        coMoment += deltaI * (T - templateValues.mean);
    }
    const double ncc = coMoment / std::sqrt(imageValues.squares * templateValues.squares);
    std::cout << "  ncc: " << ncc << std::endl;
}

}  // namespace ostrel
