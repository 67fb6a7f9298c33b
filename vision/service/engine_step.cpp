// One engine step: set-up, commands, adoption of new trackers, the low-power skip, the key
// frame, trackers and initializers, the state and the recognizer's update; and the own thread's
// wait for the next frame.
#include <chrono>
#include <cstring>

#include "vision/imagetracking/tracker_base.h"
#include "vision/map/key_frame.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/service/falvin_ir3d_service.h"
#include "vision/slam/initializer.h"

namespace ostrel {
namespace {

std::int64_t microsecondsSinceEpoch() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void FalvinIr3dService::processFrame(bool fromProcessSync) {
    initInternal();
    // Commands act on datasets and trackers sized for the camera: they wait for a real frame.
    if (cameraReady_) {
        while (processQueue()) {
        }
    }
    adoptPendingTrackers();
    if (skipForLowPower()) return;

    // An idle hybrid tracker waits for recognition: it needs no key frame.
    bool work = !tables_.initializers.empty() || howManyTrackersActive() > howManyIdleHybrids();
    if (!work) clearMask();

    const std::int64_t now = microsecondsSinceEpoch();
    if (cameraReady_) {
        std::int64_t frameId = -1;
        KeyFrame keyFrame(nullptr);
        if (work && buildKeyFrame(keyFrame, frameId)) {
            const bool hybrid = howManyTrackersHybrid() > howManyIdleHybrids();
            runTrackersAndInitializers(keyFrame, frameId, work, hybrid);
            // The next frame's 2-D trackers follow their points from this one by optical flow.
            if (!hybrid && work && !hdTrackingActive_) keyFrame.computeGradientImage();
        }
        updateState(now * 1000, frameId);
    }
    recognizer_->updateRecognizerService(tables_.trackers, maskLayer_, work);

    if (!synchronous_ && !fromProcessSync) waitForNextFrame();
}

bool FalvinIr3dService::skipForLowPower() {
    if (!lowPowerMode_) return false;
    for (const auto& [id, mode] : tables_.trackModes) {
        // Maps need every frame: their trackers follow the scene and build the map.
        if (mode != TrackModeImageTarget) return false;
    }
    const bool before = lowPowerSkip_;
    lowPowerSkip_ = !before;
    return !before;
}

int FalvinIr3dService::howManyIdleHybrids() const {
    int count = 0;
    for (const auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) count += isIdleHybrid(*tracker) ? 1 : 0;
    }
    return count;
}

int FalvinIr3dService::howManyTrackersHybrid() const {
    int count = 0;
    for (const auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) {
            if (dynamic_cast<const HybridTracker*>(tracker.get()) != nullptr) ++count;
        }
    }
    return count;
}

void FalvinIr3dService::clearMask() {
    if (maskLayer_->data != nullptr) {
        std::memset(maskLayer_->data, 0,
                    static_cast<std::size_t>(maskLayer_->stride) * static_cast<std::size_t>(maskLayer_->height));
    }
    const int width = cameraModel_.cameraWidth, height = cameraModel_.cameraHeight;
    *maskRectangle_ = {width, height, -width, -height};
}

void FalvinIr3dService::waitForNextFrame() {
    std::unique_lock lock(wakeMutex_);
    if (!started_ || internalThreadStopRequested()) return;
    waiting_ = true;
    // One wake-up, one pass: whoever wakes the thread clears the flag under the mutex.
    wakeCondition_.wait(lock, [this] { return !waiting_ || internalThreadStopRequested(); });
}

}  // namespace ostrel
