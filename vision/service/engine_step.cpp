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
    lastStepRepeated_ = false;
    // Commands act on datasets and trackers sized for the camera: they wait for a real frame.
    bool commandsRan = false;
    if (cameraReady_) {
        while (processQueue()) commandsRan = true;
        commandsRan = commandRanOutsideStep_.exchange(false) || commandsRan;
    }
    const bool adopted = adoptPendingTrackers();
    if (skipForLowPower()) return;

    // An idle hybrid tracker waits for recognition: it needs no key frame.
    bool work = !tables_.initializers.empty() || howManyTrackersActive() > howManyIdleHybrids();
    if (!work) clearMask();

    const std::int64_t now = microsecondsSinceEpoch();
    if (cameraReady_) {
        std::int64_t frameId = -1;
        if (work && !commandsRan && !adopted && latestFrameTracked()) {
            // The display ticks faster than the camera delivers: the trackers and initializers ran
            // on this frame in an earlier step. Running them on the same picture again cost as
            // much as the first run and bought no accuracy (the motion models counted a frame
            // of no motion, and a target leaving the view was followed worse). The state repeats
            // what they found then.
            frameId = trackedFrame_.frameId;
            work = trackedFrame_.active;
            lastStepRepeated_ = true;
        } else {
            KeyFrame keyFrame(nullptr);
            if (work && buildKeyFrame(keyFrame, frameId)) {
                const bool hybrid = howManyTrackersHybrid() > howManyIdleHybrids();
                const bool tracking = !recognitionOnly_;
                runTrackersAndInitializers(keyFrame, frameId, work, hybrid);
                // The next frame's 2-D trackers follow their points from this one by optical flow.
                if (!hybrid && work && !hdTrackingActive_) keyFrame.computeGradientImage();
                trackedFrame_.valid = tracking;
                trackedFrame_.arrival = keyFrameArrival_;
                trackedFrame_.frameId = frameId;
                trackedFrame_.active = work;
                trackedFrame_.set = currentTrackingSet();
            }
        }
        updateState(now * 1000, frameId);
    }
    recognizer_->updateRecognizerService(tables_.trackers, maskLayer_, work);

    if (!synchronous_ && !fromProcessSync) waitForNextFrame();
}

bool FalvinIr3dService::TrackingSet::sameAs(const TrackingSet& other) const {
    // Compared by owner, not by address: a tracker made where a released one lay is another.
    const auto same = [](const auto& a, const auto& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].first != b[i].first || a[i].second.owner_before(b[i].second) ||
                b[i].second.owner_before(a[i].second))
                return false;
        }
        return true;
    };
    return same(trackers, other.trackers) && same(initializers, other.initializers);
}

FalvinIr3dService::TrackingSet FalvinIr3dService::currentTrackingSet() const {
    TrackingSet set;
    for (const auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) set.trackers.emplace_back(id, tracker);
    }
    for (const auto& [id, initializer] : tables_.initializers) set.initializers.emplace_back(id, initializer);
    return set;
}

bool FalvinIr3dService::latestFrameTracked() {
    if (!trackedFrame_.valid || recognitionOnly_) return false;
    {
        std::lock_guard lock(frameMutex_);
        if (frameArrivals_ != trackedFrame_.arrival) return false;
    }
    return currentTrackingSet().sameAs(trackedFrame_.set);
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
