#pragma once

// The object tracker as the scene layer sees it, and the options a world gives one when it is
// created. The tracker follows the objects of a map collection (.nvo) and reports to one
// ObjectTrackerObserver (sdk/runtime/tracker_observers.h).

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "sdk/foundation/error.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/image_tracker.h"

namespace norvaso::sdk {

// How the engine finds an object of a map collection again: 0 by aligning the object with a
// pose the application gives (updateAlignmentPose), 1 by recognition against the object's map.
// Values from a world's script are passed on as they come; the engine takes any value other
// than 0 as recognition.
enum class ObjectTrackerRecognitionType : std::int32_t {
    Alignment = 0,
    Recognition = 1,
};

// Calls from the scene layer's thread, which serialises them with the tracker's creation and
// release.
class ObjectTracker {
public:
    virtual ~ObjectTracker() = default;

    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // The targets tracked on with extended tracking once recognised; replaces the set.
    virtual void setExtendedTargets(std::set<std::string> targets) = 0;
    // Ends extended tracking of every object the engine extends at the moment.
    virtual void stopExtendedTracking() = 0;
    // True while the set of extended targets is not empty.
    virtual bool isExtendedTrackingActive() const = 0;
    // Switches how the named object is found; `completion` hears the outcome once the engine
    // has applied it (on the render thread), or at once when the tracker has no dataset.
    virtual void changeRecognitionType(std::string targetName, ObjectTrackerRecognitionType type,
                                       std::function<void(CallStatus)> completion) = 0;
    // The pose, in the camera's coordinates, an object found by alignment is placed at.
    virtual void updateAlignmentPose(Matrix4 pose) = 0;
};

class ObjectTrackerConfiguration {
public:
    virtual ~ObjectTrackerConfiguration() = default;

    virtual void setExtendedTargets(const std::set<std::string>& targets) = 0;
    virtual void setTrackerEfficiencyMode(TrackerEfficiencyMode mode) = 0;
    virtual void setMaximumNumberOfConcurrentlyTrackableTargets(int count) = 0;
};

}  // namespace norvaso::sdk
