#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "sdk/plugins/image_tracker.h"
#include "sdk/runtime/base_tracker.h"

namespace norvaso::universal_sdk {

// The options of one image tracker while the tracker manager creates it; the tracker copies
// what it keeps. One thread.
//
// The range extension set here is the one the tracker's base uses (ImageTrackerInternal builds
// its base with it), so a world's setting takes effect; both start at the constructor's value.
class ImageTrackerConfigurationInternal : public sdk::ImageTrackerConfiguration,
                                          public BaseTrackerConfiguration {
public:
    struct PerformRecognitionOnlyTag {};
    using PerformRecognitionOnly = common_code::ParameterOption<PerformRecognitionOnlyTag>;

    ImageTrackerConfigurationInternal(Enabled enabledOption, OnLoadedTriggerState onLoaded,
                                      OnErrorTriggerState onError,
                                      OnDisabledTriggerState onDisabled,
                                      sdk::ImageRecognitionRangeExtension extension,
                                      PerformRecognitionOnly recognitionOnly)
        : BaseTrackerConfiguration(enabledOption, onLoaded, onError, onDisabled, extension),
          performRecognitionOnly_(recognitionOnly.isOn()) {}

    void setMaximumNumberOfConcurrentlyTrackableTargets(int count) override {
        maximumNumberOfConcurrentlyTrackableTargets_ = count;
    }
    void setExtendedTargets(const std::set<std::string>& targets) override {
        extendedTargets_ = targets;
    }
    void setPhysicalTargetImageHeights(
        const std::unordered_map<std::string, sdk::Unit<int>::Millimeter>& heights) override {
        physicalTargetImageHeights_ = heights;
    }
    void setTrackerEfficiencyMode(sdk::TrackerEfficiencyMode mode) override {
        trackerEfficiencyMode_ = mode;
    }
    void setImageRecognitionRangeExtension(sdk::ImageRecognitionRangeExtension extension) override {
        imageRecognitionRangeExtension_ = extension;
    }
    void setDistanceChangedThreshold(unsigned int millimetres) override {
        distanceChangedThreshold_ = millimetres;
    }
    void setRotationChangedThreshold(float degrees) override { rotationChangedThreshold_ = degrees; }
    void setTranslationChangedThreshold(float units) override {
        translationChangedThreshold_ = units;
    }

    bool getPerformsRecognitionOnly() const { return performRecognitionOnly_; }
    int getMaximumNumberOfConcurrentlyTrackableTargets() const {
        return maximumNumberOfConcurrentlyTrackableTargets_;
    }
    const std::set<std::string>& getExtendedTargets() const { return extendedTargets_; }
    const std::unordered_map<std::string, sdk::Unit<int>::Millimeter>&
    getPhysicalTargetImageHeights() const {
        return physicalTargetImageHeights_;
    }
    sdk::TrackerEfficiencyMode getTrackerEfficiencyMode() const { return trackerEfficiencyMode_; }
    sdk::ImageRecognitionRangeExtension getImageRecognitionRangeExtension() const {
        return imageRecognitionRangeExtension_;
    }
    unsigned int getDistanceChangedThreshold() const { return distanceChangedThreshold_; }
    float getRotationChangedThreshold() const { return rotationChangedThreshold_; }
    float getTranslationChangedThreshold() const { return translationChangedThreshold_; }

    // The base options with this configuration's own range extension.
    BaseTrackerConfiguration baseConfiguration() const {
        BaseTrackerConfiguration base = *this;
        base.rangeExtension = imageRecognitionRangeExtension_;
        return base;
    }

private:
    bool performRecognitionOnly_;
    sdk::TrackerEfficiencyMode trackerEfficiencyMode_ = sdk::TrackerEfficiencyMode::HighAccuracy;
    std::set<std::string> extendedTargets_;
    sdk::ImageRecognitionRangeExtension imageRecognitionRangeExtension_ =
        rangeExtension;  // the base's, given to the constructor
    std::unordered_map<std::string, sdk::Unit<int>::Millimeter> physicalTargetImageHeights_;
    int maximumNumberOfConcurrentlyTrackableTargets_ = 1;
    unsigned int distanceChangedThreshold_ = 10;
    float rotationChangedThreshold_ = 1.0f;
    float translationChangedThreshold_ = 0.01f;
};

}  // namespace norvaso::universal_sdk
