#pragma once

// The image tracker as the scene layer sees it, and the options a world gives one when it is
// created. The tracker reports to one ImageTrackerObserver (sdk/runtime/tracker_observers.h).

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "sdk/foundation/value_types.h"
#include "sdk/runtime/base_tracker.h"

namespace norvaso::sdk {

// How hard the engine works for a tracker: 0 high accuracy, 1 energy efficiency.
enum class TrackerEfficiencyMode : std::int32_t {
    HighAccuracy = 0,
    EnergyEfficiency = 1,
};

// Calls from the scene layer's thread, which serialises them with the tracker's creation and
// release.
class ImageTracker {
public:
    virtual ~ImageTracker() = default;

    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // The targets tracked on with extended tracking once recognised; replaces the set.
    virtual void setExtendedTargets(std::set<std::string> targets) = 0;
    // Ends extended tracking of every target the engine extends at the moment.
    virtual void stopExtendedTracking() = 0;
    // True while the set of extended targets is not empty.
    virtual bool isExtendedTrackingActive() const = 0;
    // The changes between two tracked targets that reach their change handlers: a distance
    // change of more than `millimetres`, an angle change of more than `degrees` on any axis, a
    // translation change of at least `units` on any axis.
    virtual void setDistanceChangedThreshold(unsigned int millimetres) = 0;
    virtual void setRotationChangedThreshold(float degrees) = 0;
    virtual void setTranslationChangedThreshold(float units) = 0;
};

class ImageTrackerConfiguration {
public:
    virtual ~ImageTrackerConfiguration() = default;

    virtual void setMaximumNumberOfConcurrentlyTrackableTargets(int count) = 0;
    virtual void setExtendedTargets(const std::set<std::string>& targets) = 0;
    virtual void setPhysicalTargetImageHeights(
        const std::unordered_map<std::string, Unit<int>::Millimeter>& heights) = 0;
    virtual void setTrackerEfficiencyMode(TrackerEfficiencyMode mode) = 0;
    virtual void setImageRecognitionRangeExtension(ImageRecognitionRangeExtension extension) = 0;
    virtual void setDistanceChangedThreshold(unsigned int millimetres) = 0;
    virtual void setRotationChangedThreshold(float degrees) = 0;
    virtual void setTranslationChangedThreshold(float units) = 0;
};

}  // namespace norvaso::sdk
