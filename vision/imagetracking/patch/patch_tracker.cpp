#include "vision/imagetracking/patch/patch_tracker.h"

#include <algorithm>
#include <cmath>

#include "vision/base/finite_pose.h"
#include "vision/config/statistics/target_stats.h"
#include "vision/slam/init_result.h"
#include "vision/slam/m_estimator.h"

namespace ostrel {

namespace {

// A configuration text may ask for any size; patches larger than this find no use in a camera
// pyramid and would only make the buffers huge.
constexpr int kLargestPatch = 64;
// Likewise for the number of patches per buffer set: far above any target's point count.
constexpr int kMostPatches = 4096;

int patchSizeOf(int configured) {
    if (configured < 1) return ConfigurationStore::Defaults<ImageTrackerConfiguration>::PATCH_SIZE_COARSE.defaultValue;
    return std::min(configured, kLargestPatch);
}

int nearest(float x) { return static_cast<int>(std::lround(x)); }

}  // namespace

PatchTracker::PatchTracker(const CameraModel_<float>& cameraModel, const std::string& name, int serial,
                           std::int64_t dataset, const ImageTrackerConfiguration& configuration,
                           HandOverCallback callback)
    : camera(cameraModel),
      pointManager(camera),
      uniqueTargetName(name),
      serialNumber(serial),
      datasetId(dataset),
      handOverCallback(std::move(callback)),
      config(configuration) {
    patchSize = patchSizeOf(config.PATCH_SIZE_COARSE);
    maxPatches = std::clamp(config.MAX_NUM_PATCHES, 0, kMostPatches);
    const std::size_t bytes = static_cast<std::size_t>(maxPatches) * static_cast<std::size_t>(patchSize * patchSize);
    for (std::vector<unsigned char>& set : patchBuffers) set.assign(bytes, 0);
    currentFrame.setCameraModel(camera);
    takeAmountsFromConfig();
    targetState.serialNumber = serialNumber;

    if (config.POSE_ESTIMATOR_2D != 0) {
        poseEstimator = std::make_unique<BundleBaal>();
    } else {
        poseEstimator = std::make_unique<MEstimator>();
    }
    poseEstimator->setIterations(config.POSE_ITERATIONS_2D);
    poseEstimator->setLossType(static_cast<EstimatorType>(config.POSE_LOSS_FUNC_2D));
    poseEstimator->setLossSigma(config.POSE_LOSS_SIGMA_2D);
    poseEstimator->setOutlierThresholdSquared(config.POSE_OUTLIER_THRESHOLD_2D * config.POSE_OUTLIER_THRESHOLD_2D);
    poseEstimator->setUseAdaptiveSigma(true);
    // Points are found to a fraction of a pixel of their own level (up to 8 frame pixels on
    // level 3): residuals are measured in those pixels, or the robust cut-off of under two frame
    // pixels would reject every coarse point as soon as the prediction is a few pixels off.
    poseEstimator->setUseScaleFactors(true);

    poseHistory.reserve(6);
    changeHistory.reserve(5);
    worldPositionHistory.reserve(11);
    activeFrameRegion.reserve(4);
}

PatchTracker::~PatchTracker() {
    if (!statsKey_.empty()) stats::TargetStats::dropTrackPoints(statsKey_);
}

void PatchTracker::takeAmountsFromConfig() {
    coarsePointCount = std::clamp(config.COARSEPOINTS, 0, maxPatches);
    finePointCount = std::clamp(config.FINEPOINTS, 0, maxPatches);
    coarseRadius = config.COARSERADIUS;
    fineRadius = config.FINERADIUS;
}

void PatchTracker::setupTracking(Model2d& newModel, const TooN::SE3<float>& pose) {
    firstRun = true;
    warmingUp = true;
    frameCount = 0;
    secondPoseCount = 0;
    coarsePoints.clear();
    finePoints.clear();

    model = newModel;
    pointManager.setupTracking(model);
    motionModel.reset();

    targetPyramid.buildPyramid(model->image, 0.5f, 4, false);
    targetMaskPyramid = ImagePyramid();
    if (model->secondImage.width > 0 && model->secondImage.height > 0) {
        targetMaskPyramid.buildPyramid(model->secondImage, 0.5f, 4, false);
    }
    currentPose = pose;
}

void PatchTracker::initTracking(InitResult& result) {
    // A start pose that is not a number starts nothing: the tracker reports the target lost.
    const bool usable = isFinitePose(result.pose);
    setupTracking(result.model, usable ? result.pose : TooN::SE3<float>());
    templateOptimizer.initialize(model, currentPose, config.WHITE_AS_TRANSPARENT);
    coarseTracked = usable;
    fineTracked = usable;
}

void PatchTracker::reset() {
    needsSetup = true;
    motionModel.reset();
    targetInWorldKnown = false;
    metricScale = -1.0;
    scaleEstimator.reset();
}

void PatchTracker::init(int, int, const norvaso::sdk::ColorCameraFrameMetadata&) {}

void PatchTracker::stop() {}

void PatchTracker::updateOrientation(float*) {}

void PatchTracker::stopTracking() {
    coarseTracked = false;
    fineTracked = false;
}

void PatchTracker::setLowPowerMode(bool lowPower) {
    config = ImageTrackerConfiguration(lowPower, cylinder());
    takeAmountsFromConfig();
}

void PatchTracker::setTrackingConfig(float frameTime) {
    if (!config.USE_DYNAMIC_CONFIG || frameCount < 5) return;
    const ImageTrackerConfiguration N(false, false);
    const ImageTrackerConfiguration L(true, false);
    // From this call's presets, so that a configuration text applied since counts.
    const int dCP = N.COARSEPOINTS - L.COARSEPOINTS;
    const int dFP = N.FINEPOINTS - L.FINEPOINTS;
    const int dCR = N.COARSERADIUS - L.COARSERADIUS;
    const int dFR = N.FINERADIUS - L.FINERADIUS;

    const double a = std::clamp(static_cast<double>(frameTime - 20.0f) / 30.0, -0.5, 0.5);
    effort = static_cast<float>(std::clamp(static_cast<double>(effort) - a, 0.0, 1.0));

    coarseRadius = L.COARSERADIUS + nearest(effort * static_cast<float>(dCR));
    fineRadius = L.FINERADIUS + nearest(effort * static_cast<float>(dFR));
    const int B = nearest(effort * static_cast<float>(dCP));
    const int C = nearest(effort * static_cast<float>(dFP));

    const float speed = static_cast<float>(motionModel.meanMotion);
    motionShift = std::clamp((speed - 0.04f) / 0.08f, -0.5f, 0.5f);
    int D = static_cast<int>(motionShift * static_cast<float>(std::min(dFP, dCP)) * 0.5f);
    D = std::min(D, N.COARSEPOINTS - L.COARSEPOINTS - B);
    D = std::max(D, -B);
    D = std::min(D, C);
    D = std::max(D, L.FINEPOINTS + C - N.FINEPOINTS);

    coarsePointCount = std::clamp(L.COARSEPOINTS + B + D, 0, maxPatches);
    finePointCount = std::clamp(L.FINEPOINTS + C - D, 0, maxPatches);
}

}  // namespace ostrel
