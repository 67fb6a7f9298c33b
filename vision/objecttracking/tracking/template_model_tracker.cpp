#include "vision/objecttracking/tracking/template_model_tracker.h"

#include <optional>

#include "sdk/foundation/camera_frame.h"
#include "vision/slam/init_result.h"

namespace ostrel {

TemplateModelTracker::TemplateModelTracker(Map& objectMap, bool, int trackerId,
                                           std::shared_ptr<Image<unsigned char>>,
                                           std::shared_ptr<norvaso::sdk::Rectangle<int>>)
    : TemplateTrackerBase(objectMap, trackerId), optimizer(objectMap) {
    reset();
}

TemplateModelTracker::~TemplateModelTracker() = default;

TemplateGenericOptimizer::OptimizerOptions TemplateModelTracker::frameOptions() {
    TemplateGenericOptimizer::OptimizerOptions options;
    options.estimator = EstimatorNone;
    options.sigmaFactor = 1.4826f;
    options.maxIterations = 10;
    options.gainRatioMode = true;
    options.usePoseArgument = true;
    options.jacobianScaling = true;
    return options;
}

void TemplateModelTracker::init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) {
    camera.setupCameraWithMetadata(width, height, metadata);
}

void TemplateModelTracker::initTracking(InitResult& result) {
    pose = result.pose;
    active = true;
    updateTargetState(result.keyFrame.get(), pose);
    started = true;
    firstRun = true;
}

bool TemplateModelTracker::run(KeyFrame& frame) {
    if (!started || frame.get() == nullptr) return false;
    std::optional<norvaso::gpu::ContextBracket> drawing;
    if (!enterContext(drawing)) return loseForWantOfContext(frame, pose);
    const TooN::SE3<float> last = pose;
    motionModel.apply(pose, 0, 1);
    optimizer.setCurrentFrame(frame.getLevel(0).im, frame.getGradientLevel(0), frame->cameraModel);
    if (firstRun) optimizer.initialize(camera, pose);
    if (optimizer.initialised) {
        TooN::SE3<float> refined = pose;
        TemplateGenericOptimizer::OptimizerOptions options = frameOptions();
        const bool converged = optimizer.optimize(refined, options);
        // At a reversal the damped constant-velocity prediction overshoots, and the alignment
        // falls back towards the last pose without reaching it when the texture's basin is
        // narrower than the overshoot (the mug's swing turning: 29 px predicted, 23 px left). The
        // frame is aligned once more from the last pose, and the pose whose samples (those the
        // second alignment accepted, the same for both) correlate better with the frame is kept.
        // A lagging prediction (a motion speeding up) is refined forwards and never aligned twice.
        // The evidence of the kept pose, when the comparison already measured it.
        std::optional<TemplateGeneric::Evidence> kept;
        if (converged && predictionOvershot(last, pose, refined, frame->cameraModel)) {
            TooN::SE3<float> fromLast = last;
            TemplateGenericOptimizer::OptimizerOptions again = frameOptions();
            if (optimizer.optimize(fromLast, again)) {
                const TemplateGeneric::Evidence predicted = optimizer.templateTerm().evidenceAt(refined);
                const TemplateGeneric::Evidence unmoved = optimizer.templateTerm().evidenceAt(fromLast);
                if (unmoved.correlation > predicted.correlation) {
                    refined = fromLast;
                    kept = unmoved;
                } else {
                    kept = predicted;
                }
            }
        }
        active = converged && poseVerified(refined, frame->cameraModel,
                                           kept ? *kept : optimizer.templateTerm().evidenceAt(refined));
        if (active) pose = refined;
    }
    settleFrame(pose);
    updateTargetState(&frame, pose);
    lastKeyFrame = frame;
    trackerTime = 0.0;
    return active;
}

void TemplateModelTracker::reset() {
    pose = TooN::SE3<float>();
    active = false;
    firstRun = true;
    motionModel.reset();
}

void TemplateModelTracker::updateInternalStats(InternalStats& stats) {
    OptimizationStatistics values;
    values.iterations = optimizer.iteration;
    values.sigmaBegin = optimizer.initialSigma;
    values.sigmaEnd = optimizer.sigma;
    values.costBegin = optimizer.initialRmse;
    values.costEnd = optimizer.rmse;
    values.attempted = optimizer.candidateCount;
    values.found = optimizer.acceptedPointCount;
    recordStatistics(stats, pose, values, trackerTime);
}

}  // namespace ostrel
