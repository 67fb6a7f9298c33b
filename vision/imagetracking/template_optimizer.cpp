#include "vision/imagetracking/template_optimizer.h"

#include <TooN/Cholesky.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vision/base/finite_pose.h"
#include "vision/imagetracking/pose_inertia_term.h"

namespace ostrel {

namespace {

constexpr float kUnsetCost = std::numeric_limits<float>::max();
constexpr int kMinValidPixels = 10;
constexpr float kMinDamping = 1e-5f;
constexpr float kStepNormTolerance = 1e-4f;

TooN::Matrix<3, 3, float> cameraMatrixOf(const CameraModel_<float>& camera) {
    TooN::Matrix<3, 3, float> K = TooN::Zeros;
    K(0, 0) = camera.focalLength[0];
    K(1, 1) = camera.focalLength[1];
    K(0, 2) = camera.projCenter[0];
    K(1, 2) = camera.projCenter[1];
    K(2, 2) = 1.0f;
    return K;
}

TooN::SE3<float> coerced(const TooN::SE3<float>& pose) {
    return TooN::SE3<float>(TooN::SO3<float>(pose.get_rotation().get_matrix()), pose.get_translation());
}

bool hasNaN(const TooN::Vector<6, float>& v) {
    for (int i = 0; i < 6; ++i)
        if (std::isnan(v[i])) return true;
    return false;
}

}  // namespace

TemplateOptimizer::TemplateOptimizer() = default;

void TemplateOptimizer::initialize(Model2d& model, const TooN::SE3<float>& initialPose, bool maskFromWhite) {
    // A pose that is not a number cannot be made a rotation (and stops debug builds in TooN's
    // checks); the template starts from the identity instead.
    pose = isFinitePose(initialPose) ? coerced(initialPose) : TooN::SE3<float>();
    const Image<unsigned char> image(model->image.width, model->image.height, model->image.data,
                                     model->image.colorSpace);
    Image<unsigned char> mask;
    if (model->secondImage.width > 0 && model->secondImage.height > 0) {
        mask = Image<unsigned char>(model->secondImage.width, model->secondImage.height, model->secondImage.data,
                                    model->secondImage.colorSpace);
    } else if (maskFromWhite) {
        Image<unsigned char>::extractTransparencyWhite(image, mask);
    }
    if (mask.width != image.width || mask.height != image.height) mask = Image<unsigned char>();
    templateImage = SBImage(image, mask, 3);
}

int TemplateOptimizer::getCurrentLevel(float size) const {
    const auto& levels = templateImage.imagePyramid.levels;
    if (levels.size() < 3) return 0;
    const float target = size / 4.0f;
    const auto distance = [&](int level) {
        return std::abs(float(levels[level].width) * float(levels[level].height) - target);
    };
    int best = 2;
    float bestDistance = distance(2);
    for (int level = 1; level >= 0; --level) {
        const float d = distance(level);
        if (!(d < bestDistance)) break;
        best = level;
        bestDistance = d;
    }
    return best;
}

bool TemplateOptimizer::optimize(KeyFrame frame, TooN::SE3<float>& callerPose, float size, int level) {
    if (level == -1) level = getCurrentLevel(size);
    trustRegion.resetState();
    return optimizeWithModel(frame, templateImage, callerPose, level, 1);
}

void TemplateOptimizer::setTemplateGeometry(int width, int height, const CameraModel_<float>& camera) {
    templateWidth = width;
    templateHeight = height;
    const float w = float(width), h = float(height), s = std::max(w, h);
    planeToPixel = TooN::Data(s, 0.0f, w / 2, 0.0f, s, h / 2, 0.0f, 0.0f, 1.0f);
    if (parameters.templateFromCamera) {
        const TooN::Matrix<3, 3, float> K = cameraMatrixOf(camera);
        pixelToPlane = TooN::Data(1.0f / K(0, 0), 0.0f, -K(0, 2) / K(0, 0), 0.0f, 1.0f / K(1, 1), -K(1, 2) / K(1, 1),
                                  0.0f, 0.0f, 1.0f);
    } else if (width > height) {
        pixelToPlane = TooN::Data(1.0f / w, 0.0f, -0.5f, 0.0f, 1.0f / w, -0.5f * h / w, 0.0f, 0.0f, 1.0f);
    } else {
        pixelToPlane = TooN::Data(1.0f / h, 0.0f, -0.5f * w / h, 0.0f, 1.0f / h, -0.5f, 0.0f, 0.0f, 1.0f);
    }
}

TooN::Matrix<3, 3, float> TemplateOptimizer::warpMatrix(const TooN::SE3<float>& at,
                                                        const CameraModel_<float>& camera) const {
    TooN::Matrix<3, 3, float> Hpose = orthonormalRows(at.get_rotation().get_matrix());
    Hpose.T()[2] += at.get_translation();
    return cameraMatrixOf(camera) * Hpose * pixelToPlane;
}

void TemplateOptimizer::dropMapsOfOtherSize() {
    const auto fits = [this](const auto& map) {
        return (map.width == 0 && map.height == 0) || (map.width == templateWidth && map.height == templateHeight);
    };
    if (fits(warpedMeanMap) && fits(templateMeanMap) && fits(warpedScaleMap) && fits(templateScaleMap) &&
        warpedMeanMap.width == templateMeanMap.width && warpedScaleMap.width == templateMeanMap.width &&
        templateScaleMap.width == templateMeanMap.width)
        return;
    for (Image<float>* map : {&warpedMeanMap, &templateMeanMap, &warpedScaleMap, &templateScaleMap})
        map->resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale);
}

bool TemplateOptimizer::optimizeWithModel(const KeyFrame& frame, const SBImage& image, TooN::SE3<float>& callerPose,
                                          int level, int frameLevel) {
    // Frame level.
    if (frameLevel < 0 || frameLevel >= static_cast<int>(frame->levels.size())) return false;
    if (level < 0 || level >= static_cast<int>(image.imagePyramid.levels.size())) return false;
    const BaseLayer<unsigned char>* frameImage = &frame->levels[frameLevel].im;
    if (parameters.useColorInvariantLevel && frameLevel < static_cast<int>(frame->colorInvariantLevels.size()) &&
        frame->colorInvariantLevels[frameLevel].im.width >= 1)
        frameImage = &frame->colorInvariantLevels[frameLevel].im;
    if (frameImage->width < 2 || frameImage->height < 2) return false;
    if (!isFinitePose(callerPose)) return false;

    pose = coerced(callerPose);
    CameraModel_<float> camera;
    camera.setupCameraFromModel(frameImage->width, frameImage->height, frame->cameraModel);

    // Template level.
    acceptedSteps = 0;
    const Image<unsigned char>& templ = image.imagePyramid.levels[level];
    const Image<unsigned char>& mask = image.maskPyramid.levels[level];
    const SBImage::GradientLayer& gradients = image.gradients[level];
    const std::vector<float>& weights = image.weights[level];
    if (occlusionMap.width != templ.width || occlusionMap.height != templ.height) {
        occlusionMap.resize(templ.width, templ.height, nullptr, 0, FrameColorSpaceGreyscale);
        std::fill(occlusionMap.data, occlusionMap.data + std::size_t(templ.width) * templ.height, 0);
    }
    setTemplateGeometry(templ.width, templ.height, camera);
    dropMapsOfOtherSize();

    const std::size_t pixels = std::size_t(templ.width) * templ.height;
    std::vector<float> residuals(pixels, kUnsetCost), squaredResiduals(pixels, kUnsetCost);
    std::vector<TooN::Vector<6, float>> jacobians(pixels, TooN::Zeros);

    // The trust region measures the cost the equations are the system of; finalCost reports the
    // robust loss of the weighted residuals (see calculateWeightsAndSetupEquationSystemOpt).
    float cost = kUnsetCost, systemCost = kUnsetCost;
    TooN::Vector<6, float> b;
    TooN::Matrix<6, 6, float> A;
    const bool first = getSystem(camera, *frameImage, templ, gradients, mask, weights, residuals, squaredResiduals,
                                 jacobians, cost, systemCost, b, A);
    finalCost = cost;
    trustRegion.currentCost = trustRegion.referenceCost = trustRegion.minimumCost = trustRegion.candidateCost =
        systemCost;
    if (!first) return false;

    float radius = static_cast<float>(parameters.initialRadius);
    TooN::SE3<float> accepted = pose;
    for (int i = 0; i < parameters.maxIterations;) {
        const TooN::Matrix<6, 6, float> keptA = A;
        const TooN::Vector<6, float> keptB = b;
        TooN::Matrix<6, 6, float> damped = A;
        for (int k = 0; k < 6; ++k) damped(k, k) += std::max(damped(k, k), kMinDamping) / radius;
        const TooN::Cholesky<6, float> cholesky(damped);
        const TooN::Vector<6, float> delta = cholesky.backsub(b);
        if (hasNaN(delta)) return false;

        const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
        const TooN::SO3<float> D = TooN::SO3<float>::exp(delta.slice<3, 3>());
        pose = TooN::SE3<float>(pose.get_rotation() * D, pose.get_translation() + R * delta.slice<0, 3>());

        float newCost = kUnsetCost, newSystemCost = kUnsetCost;
        if (!getSystem(camera, *frameImage, templ, gradients, mask, weights, residuals, squaredResiduals, jacobians,
                       newCost, newSystemCost, b, A))
            return false;

        const float predicted = delta * (keptB - 0.5f * (keptA * delta));
        if (updateTrustRegion(trustRegion, newSystemCost, predicted, radius)) {
            accepted = pose;
            ++acceptedSteps;
            finalCost = newCost;
        } else {
            pose = accepted;
            A = keptA;
            b = keptB;
        }
        if (TooN::norm(delta) < kStepNormTolerance) break;
        ++i;
    }

    pose = coerced(accepted);
    callerPose = pose;
    return verifyWithNCC(*frameImage, templ, mask, warpMatrix(pose, camera));
}

bool TemplateOptimizer::updateTrustRegion(LMFunctions<float>& lm, float newCost, float predicted, float& radius) {
    return lm.decideStep(newCost, predicted, radius);
}

bool TemplateOptimizer::getSystem(const CameraModel_<float>& camera, const BaseLayer<unsigned char>& frame,
                                  const BaseLayer<unsigned char>& templ, const SBImage::GradientLayer& gradients,
                                  const BaseLayer<unsigned char>& mask, const std::vector<float>& weights,
                                  std::vector<float>& residuals, std::vector<float>& squaredResiduals,
                                  std::vector<TooN::Vector<6, float>>& jacobians, float& cost, float& systemCost,
                                  TooN::Vector<6, float>& b, TooN::Matrix<6, 6, float>& A) {
    const TooN::Matrix<3, 3, float> H = warpMatrix(pose, camera);
    warpOpt(warpedScratch, frame, templ, mask, H, templateImage.originalWidth);
    const int count = calculateResidualsAndJacobiansOpt(warpedScratch, templ, gradients, weights, 1, residuals,
                                                        squaredResiduals, jacobians);
    if (count < kMinValidPixels) {
        cost = systemCost = kUnsetCost;
        return false;
    }
    const float threshold = calculateSigma(squaredResiduals, count);
    b = TooN::Zeros;
    A = TooN::Zeros;
    cost = calculateWeightsAndSetupEquationSystemOpt(residuals, jacobians, squaredResiduals, 1, threshold, b, A,
                                                     systemCost);
    return true;
}

void TemplateOptimizer::reset() {
    for (Image<float>* map : {&warpedMeanMap, &templateMeanMap, &warpedScaleMap, &templateScaleMap})
        map->resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale);
    occlusionMap.resize(0, 0, nullptr, 0, FrameColorSpaceGreyscale);
    acceptedSteps = 0;
    finalCost = 0.0f;
    occludedFraction = 0.0f;
}

}  // namespace ostrel
