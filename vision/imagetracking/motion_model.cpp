#include "vision/imagetracking/motion_model.h"

#include <cmath>

namespace ostrel {

namespace {

// A depth this small cannot normalise a translation; it only occurs before the first apply.
constexpr double kMinReferenceDepth = 1e-6;
constexpr double kDamping = 0.9;
constexpr int kHistorySize = 10;
constexpr int kRotationLevel = 3;

TemplateOptimizer::Parameters rotationEstimateParameters() {
    TemplateOptimizer::Parameters p;
    p.estimatorType = 0;
    p.sigmaFactor = 1.4826f;
    p.maxIterations = 6;
    p.nccThreshold = 0.7;
    p.cellNccThreshold = 0.7;
    p.templateFromCamera = true;
    p.initialRadius = 100.0;
    p.occlusionThreshold = 0.8f;
    p.useColorInvariantLevel = false;
    return p;
}

}  // namespace

MotionModel::MotionModel(bool useRotationEstimate) : useRotationEstimate(useRotationEstimate) {}

MotionModel::~MotionModel() = default;

void MotionModel::apply(TooN::SE3<float>& pose, long long /*timestamp*/, int /*timescale*/) {
    lastPose = pose;
    const TooN::Vector<6, float> v = useRotationEstimate ? rotationEstimate : velocity;
    pose = TooN::SE3<float>::exp(v) * lastPose;
    const TooN::Vector<3, float> centre = pose.get_rotation() * referencePoint + pose.get_translation();
    referenceDepth = centre[2];
}

double MotionModel::update(const TooN::SE3<float>& pose) {
    const TooN::Vector<6, float> m = (pose * lastPose.inverse()).ln();
    for (int i = 0; i < 6; ++i)
        velocity[i] = static_cast<float>(kDamping * (0.5 * double(velocity[i]) + 0.5 * double(m[i])));

    const double depth = std::abs(referenceDepth) < kMinReferenceDepth ? 1.0 : referenceDepth;
    const float inverseDepth = static_cast<float>(1.0 / depth);
    TooN::Vector<6, float> normalized = velocity;
    normalized.slice<0, 3>() *= inverseDepth;
    normalizedSpeed = TooN::norm(normalized);

    motionHistory[historyIndex] = normalizedSpeed;
    historyIndex = historyIndex >= kHistorySize - 1 ? 0 : historyIndex + 1;
    if (historyCount < kHistorySize) ++historyCount;
    double sum = 0.0;
    for (double value : motionHistory) sum += value;
    meanMotion = sum / historyCount;
    return meanMotion;
}

void MotionModel::calcRotation(KeyFrame& frame) {
    if (!useRotationEstimate) return;
    if (static_cast<int>(frame->levels.size()) <= kRotationLevel) return;
    const Image<unsigned char>& level = frame->levels[kRotationLevel].im;
    if (level.width < 1 || level.height < 1) return;
    auto next = std::make_unique<SBImage>(level, Image<unsigned char>(), 1);
    previousTemplate = currentTemplate ? std::move(currentTemplate) : std::make_unique<SBImage>(*next);
    currentTemplate = std::move(next);

    templateOptimizer.parameters = rotationEstimateParameters();
    TooN::SE3<float> aligned;
    if (templateOptimizer.optimizeWithModel(frame, *previousTemplate, aligned, 0, kRotationLevel))
        rotationEstimate = aligned.ln();
}

void MotionModel::reset() {
    velocity = TooN::Zeros;
    normalizedSpeed = 0.0;
    referenceDepth = 0.0;
    for (double& value : motionHistory) value = 0.0;
    historyIndex = 0;
    historyCount = 0;
    meanMotion = 0.0;
    lastPose = TooN::SE3<float>();
    currentTemplate.reset();
    previousTemplate.reset();
}

}  // namespace ostrel
