#pragma once

// The options of one instant tracker while the tracker manager creates it, with the plane
// detection options and the restoration options of an instant target. The tracker copies what
// it keeps. One thread (the tracker manager's, then the application's configuration function).

#include <memory>
#include <utility>

#include "sdk/plugins/instant_tracker.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/runtime/base_tracker.h"

namespace norvaso::universal_sdk {

class InstantTargetRestorationConfigurationInternal : public sdk::InstantTargetRestorationConfiguration {
public:
    void setInstantTargetExpansionPolicy(sdk::InstantTargetExpansionPolicy policy) override {
        policy_ = policy;
    }
    sdk::InstantTargetExpansionPolicy getInstantTargetExpansionPolicy() const { return policy_; }

private:
    sdk::InstantTargetExpansionPolicy policy_ = sdk::InstantTargetExpansionPolicy::DisallowExpansion;
};

// Exists only inside the tracker configuration: filter 1 (horizontal upward), no hulls.
class PlaneDetectionConfigurationInternal : public sdk::PlaneDetectionConfiguration {
public:
    void setPlaneFilter(sdk::PlaneFilter filter) override { filter_ = filter; }
    void enableConvexHull() override { convexHullEnabled_ = true; }
    sdk::PlaneFilter getPlaneFilter() const { return filter_; }
    bool isConvexHullEnabled() const { return convexHullEnabled_; }

private:
    sdk::PlaneFilter filter_ = sdk::PlaneFilter::HorizontalUpward;
    bool convexHullEnabled_ = false;
};

class InstantTrackerConfigurationInternal : public sdk::InstantTrackerConfiguration,
                                            public BaseTrackerConfiguration {
public:
    struct OnStateChangedTag {};
    // Whether the scene layer tells the world of state changes; nothing here reads it.
    using OnStateChangedTriggerState = common_code::ParameterOption<OnStateChangedTag>;

    InstantTrackerConfigurationInternal(Enabled enabledOption, OnLoadedTriggerState onLoaded,
                                        OnErrorTriggerState onError,
                                        OnDisabledTriggerState onDisabled,
                                        sdk::ImageRecognitionRangeExtension extension,
                                        OnStateChangedTriggerState onStateChanged)
        : BaseTrackerConfiguration(enabledOption, onLoaded, onError, onDisabled, extension),
          onStateChanged_(onStateChanged) {}

    void setVINTRAEnabled(bool enabled) override { vintraEnabled_ = enabled; }
    void setDeviceHeightAboveGround(float metres) override { deviceHeightAboveGround_ = metres; }
    void setTrackingPlaneOrientation(float degrees) override { trackingPlaneOrientation_ = degrees; }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override {
        trackerEfficiencyMode_ = mode;
    }
    void enablePlaneDetection(std::function<void(sdk::PlaneDetectionConfiguration&)> configure) override {
        planeDetectionEnabled_ = true;
        if (configure) configure(planeDetection_);
    }
    // A resource that is not the runtime's own (TargetCollectionResourceInternal) counts as
    // none: the tracker could not observe it. `configure`, when callable, chooses how the
    // preloaded target is restored: its choice becomes the tracker's restoration options.
    void preloadExistingInstantTarget(std::shared_ptr<sdk::TargetCollectionResource> resource,
                                      sdk::InstantTracker::RestorationConfigurator configure) override {
        existingInstantTarget_ = std::dynamic_pointer_cast<TargetCollectionResourceInternal>(std::move(resource));
        restoration_ = InstantTargetRestorationConfigurationInternal();
        if (configure) configure(restoration_);
    }

    bool isVINTRAEnabled() const { return vintraEnabled_; }
    bool getStateChangedTriggerState() const { return onStateChanged_.isOn(); }
    float getDeviceHeightAboveGround() const { return deviceHeightAboveGround_; }
    float getTrackingPlaneOrientation() const { return trackingPlaneOrientation_; }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    bool isPlaneDetectionEnabled() const { return planeDetectionEnabled_; }
    const PlaneDetectionConfigurationInternal& getPlaneDetectionConfigurationInternal() const {
        return planeDetection_;
    }
    const std::shared_ptr<TargetCollectionResourceInternal>& getExistingInstantTargetResource() const {
        return existingInstantTarget_;
    }
    const InstantTargetRestorationConfigurationInternal& getRestorationConfiguration() const {
        return restoration_;
    }

private:
    bool vintraEnabled_ = false;
    OnStateChangedTriggerState onStateChanged_;
    float deviceHeightAboveGround_ = 1.0f;
    float trackingPlaneOrientation_ = 0.0f;
    sdk::TrackerEfficiencyMode trackerEfficiencyMode_ = sdk::TrackerEfficiencyMode::HighAccuracy;
    bool planeDetectionEnabled_ = false;
    PlaneDetectionConfigurationInternal planeDetection_;
    std::shared_ptr<TargetCollectionResourceInternal> existingInstantTarget_;
    InstantTargetRestorationConfigurationInternal restoration_;
};

}  // namespace norvaso::universal_sdk
