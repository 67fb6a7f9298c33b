#pragma once

#include <TooN/se3.h>

#include <memory>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/tracking/template_generic_optimizer.h"
#include "vision/objecttracking/tracking/template_tracker_base.h"

namespace ostrel {

// Follows a textured object from a start pose by the photometric template term alone: per frame
// the motion model predicts the pose and TemplateGenericOptimizer refines it (estimator 0, scale
// factor 1.4826, 10 iterations, gain-ratio mode, column scaling). When the refined pose fell back
// from an overshooting prediction (predictionOvershot), the frame is refined again from the last
// pose and the better-correlated of the two poses kept (the optimiser's statistics are then those
// of the second alignment). A failed optimisation or a pose that fails verification
// (TemplateTrackerBase) makes the tracker inactive and resets it (identity pose, motion
// forgotten) but leaves it started: it tries again on the next frame, from the identity, with the
// textured mesh sampled anew.
// Calling order and threads: TemplateTrackerBase.
class TemplateModelTracker : public TemplateTrackerBase {
public:
    TemplateModelTracker(Map& map, bool unused, int id, std::shared_ptr<Image<unsigned char>> image,
                         std::shared_ptr<norvaso::sdk::Rectangle<int>> region);
    ~TemplateModelTracker() override;

    void initTracking(InitResult& result) override;
    bool run(KeyFrame& frame) override;
    void reset() override;
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void updateInternalStats(InternalStats& stats) override;

    // The options of every frame.
    static TemplateGenericOptimizer::OptimizerOptions frameOptions();

    CameraModel_<float> camera;
    TooN::SE3<float> pose;
    TemplateGenericOptimizer optimizer;
};

}  // namespace ostrel
