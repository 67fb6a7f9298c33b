#pragma once

#include <TooN/se3.h>

#include <memory>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/objecttracking/edge_extractor.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gradient_match_image.h"
#include "vision/objecttracking/tracking/joint_template_edge_optimizer.h"
#include "vision/objecttracking/tracking/template_tracker_base.h"

namespace ostrel {

// Follows a textured object whose map carries an edge model by its rendered texture and its
// edges together: prepareForNextFrame predicts the pose with the motion model and starts the edge
// model's GPU pass there; run takes the visible model edges, the frame's edge image, and refines
// the pose with JointTemplateEdgeOptimizer. A run before any prepareForNextFrame since
// initTracking does nothing and reports true. A failed optimisation makes the tracker inactive
// and resets it, leaving it started; it tries again from the last predicted pose, with the
// textured mesh sampled anew.
// Calling order and threads: TemplateTrackerBase. A map without edge model or mesh is tracked by
// nothing and lost at the first run.
class JointTemplateEdgeTracker : public TemplateTrackerBase {
public:
    // The gradient magnitude below which the frame's edges are not matched.
    static constexpr float kMinGradientMagnitude = 150.0f;

    JointTemplateEdgeTracker(Map& map, bool unused, int id, std::shared_ptr<Image<unsigned char>> image,
                             std::shared_ptr<norvaso::sdk::Rectangle<int>> region);
    ~JointTemplateEdgeTracker() override;

    void initTracking(InitResult& result) override;
    bool run(KeyFrame& frame) override;
    void reset() override;
    void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) override;
    void updateInternalStats(InternalStats& stats) override;
    void prepareForNextFrame(const Layer<unsigned char>& trackingMask) override;

    static JointTemplateEdgeOptimizer::OptimizerOptions frameOptions();

    EdgeExtractor edgeExtractor{kMinGradientMagnitude};
    std::vector<std::shared_ptr<EdgeTrackingPoint>> edgePoints;
    TooN::SE3<float> currentPose;
    TooN::SE3<float> predictedPose;
    bool prepared = false;
    JointTemplateEdgeOptimizer optimizer;

private:
    std::shared_ptr<EdgeModel> edgeModel() const;

    GradientMatchImage matchImage_;
};

}  // namespace ostrel
