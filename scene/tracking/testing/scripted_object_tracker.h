#pragma once

// An object tracker that reports what the test says, on the calling thread (as the render thread
// would): recognitions, tracked frames, losses, quality changes and loading outcomes. Like the
// tracking layer's tracker, disabling it reports every held target lost, then forceDisabled, and
// a target reported lost lives until the next frame. Tests, fuzz targets and benchmarks only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sdk/plugins/object_target.h"
#include "sdk/plugins/object_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::sdk_core::testing {

class ScriptedObjectTarget : public sdk::ObjectTarget {
public:
    ScriptedObjectTarget(const sdk::ObjectTracker& tracker, std::string name, sdk::Matrix4 modelView = sdk::Matrix4())
        : tracker_(tracker), name_(std::move(name)), modelView_(modelView) {}
    const std::string& getName() const override { return name_; }
    int64_t getUniqueId() const override { return 0; }
    const sdk::ObjectTracker& getTracker() const override { return tracker_; }
    float getDepthFactor() const override { return 1.0f; }
    sdk::Vector3 getTargetScale() const override { return {1.0f, 1.0f, 1.0f}; }
    sdk::Matrix4 getMatrix() const override { return modelView_; }
    const sdk::Matrix4& getModelMatrix() const override { return modelView_; }
    const sdk::Matrix4& getViewMatrix() const override { return identity_; }
    sdk::CameraRenderingParameters getCameraRenderingParameters() const override { return {}; }
    sdk::Matrix4 getAdjustedModelViewMatrix() const override { return modelView_; }

    void setModelView(const sdk::Matrix4& modelView) { modelView_ = modelView; }

private:
    const sdk::ObjectTracker& tracker_;
    std::string name_;
    sdk::Matrix4 modelView_;
    sdk::Matrix4 identity_;
};

class ScriptedObjectTracker : public sdk::ObjectTracker {
public:
    ScriptedObjectTracker(std::shared_ptr<sdk::ObjectTrackerObserver> observer, std::string url)
        : url(std::move(url)), observer_(std::move(observer)) {}
    // Reports every held target lost, as the tracking layer's tracker does when it goes.
    ~ScriptedObjectTracker() override;

    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_; }
    void setExtendedTargets(std::set<std::string> targets) override { extended = std::move(targets); }
    void stopExtendedTracking() override { ++extendedStops; }
    bool isExtendedTrackingActive() const override { return !extended.empty(); }
    void changeRecognitionType(std::string, sdk::ObjectTrackerRecognitionType,
                               std::function<void(sdk::CallStatus)>) override {}
    void updateAlignmentPose(sdk::Matrix4) override {}

    // The held target of that name (made when absent).
    ScriptedObjectTarget& target(const std::string& name);
    // One frame of reports ("r" recognised, "t" tracked, "l" lost per name, in order); targets
    // lost in the previous frame are freed first.
    void frame(const std::vector<std::pair<char, std::string>>& reports);
    void quality(const std::string& name, int previous, int current);
    void finishLoading() { observer_->finishedLoadingTargets(); }
    void failLoading(int code, const std::string& message);

    const std::string url;
    std::set<std::string> extended;
    int extendedStops = 0;
    int efficiency = -1;

private:
    std::shared_ptr<sdk::ObjectTrackerObserver> observer_;
    bool enabled_ = false;
    std::vector<std::unique_ptr<ScriptedObjectTarget>> targets_;
    std::vector<std::unique_ptr<ScriptedObjectTarget>> lostLastFrame_;
};

}  // namespace norvaso::sdk_core::testing
