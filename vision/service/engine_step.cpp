// One engine step: set-up, commands, adoption of new trackers, the state and the recognizer's
// update; and the own thread's wait for the next frame.
#include <chrono>
#include <cstring>

#include "vision/imagetracking/tracker_base.h"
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

    const bool work = !tables_.initializers.empty() || howManyTrackersActive() > 0;
    if (!work) clearMask();

    const std::int64_t now = microsecondsSinceEpoch();
    if (cameraReady_) {
        std::int64_t frameId = -1;
        int frameWidth = 0;
        {
            std::lock_guard lock(frameMutex_);
            frameWidth = latestFrame_.getColorMetadata().getPixelSize().width;
            frameId = latestFrame_.getId();
        }
        // The trackers and initializers run on a key frame of this frame here; until they do,
        // the state reports what they last reported, under the frame's id.
        updateState(now * 1000, work && frameWidth > 0 ? frameId : -1);
    }
    recognizer_->updateRecognizerService(tables_.trackers, maskLayer_, work);

    if (!synchronous_ && !fromProcessSync) waitForNextFrame();
}

void FalvinIr3dService::adoptPendingTrackers() {
    std::lock_guard lock(trackerMutex_);
    for (auto& [id, tracker] : pendingTrackers_) tables_.trackers[id].push_back(std::move(tracker));
    pendingTrackers_.clear();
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
