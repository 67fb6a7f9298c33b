// Camera frames arriving on the camera thread, and the recognition jobs they schedule.
#include <exception>

#include "sdk/foundation/logger.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/service/falvin_ir3d_service.h"

namespace ostrel {

namespace logging = norvaso::common_code;

void FalvinIr3dService::newCameraFrameAvailable(norvaso::sdk::ManagedCameraFrame& frame) {
    frame.addRequestor();
    const norvaso::sdk::Size<int> size = frame.getColorMetadata().getPixelSize();
    // A frame without pixels would size the camera and the mask by nothing: the step goes on
    // with the previous frame.
    if (size.width > 0 && size.height > 0) {
        std::lock_guard lock(frameMutex_);
        latestFrame_ = frame;
        ++frameArrivals_;
    }
    {
        std::lock_guard lock(wakeMutex_);
        waiting_ = false;
    }
    wakeCondition_.notify_all();

    recognizer_->newCameraFrameAvailable(frame);
    if (!recognizer_->shouldRunRecognition()) return;
    {
        // A tracker that recognition created waits for the next step: another run now would
        // find its target again.
        std::lock_guard lock(trackerMutex_);
        if (!pendingTrackers_.empty()) return;
    }
    scheduleRecognition();
}

void FalvinIr3dService::scheduleRecognition() {
    ThreadPool& pool = *cmp::ComputeEngine::get_instance()->getThreadPool();
    // A job still waiting would recognise an older frame than the new one; the run takes the
    // recognizer's latest frame, so one waiting job is enough. A running job goes on.
    (void)pool.removeQueued(TaskPriorityLow, kRecognitionTaskType);

    auto job = std::make_shared<PoolTaskData>([recognizer = recognizer_] { recognizer->recognize(); });
    job->name = kRecognitionTaskName;
    job->type = kRecognitionTaskType;
    job->ownerId = kRecognitionOwnerId;
    job->state = PoolTaskData::kQueued;
    job->waitTimer.start();
    if (synchronous_) {
        runPoolTask(*job);
        return;
    }
    // The camera thread belongs to the platform: a pool that cannot take the job costs this
    // frame's recognition, never the camera.
    try {
        pool.enqueue(job, TaskPriorityLow);
    } catch (const std::exception& error) {
        logging::Logger::log(logging::LoggerLevelError, logging::category::Recognition,
                             "recognition job dropped: %s", error.what());
    }
}

}  // namespace ostrel
