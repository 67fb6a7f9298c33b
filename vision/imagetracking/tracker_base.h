#pragma once

#include <TooN/se3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/layer.h"
#include "vision/imagetracking/target_state.h"

namespace norvaso::sdk {
class ColorCameraFrameMetadata;
}

namespace ostrel {

class InternalStats;
class KeyFrame;
struct CachedMapInfo;
struct InitResult;
struct PointXYZ;

// The one interface through which the engine service drives every tracker: image targets, SLAM
// and objects. The engine owns its trackers through shared pointers and calls every operation
// on its processing thread, one at a time; no operation takes a lock.
//
// Per frame the engine runs each active tracker (isTrackerActive) with updateAlignmentPose then
// run, removes inactive ones unless they are extended targets it keeps, and copies
// getTargetState of each active tracker into its state under getUniqueTargetName.
class TrackerBase {
public:
    using MapInfoCallback = std::function<void(CachedMapInfo&)>;

    TrackerBase() = default;
    virtual ~TrackerBase();
    TrackerBase(const TrackerBase&) = delete;
    TrackerBase& operator=(const TrackerBase&) = delete;

    // Starts tracking from a recognition or initialisation result.
    virtual void initTracking(InitResult& result) = 0;
    // Tracks the target in one key frame; false when the tracker is no longer active.
    virtual bool run(KeyFrame& frame) = 0;
    // Forgets motion and scale history for a fresh start.
    virtual void reset() = 0;
    // Frame-size set-up.
    virtual void init(int width, int height, const norvaso::sdk::ColorCameraFrameMetadata& metadata) = 0;
    virtual void stop() = 0;
    virtual void updateInternalStats(InternalStats& stats) = 0;
    virtual TargetState& getTargetState() = 0;
    // The key of the tracker's target in the engine's state.
    virtual const std::string& getUniqueTargetName() = 0;
    // `orientation`: the device orientation matrix.
    virtual void updateOrientation(float* orientation) = 0;
    // Makes isTrackerActive false.
    virtual void stopTracking() = 0;
    virtual void setLowPowerMode(bool lowPower) = 0;
    virtual bool isTrackerActive() const = 0;
    // Does nothing unless a tracker has extended tracking to end.
    virtual void stopExtendedTracking();
    // Run time of the last run, milliseconds.
    virtual double getTrackerTime() const = 0;
    // Whether the target continues with extended tracking once lost.
    virtual bool isExtended() = 0;
    // The alignment between the platform's world and the engine's; ignored unless overridden.
    virtual void updateAlignmentPose(const TooN::SE3<float>& alignment);
    // Map snapshots for trackers that keep a map; ignored unless overridden.
    virtual void registerMapInfoCallback(MapInfoCallback callback);
    // The target's bounding rectangle in the key frame.
    virtual norvaso::sdk::Rectangle<int> getBoundingBox() = 0;
    virtual bool isFirstRun() const = 0;
    // Before the next frame, with the engine's tracking mask; ignored unless overridden.
    virtual void prepareForNextFrame(const Layer<unsigned char>& trackingMask);
    virtual void pauseRender();
    virtual void resumeRender();
    // The tracker's properties word: zero when built, used by no tracker.
    std::uint32_t* getTrackerProperties();
    // Fills `cloud` with the tracker's points; the base leaves it as it is.
    virtual void getPointCloud(std::vector<PointXYZ>& cloud);
    // Keeps `owner` (the dataset or collection that holds the map the tracker follows) alive for
    // as long as the tracker lives. A tracker and its mapper's pool tasks read that map by
    // reference, and the engine destroys released trackers on the pool, behind their mappers'
    // queued tasks: a dataset destroyed in the meantime must not take the map away under them.
    // Held by this base, so it goes only after the derived tracker has stopped and waited for its
    // mapper's tasks.
    void holdMapOwner(std::shared_ptr<const void> owner) { mapOwner_ = std::move(owner); }

private:
    std::uint32_t properties_ = 0;
    std::shared_ptr<const void> mapOwner_;
};

}  // namespace ostrel
