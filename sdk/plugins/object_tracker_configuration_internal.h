#pragma once

#include <set>
#include <string>

#include "sdk/plugins/object_tracker.h"
#include "sdk/runtime/base_tracker.h"

namespace norvaso::universal_sdk {

// The options of one object tracker while the tracker manager creates it; the tracker copies
// what it keeps. One thread.
class ObjectTrackerConfigurationInternal : public sdk::ObjectTrackerConfiguration,
                                           public BaseTrackerConfiguration {
public:
    ObjectTrackerConfigurationInternal(Enabled enabledOption, OnLoadedTriggerState onLoaded,
                                       OnErrorTriggerState onError,
                                       OnDisabledTriggerState onDisabled,
                                       sdk::ImageRecognitionRangeExtension extension)
        : BaseTrackerConfiguration(enabledOption, onLoaded, onError, onDisabled, extension) {}

    void setExtendedTargets(const std::set<std::string>& targets) override {
        extendedTargets_ = targets;
    }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override {
        trackerEfficiencyMode_ = mode;
    }
    void setMaximumNumberOfConcurrentlyTrackableTargets(int count) override {
        maximumNumberOfConcurrentlyTrackableTargets_ = count;
    }

    const std::set<std::string>& getExtendedTargets() const { return extendedTargets_; }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    int getMaximumNumberOfConcurrentlyTrackableTargets() const {
        return maximumNumberOfConcurrentlyTrackableTargets_;
    }

private:
    std::set<std::string> extendedTargets_;
    sdk::TrackerEfficiencyMode trackerEfficiencyMode_ = sdk::TrackerEfficiencyMode::HighAccuracy;
    int maximumNumberOfConcurrentlyTrackableTargets_ = 1;
};

}  // namespace norvaso::universal_sdk
